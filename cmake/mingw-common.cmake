# Shared part of the mingw-w64 toolchains; the including file sets BENCH_MINGW_TRIPLET and
# BENCH_MINGW_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${BENCH_MINGW_PROCESSOR})

# The posix-threads flavour: std::thread and std::mutex need it (the win32 flavour has neither
# in GCC 12).
set(CMAKE_C_COMPILER ${BENCH_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BENCH_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BENCH_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${BENCH_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${BENCH_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${BENCH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A user's machine has no mingw runtime DLLs: the GCC runtime, the C++ library and winpthread go
# into every executable and DLL, so they import only what ships with Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine; ctest and gtest discovery call the programs through it.
find_program(BENCH_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(BENCH_WINE64 AND BENCH_MINGW_PROCESSOR STREQUAL "x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BENCH_WINE64})
endif()
