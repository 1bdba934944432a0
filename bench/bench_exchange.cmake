# The component service exchange (heartbeat plus a 1 MiB call) against libcurl doing the same two
# POSTs, both against the reference service, which the program starts itself.
find_package(CURL REQUIRED)
target_link_libraries(${name} PRIVATE bench_access bench_platform reference_launcher CURL::libcurl)
add_dependencies(${name} component-service)
target_compile_definitions(${name} PRIVATE
                           REFERENCE_SERVICE_PATH="$<TARGET_FILE:component-service>")
