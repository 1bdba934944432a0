# Windows, 64-bit: the test build, run under wine64 on machines that cannot run 32-bit code.
set(BENCH_MINGW_TRIPLET x86_64-w64-mingw32)
set(BENCH_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
