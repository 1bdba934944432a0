// The reference service's reading of a request: any bytes, arriving in pieces of any size, end
// in an answer or a refusal. The first byte sets the size of the pieces; the rest is the stream.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

#include "HttpServer.h"
#include "ServiceRoutes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Utf.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty library folder: every named library is "not found", nothing is ever loaded.
    static service::ServiceRoutes routes(platform::ToUtf8(fuzz::ScratchFolder()));
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    // As the server reads: the header first, then the body, each from what has arrived so far.
    http::request_parser<http::string_body> parser;
    parser.header_limit(service::kMaxHeaderBytes);
    parser.body_limit(service::kMaxBodyBytes);
    std::string pending;
    std::size_t offset = 0;
    boost::system::error_code ec;
    while (!parser.is_done()) {
        if (offset < length) {
            const std::size_t n = std::min(piece, length - offset);
            pending.append(stream + offset, n);
            offset += n;
        } else if (pending.empty() || ec == http::error::need_more) {
            parser.put_eof(ec);
            break;
        }
        const std::size_t used = parser.put(boost::asio::buffer(pending), ec);
        pending.erase(0, used);
        if (ec == http::error::need_more) continue;
        if (ec) return 0;  // refused as malformed
    }
    if (ec || !parser.is_done()) return 0;

    const auto& request = parser.get();
    const service::Answer answer = routes.Handle(
        std::string_view(request.method_string().data(), request.method_string().size()),
        std::string_view(request.target().data(), request.target().size()), request.body());
    switch (answer.status) {
        case 200:
        case 400:
        case 404:
        case 405:
            break;
        default:
            fuzz::Fail("unexpected status");
    }
    if (!platform::FromUtf8Strict(answer.body)) fuzz::Fail("answer is not UTF-8");
    return 0;
}
