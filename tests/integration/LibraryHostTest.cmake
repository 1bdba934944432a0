# The library host against a library that aborts, exits, hangs or prints, and against programs
# that only pretend to be a host. Shared by LibraryHostTest and LibraryHostProcessTest.
if(NOT TARGET library_fixture_crash)
  add_library(library_fixture_crash SHARED fixtures/LibraryFixtureCrash.cpp)
  target_include_directories(library_fixture_crash PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(library_fixture_crash PRIVATE bench_warnings)
  set_target_properties(library_fixture_crash PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/library-fixtures
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/library-fixtures
    CXX_VISIBILITY_PRESET hidden)
endif()
add_dependencies(${name} library_fixture_crash vantrel-host)
target_compile_definitions(${name} PRIVATE
  LIBRARY_FIXTURE_CRASH="${BENCH_TEST_PATH_PREFIX}$<TARGET_FILE:library_fixture_crash>"
  VANTREL_HOST_PATH="${BENCH_TEST_PATH_PREFIX}$<TARGET_FILE:vantrel-host>")

# The Windows library host under wine64, against the Windows build beside this one: built here,
# run by scripts/test-windows.sh once build-win64 is there.
if(NOT WIN32 AND NOT TARGET LibraryHostWine)
  add_executable(LibraryHostWine LibraryHostWine_posix.cpp)
  target_link_libraries(LibraryHostWine PRIVATE bench_access bench_message bench_platform
                        GTest::gtest GTest::gtest_main bench_warnings)
  target_compile_definitions(LibraryHostWine PRIVATE
    WINDOWS_BUILD_DIR="${PROJECT_SOURCE_DIR}/build-win64")
endif()
