# The reference library called in this process and through the library host; the Windows host
# and DLLs come from the Release Windows build that scripts/bench.sh makes beside this one.
target_link_libraries(${name} PRIVATE bench_access bench_platform)
add_dependencies(${name} vantrel vantrel-host)
target_compile_definitions(${name} PRIVATE
  REFERENCE_LIBRARY_PATH="$<TARGET_FILE:vantrel>"
  VANTREL_HOST_PATH="$<TARGET_FILE:vantrel-host>"
  WINDOWS_BUILD_DIR="${PROJECT_SOURCE_DIR}/build-win64-release")
