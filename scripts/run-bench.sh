#!/usr/bin/env bash
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if [ "${BENCH_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh
fi
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBENCH_BUILD_TESTS=OFF
echo "Built in $here/build:"
find build -maxdepth 4 -type f \( -name '*.a' -o -name '*.so' -o -perm -u+x \) \
  -not -path '*/CMakeFiles/*' -not -name '*.sh' | sort | sed 's/^/  /'
