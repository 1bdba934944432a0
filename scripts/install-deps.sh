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

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: apt-get update" >&2
"${SUDO[@]}" apt-get update -qq
echo "install-deps: apt-get install ${#PACKAGES[@]} packages" >&2
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
# wine32 runs the i686 build's tests, but only where the kernel runs 32-bit code: elsewhere it
# installs and then fails with "Exec format error". A tiny i386 program decides.
here=$(cd "$(dirname "$0")" && pwd)
if "$here/windows-probe-i386.sh"; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${SUDO[@]}" dpkg --add-architecture i386
    "${SUDO[@]}" apt-get update -qq
  fi
  echo "install-deps: apt-get install wine32 (this machine runs 32-bit code)" >&2
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
fi
echo "install-deps: done" >&2
