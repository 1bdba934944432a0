#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the fuzzers need.
# Safe to run again and again; works as root and, for other users, through sudo.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # the window and its tests
  qt6-base-dev
  # HTTP client of the bench and HTTP server of the reference component service (header-only)
  libboost-dev
  # MD5, AES-256-GCM and random bytes on POSIX
  libssl-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # a real window under Xvfb, and screenshots that render Chinese text
  xvfb xauth fonts-wqy-microhei
  # reads the Windows window's screenshot in scripts/test-windows.sh
  python3
  # benchmark peers only, never linked into the bench
  rapidjson-dev libcurl4-openssl-dev libsimdjson-dev nodejs
  # checks the menu entries of the Debian package (./test, scripts/check-deb.sh)
  desktop-file-utils
  # libFuzzer targets and sanitizer builds
  clang libclang-rt-14-dev
  # the Windows builds (posix threads for std::thread) and their tests under Wine; googletest
  # for them is built from the googletest package's sources
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64
)

# wine32 runs the i686 build's tests, but only where the kernel runs 32-bit code: elsewhere it
# installs and then fails with "Exec format error". A tiny i386 program decides.
here=$(cd "$(dirname "$0")" && pwd)
need_wine32=0
if "$here/windows-probe-i386.sh" &&
  ! dpkg-query -W -f='${db:Status-Abbrev}' wine32:i386 2>/dev/null | grep -q '^ii'; then
  need_wine32=1
fi

# Nothing to do when every package is there already: the package manager is not touched at all,
# so another program holding its lock does not matter.
installed=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null | grep -c '^ii' || true)
if [ "$installed" -eq "${#PACKAGES[@]}" ] && [ "$need_wine32" = 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages are installed" >&2
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

# Another program (an unattended upgrade, a second build) may hold the lock: wait for it.
APT_OPTIONS=(-o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: $((${#PACKAGES[@]} - installed)) of ${#PACKAGES[@]} packages missing;" \
  "waiting up to 10 minutes for the package manager's lock if another program holds it" >&2
echo "install-deps: apt-get update" >&2
"${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" update -qq
echo "install-deps: apt-get install" >&2
"${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" install -y -qq --no-install-recommends "${PACKAGES[@]}" \
  >/dev/null
if [ "$need_wine32" = 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${SUDO[@]}" dpkg --add-architecture i386
    "${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" update -qq
  fi
  echo "install-deps: apt-get install wine32 (this machine runs 32-bit code)" >&2
  "${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" install -y -qq --no-install-recommends wine32:i386 \
    >/dev/null
fi
echo "install-deps: done" >&2
