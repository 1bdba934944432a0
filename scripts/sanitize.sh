#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan and runs
# every Linux test there. Usage: scripts/sanitize.sh [ctest arguments...]
# The null-pointer and division-by-zero checks stay off: the reference library and the test
# fixtures fault on purpose, and those faults must reach the fault guard as signals. The vptr
# check stays off for Boost's error categories, which it misreads across library boundaries.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
flags="-fsanitize=address,undefined -fno-sanitize=null,integer-divide-by-zero,vptr \
-fno-omit-frame-pointer -fno-sanitize-recover=undefined"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DBENCH_BUILD_TESTS=ON -DBENCH_BUILD_UI=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags"
# The fault guard and the library host take SIGSEGV, SIGBUS, SIGFPE and SIGABRT themselves.
export ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The service's memory test runs it under an address-space limit that leaves the sanitizer no
# room for its shadow memory.
cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 \
  -E 'ReferenceServiceLimits.AFormOfMillionsOfFieldsCostsLittleMoreThanItsBytes' "$@"
