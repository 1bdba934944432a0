# The answer reader lives in the access layer.
target_link_libraries(${name} PRIVATE bench_access)
