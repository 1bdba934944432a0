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
  rapidjson-dev libcurl4-openssl-dev
  # checks the menu entries of the Debian package (./test, scripts/check-deb.sh)
  desktop-file-utils
  # libFuzzer targets and sanitizer builds
  clang libclang-rt-14-dev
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
echo "install-deps: done" >&2
