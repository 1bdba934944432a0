# A pair of fixture libraries in a folder of their own: the main one needs the other and has no
# run path, so only a load that looks in the library's own folder succeeds.
set(library_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/library-fixtures)
add_library(library_fixture_dep SHARED fixtures/LibraryFixtureDep.cpp)
add_library(library_fixture_main SHARED fixtures/LibraryFixtureMain.cpp)
# A library without the exports the invoker looks for.
add_library(library_fixture_bare SHARED fixtures/LibraryFixtureBare.cpp)
target_link_libraries(library_fixture_main PRIVATE library_fixture_dep)
foreach(fixture library_fixture_dep library_fixture_main library_fixture_bare)
  target_include_directories(${fixture} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${fixture} PRIVATE bench_warnings)
  set_target_properties(${fixture} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${library_fixture_dir}
    # Windows puts DLLs with the programs; beside the test program the loader would find the
    # dependency without the second attempt.
    RUNTIME_OUTPUT_DIRECTORY ${library_fixture_dir}
    SKIP_BUILD_RPATH ON
    CXX_VISIBILITY_PRESET hidden)
endforeach()
add_dependencies(${name} library_fixture_main library_fixture_bare)
target_compile_definitions(${name} PRIVATE
  LIBRARY_FIXTURE_MAIN="${BENCH_TEST_PATH_PREFIX}$<TARGET_FILE:library_fixture_main>"
  LIBRARY_FIXTURE_DEP="${BENCH_TEST_PATH_PREFIX}$<TARGET_FILE:library_fixture_dep>"
  LIBRARY_FIXTURE_BARE="${BENCH_TEST_PATH_PREFIX}$<TARGET_FILE:library_fixture_bare>")
