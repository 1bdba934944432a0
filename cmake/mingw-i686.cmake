# Windows, 32-bit: the build the bench's users run.
set(BENCH_MINGW_TRIPLET i686-w64-mingw32)
set(BENCH_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
