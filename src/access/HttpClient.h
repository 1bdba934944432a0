#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "access/ComponentService.h"
#include "access/HttpCookies.h"
#include "access/HttpUrl.h"
#include "platform/Text.h"

namespace component {

struct HttpResponse {
    unsigned status = 0;
    std::string statusLine;  // e.g. "HTTP/1.1 200 OK", rebuilt from what arrived
    std::optional<std::string> contentType;
    std::optional<std::string> location;
    Bytes body;
};

// Limits that keep a hostile answer from exhausting memory; past them the request fails.
inline constexpr size_t kMaxHeaderBytes = 1u << 20;
inline constexpr size_t kMaxBodyBytes = 64u << 20;
// The 15th redirect answer of one call ends it with an empty reply.
inline constexpr int kMaxRedirects = 15;

inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";
inline constexpr std::string_view kAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr std::string_view kUserAgent = "QmBench/1.0 (component service exchange)";

// The client side of one action: its cookies. Each request runs on a connection of its own that
// is closed once the answer is read, so nothing but the cookies outlives a request. Every
// failure is a BenchError: the transport's own message for connection and read errors, the status
// line for an answer that is neither a success nor a followed redirect.
struct HttpClient::Impl {
    // One POST of a form body; redirects are followed only when asked for (303: a GET without
    // body, other codes: the same request again).
    HttpResponse Post(std::string_view address, BytesView body, std::string_view contentType,
                      bool followRedirects);

    CookieJar cookies;

  private:
    HttpResponse Exchange(std::string_view method, const HttpUrl& url, BytesView body,
                          std::string_view contentType);
};

// The request block as sent, headers in their fixed order; exposed for the tests.
std::string BuildRequestHead(std::string_view method, const HttpUrl& url,
                             std::string_view contentType, size_t contentLength,
                             std::string_view cookie);

}  // namespace component
