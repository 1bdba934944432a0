# The message layer against its peers: RapidJSON (header-only) and OpenSSL's Base64 and MD5.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
target_include_directories(${name} SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
target_link_libraries(${name} PRIVATE bench_message OpenSSL::Crypto)
