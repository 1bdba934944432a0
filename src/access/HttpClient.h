#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/ComponentService.h"
#include "access/ExchangeRecord.h"
#include "access/HttpAnswerReader.h"
#include "access/HttpCookies.h"
#include "access/HttpUrl.h"
#include "platform/Text.h"

namespace component {

struct HttpResponse {
    unsigned status = 0;
    std::string statusLine;  // as received, e.g. "HTTP/1.0 500 " (Latin-1 bytes)
    std::optional<std::string> contentType;
    std::optional<std::string> location;  // without surrounding blanks; may be empty
    Bytes body;
};

inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";
inline constexpr std::string_view kAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr std::string_view kUserAgent = "QmBench/1.0 (component service exchange)";

// What the caller of one POST wants beyond the bytes: the step it belongs to (for the record and
// for the detail of an error), whether redirects are followed (303: a GET without body, other
// codes: the same request again), and the charset the caller decodes the answer with (for the
// record; empty: the one its Content-Type names).
struct PostPlan {
    Text step;
    bool followRedirects = false;
    std::string charset;
};

// The client side of one action: its limits, its cancel token, its record and its cookies. Each
// request runs on a connection of its own that is closed once the answer is read, so nothing but
// the cookies outlives a request. Every failure is a BenchError whose detail names the step, the
// address and the reason: the transport's own message for connection and read errors, the status
// line for an answer that is neither a success nor a followed redirect. A cancel throws
// Cancelled.
struct HttpClient::Impl {
    HttpResponse Post(std::string_view address, BytesView body, std::string_view contentType,
                      const PostPlan& plan);

    HttpOptions options;
    std::shared_ptr<CancelToken> cancel;
    ExchangeRecorder* recorder = nullptr;
    CookieJar cookies;

  private:
    HttpResponse Exchange(std::string_view method, const HttpUrl& url, BytesView body,
                          std::string_view contentType, const PostPlan& plan, HttpExchange& record);
};

// The request block as sent, headers in their fixed order; exposed for the tests.
std::string BuildRequestHead(std::string_view method, const HttpUrl& url,
                             std::string_view contentType, size_t contentLength,
                             std::string_view cookie);

// The second line of an error of the exchange: "心跳 http://127.0.0.1:1/heart: Connection refused".
Text ExchangeErrorDetail(TextView step, const std::string& address, TextView reason);

}  // namespace component
