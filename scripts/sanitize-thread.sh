#!/usr/bin/env bash
# Builds everything with ThreadSanitizer into build-tsan and runs every Linux test there.
# Usage: scripts/sanitize-thread.sh [ctest arguments...]
# On two cores a build from nothing takes about 9 minutes and the run about 4. Not part of ./test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# Boost.Asio's handler fences are std::atomic_thread_fence, which the sanitizer does not model
# and GCC warns about (-Wtsan); Asio's queues are ordered by its own mutexes.
flags="-fsanitize=thread -fno-omit-frame-pointer -O1 -g -Wno-tsan"
cmake -S "$here" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBENCH_WERROR=ON \
  -DBENCH_BUILD_TESTS=ON -DBENCH_BUILD_UI=ON -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  >/dev/null
nice -n 10 cmake --build build-tsan --parallel 2
# A race report fails its test, and every process a test starts (the host, the service) reports
# too.
tsan="suppressions=$here/scripts/tsan.supp halt_on_error=0 second_deadlock_stack=1 exitcode=66"
# Under the sanitizer a fault taken on the fault guard's alternate signal stack never reaches the
# guard: the faulting access is passed over and the call returns as if nothing happened. The tests
# whose library faults inside a guarded call on purpose are left out.
faults='LibraryFaultGuardTest\.'
faults+='|LibraryInvokerTest\.(ProcessorFaultsBecomeTheCallingStepsErrorAndLaterCallsWork'
faults+='|CallsFromSeveralThreadsAtOnce|FailuresCarryThePathAndTheReasonInTheirDetail'
faults+='|EveryCallIsRecordedWithItsOutcome)'
faults+='|ReferenceService\.StatusAnswersComeBackAsNotices'
faults+='|ActionStateTest\.WhileAnActionsBoxIsOpenTheStatusBarSaysNoCallRuns'
faults+='|RecordPageTest\.ACancelledCallAndALibraryFaultAreRecordedWithTheirOutcome'
faults+='|IndustryPageTest\.AFaultInsideTheLibraryIsAnErrorAndTheWindowGoesOn'
# The service's memory test runs it under an address-space limit that leaves the sanitizer no
# room for its shadow memory.
limits='ReferenceServiceLimits\.AFormOfMillionsOfFieldsCostsLittleMoreThanItsBytes'
cd build-tsan
status=0
TSAN_OPTIONS="$tsan ${TSAN_OPTIONS:-}" QT_QPA_PLATFORM=offscreen nice -n 10 \
  ctest --output-on-failure --timeout 900 -j2 -LE gui -E "$faults|$limits" "$@" || status=1
# Qt and the libraries under it are not instrumented: the memory their own code touches through
# malloc, memcpy and the like (its thread pool, the D-Bus thread) is not checked in the window's
# tests; the bench's own code is.
TSAN_OPTIONS="$tsan ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}" \
  QT_QPA_PLATFORM=offscreen nice -n 10 \
  ctest --output-on-failure --timeout 900 -j2 -L gui -E "$faults|$limits" "$@" || status=1
exit $status
