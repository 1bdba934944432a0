#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all; the run ends with every figure line.
# Usage: scripts/bench.sh [program-name-filter]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if [ "${BENCH_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh
fi
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DBENCH_BUILD_BENCHMARKS=ON \
  -DBENCH_BUILD_TESTS=OFF
# The wine64 figures of the library host are taken on Release builds of the Windows host, the
# reference DLL and the bare fixture DLL, as a user's host and library would be built: only those
# targets, in a folder beside the Debug test build.
cmake -S . -B build-win64-release -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBENCH_BUILD_TESTS=ON -DBENCH_WERROR=ON >/dev/null
cmake --build build-win64-release --target vantrel-host vantrel library_fixture_bare
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
for program in build-bench/bench/bench_*; do
  [ -x "$program" ] || continue
  case "$(basename "$program")" in *${1:-}*) ;; *) continue ;; esac
  echo "== $(basename "$program")"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$program" --benchmark_color=false |
    tee -a "$figures"
done
echo
echo "== figures"
# Colour codes, should a program still write them, would hide a figure at the start of its line.
sed 's/\x1b\[[0-9;]*m//g' "$figures" | grep -E '^(speedup|throughput|latency|ceiling) ' || true
