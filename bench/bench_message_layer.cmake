# The message layer against its peers: RapidJSON (header-only), simdjson, OpenSSL's Base64 and MD5,
# and Node (run as a separate program on the same reply).
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_package(simdjson REQUIRED)
target_include_directories(${name} SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
target_link_libraries(${name} PRIVATE bench_message OpenSSL::Crypto simdjson::simdjson)
target_compile_definitions(${name}
                           PRIVATE BENCH_NODE_PEER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/decode_reply_node.js")
