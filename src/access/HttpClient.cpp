#include "access/HttpClient.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdio>

#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace component {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

[[noreturn]] void Fail(const std::string& message) {
    throw BenchError(platform::FromUtf8Lossy(message));
}

// Transport errors carry Asio's own words ("Connection refused"); a broken answer says so.
[[noreturn]] void FailRead(const boost::system::error_code& ec) {
    if (ec == http::error::header_limit) {
        Fail("Invalid HTTP answer: header block larger than " +
             std::to_string(kMaxHeaderBytes / (1u << 20)) + " MiB");
    }
    if (ec == http::error::body_limit) {
        Fail("Invalid HTTP answer: body larger than " + std::to_string(kMaxBodyBytes / (1u << 20)) +
             " MiB");
    }
    if (ec == http::error::partial_message || ec == http::error::end_of_stream) {
        Fail("Connection closed before the answer was complete");
    }
    if (ec.category() == make_error_code(http::error::header_limit).category()) {
        Fail("Invalid HTTP answer: " + ec.message());
    }
    Fail(ec.message());
}

bool IsRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string StatusLine(const http::response<http::string_body>& msg) {
    std::string line = "HTTP/" + std::to_string(msg.version() / 10) + "." +
                       std::to_string(msg.version() % 10) + " ";
    // Three digits as on the wire, also for codes below 100 that a sloppy server may send.
    std::array<char, 4> digits{};
    std::snprintf(digits.data(), digits.size(), "%03u", msg.result_int() % 1000);
    line += digits.data();
    if (!msg.reason().empty()) {
        line += ' ';
        line.append(msg.reason().data(), msg.reason().size());
    }
    return line;
}

}  // namespace

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
HttpClient::HttpClient(HttpOptions, std::shared_ptr<CancelToken>)
    : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

std::string BuildRequestHead(std::string_view method, const HttpUrl& url,
                             std::string_view contentType, size_t contentLength,
                             std::string_view cookie) {
    std::string head;
    head.reserve(256 + url.target.size() + cookie.size());
    head.append(method).append(" ").append(url.target).append(" HTTP/1.0\r\n");
    head.append("Connection: keep-alive\r\n");
    if (method != "GET") {
        head.append("Content-Type: ").append(contentType).append("\r\n");
        head.append("Content-Length: ").append(std::to_string(contentLength)).append("\r\n");
    }
    head.append("Host: ").append(url.HostHeader()).append("\r\n");
    head.append("Accept: ").append(kAccept).append("\r\n");
    head.append("User-Agent: ").append(kUserAgent).append("\r\n");
    if (!cookie.empty()) head.append("Cookie: ").append(cookie).append("\r\n");
    head.append("\r\n");
    return head;
}

HttpResponse HttpClient::Impl::Exchange(std::string_view method, const HttpUrl& url, BytesView body,
                                        std::string_view contentType) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    {
        tcp::resolver resolver(io);
        auto endpoints = resolver.resolve(url.ResolveHost(), std::to_string(url.port), ec);
        if (ec) Fail(ec.message());
        asio::connect(socket, endpoints, ec);
        if (ec) Fail(ec.message());
    }
    socket.set_option(tcp::no_delay(true), ec);

    const std::string head =
        BuildRequestHead(method, url, contentType, body.size(), cookies.HeaderFor(url));
    std::array<asio::const_buffer, 2> request{asio::buffer(head), asio::buffer(body)};
    asio::write(socket, request, ec);
    if (ec) Fail(ec.message());

    boost::beast::flat_buffer buffer;
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        parser.body_limit(kMaxBodyBytes);
        http::read(socket, buffer, parser, ec);
        if (ec) FailRead(ec);
        auto& msg = parser.get();
        // An interim answer is followed by the real one on the same connection.
        if (msg.result_int() >= 100 && msg.result_int() < 200) continue;

        HttpResponse response;
        response.status = msg.result_int();
        response.statusLine = StatusLine(msg);
        if (auto it = msg.find(http::field::content_type); it != msg.end()) {
            response.contentType = std::string(it->value());
        }
        for (auto range = msg.equal_range(http::field::set_cookie); range.first != range.second;
             ++range.first) {
            const auto value = range.first->value();
            cookies.Store(url, std::string_view(value.data(), value.size()));
        }
        if (auto it = msg.find(http::field::location); it != msg.end()) {
            response.location = std::string(it->value());
        }
        response.body = std::move(msg.body());
        socket.shutdown(tcp::socket::shutdown_both, ec);
        return response;
    }
}

HttpResponse HttpClient::Impl::Post(std::string_view address, BytesView body,
                                    std::string_view contentType, bool followRedirects) {
    HttpUrl url = ParseHttpUrl(address);
    std::string_view method = "POST";
    for (int redirects = 0;;) {
        HttpResponse response = Exchange(method, url, body, contentType);
        if (response.status >= 200 && response.status < 300) return response;
        if (!followRedirects || !IsRedirect(response.status) || !response.location) {
            Fail(response.statusLine);
        }
        if (++redirects == kMaxRedirects) {
            response.contentType.reset();
            response.body.clear();
            return response;
        }
        url = ResolveLocation(url, *response.location);
        if (response.status == 303) {
            method = "GET";
            body = {};
        }
    }
}

}  // namespace component
