#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64, the native window included:
#   build-win64  x86_64, Debug, with the tests: the test build, run under wine64
#   build-win32  i686, Release: what the users run, and its tests (run where 32-bit code runs)
# Usage: scripts/build-windows.sh [win64|win32]...   (both when none is named)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(win64 win32)

for build in "${builds[@]}"; do
  case "$build" in
    win64)
      toolchain=cmake/mingw-x86_64.cmake
      args=(-DCMAKE_BUILD_TYPE=Debug -DBENCH_BUILD_TESTS=ON)
      ;;
    win32)
      toolchain=cmake/mingw-i686.cmake
      # Its tests are built everywhere, so that what only 32-bit x86 compiles differently (the
      # stdcall callbacks, a 32-bit size_t) is checked here too; they run where 32-bit code runs.
      args=(-DCMAKE_BUILD_TYPE=Release -DBENCH_BUILD_TESTS=ON)
      ;;
    *)
      echo "build-windows: unknown build '$build' (win64 or win32)" >&2
      exit 2
      ;;
  esac
  start=$SECONDS
  cmake -S . -B "build-$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBENCH_WERROR=ON \
    "${args[@]}" >/dev/null
  cmake --build "build-$build" --parallel "$jobs"
  echo "build-windows: build-$build built in $((SECONDS - start)) s"
done
