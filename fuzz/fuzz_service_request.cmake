# The reference service's own code, which this target reads requests with.
target_link_libraries(${name} PRIVATE component_service_core)
