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
  # libFuzzer targets and sanitizer builds
  clang libclang-rt-14-dev
)

# Nothing to do when every package is there already: the package manager is not touched at all,
# so another program holding its lock does not matter.
installed=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null | grep -c '^ii' || true)
if [ "$installed" -eq "${#PACKAGES[@]}" ]; then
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
echo "install-deps: done" >&2
