// The reference service's reading of a request: any bytes, arriving in pieces of any size, end
// in an answer or a refusal, the same as when they arrive at once. The first byte sets the size
// of the pieces; the rest is the stream. The answer is UTF-8 and a heartbeat echoes its jsonp.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string>

#include "HttpServer.h"
#include "ServiceRoutes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Utf.h"

namespace http = boost::beast::http;

namespace {

// The request as the server reads it: the header first, then the body, each from what has
// arrived so far; nullopt when it is refused or cut short.
std::optional<http::request<http::string_body>> Parse(const char* stream, std::size_t length,
                                                      std::size_t piece) {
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
        if (ec) return std::nullopt;  // refused as malformed
    }
    if (ec || !parser.is_done()) return std::nullopt;
    return parser.release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty library folder: every named library is "not found", nothing is ever loaded.
    static service::ServiceRoutes routes(platform::ToUtf8(fuzz::ScratchFolder()));
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const auto parsed = Parse(stream, length, piece);
    const auto whole = Parse(stream, length, length + 1);
    if (parsed.has_value() != whole.has_value()) fuzz::Fail("pieces and one read disagree");
    if (!parsed) return 0;
    const auto& request = *parsed;
    if (request.method_string() != whole->method_string() || request.target() != whole->target() ||
        request.body() != whole->body()) {
        fuzz::Fail("pieces and one read give other requests");
    }
    const std::string_view target(request.target().data(), request.target().size());
    const service::Answer answer = routes.Handle(
        std::string_view(request.method_string().data(), request.method_string().size()), target,
        request.body());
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
    if (answer.status == 200 && target.substr(0, target.find('?')) == "/heart" &&
        answer.body != "2001") {
        static constexpr TextView kJsonp[] = {u"jsonp"};
        const auto fields = service::DecodeForm(request.body(), kJsonp);
        if (!fields || answer.body != platform::ToUtf8(fields->at(u"jsonp")) + "(0)") {
            fuzz::Fail("heartbeat does not echo its jsonp");
        }
    }
    return 0;
}
