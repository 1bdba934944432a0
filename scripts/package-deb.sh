#!/usr/bin/env bash
# Builds the bench in Release (folder build-release: the window, the reference service and
# library; no tests) and makes its Debian package in dist/. Install it with
#   apt install ./dist/qmbench_<version>_<arch>.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# The Windows library hosts go into the package too: through them, under Wine, the bench calls
# Windows libraries. Only that target of each cross build is built.
hosts=()
for arch in x86_64 i686; do
  cmake -S . -B "build-release-host-$arch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBENCH_BUILD_TESTS=OFF -DBENCH_WERROR=ON >/dev/null
  cmake --build "build-release-host-$arch" --target vantrel-host
  hosts+=("$here/build-release-host-$arch/bin/vantrel-host.exe")
done
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DBENCH_BUILD_TESTS=OFF \
  -DBENCH_BUILD_UI=ON -DBENCH_WINDOWS_HOST_X86_64="${hosts[0]}" \
  -DBENCH_WINDOWS_HOST_I686="${hosts[1]}"
mkdir -p dist
(cd build-release && cpack -G DEB -B "$here/dist/.cpack")
mv "$here"/dist/.cpack/*.deb "$here/dist/"
rm -rf "$here/dist/.cpack"
contents=$(dpkg-deb -c "$here"/dist/qmbench_*.deb)
for host in usr/lib/qmbench/vantrel-host.exe usr/lib/qmbench/i686/vantrel-host.exe; do
  grep -q " \./$host\$" <<<"$contents" ||
    { echo "package-deb: the package lacks /$host" >&2; exit 1; }
done
ls -l "$here"/dist/*.deb
