#!/usr/bin/env bash
# Builds the bench in Release (folder build-release: the window, the reference service and
# library; no tests) and makes its Debian package in dist/. Install it with
#   apt install ./dist/qmbench_<version>_<arch>.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DBENCH_BUILD_TESTS=OFF \
  -DBENCH_BUILD_UI=ON
mkdir -p dist
(cd build-release && cpack -G DEB -B "$here/dist/.cpack")
mv "$here"/dist/.cpack/*.deb "$here/dist/"
rm -rf "$here/dist/.cpack"
ls -l "$here"/dist/*.deb
