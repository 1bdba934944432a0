#!/usr/bin/env bash
# Builds one libFuzzer target (clang, ASan + UBSan) in build-fuzz and runs it.
# Usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER FLAGS...]
#   (TARGET: a fuzz/fuzz_TARGET.cpp, e.g. json or profile; flags such as -max_len=8192 -timeout=10
#   go to the fuzzer as they are)
# The corpus grows in build-fuzz/corpus/TARGET, seeded from fuzz/seeds/TARGET; findings are
# written to build-fuzz/findings/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?target}
seconds=${2:?seconds}
shift 2
cd "$here"
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBENCH_FUZZ=ON -DBENCH_BUILD_TESTS=OFF \
    -DBENCH_BUILD_UI=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build-fuzz --target "fuzz_$target"
mkdir -p "build-fuzz/corpus/$target" build-fuzz/findings
exec "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="build-fuzz/findings/${target}-" "$@" "build-fuzz/corpus/$target" \
  "fuzz/seeds/$target"
