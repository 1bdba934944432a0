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
