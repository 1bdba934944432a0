include(${CMAKE_CURRENT_LIST_DIR}/LibraryHostTest.cmake)

# The pair of library_fixture_main and its dependency as a library built by hand with
# "gcc -shared" is: the dependency has no name of its own (no DT_SONAME) and the main library
# names it by its file name, so the loader binds it only along its search path.
set(plain_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/library-fixtures-plain)
add_library(library_fixture_dep_plain SHARED fixtures/LibraryFixtureDep.cpp)
add_library(library_fixture_main_plain SHARED fixtures/LibraryFixtureMain.cpp)
set_target_properties(library_fixture_dep_plain PROPERTIES NO_SONAME ON)
add_dependencies(library_fixture_main_plain library_fixture_dep_plain)
target_link_libraries(library_fixture_main_plain PRIVATE -L${plain_fixture_dir}
                      -l:liblibrary_fixture_dep_plain.so)
foreach(fixture library_fixture_dep_plain library_fixture_main_plain)
  target_include_directories(${fixture} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${fixture} PRIVATE bench_warnings)
  set_target_properties(${fixture} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${plain_fixture_dir}
    SKIP_BUILD_RPATH ON
    CXX_VISIBILITY_PRESET hidden)
endforeach()
add_dependencies(${name} library_fixture_main_plain)
target_compile_definitions(${name} PRIVATE
  LIBRARY_FIXTURE_MAIN_PLAIN="$<TARGET_FILE:library_fixture_main_plain>")
