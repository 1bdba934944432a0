/*
 * Sends a request and follows its redirects, handing an HttpExchange for each hop to the recorder
 * when there is one. Post() owns the loop and judges each status; Exchange() makes one round trip
 * on a connection of its own, from building the head to reading the whole answer. Exchange() fills
 * the record by reference, so a throw still leaves Post() the times and bytes gathered so far;
 * Post() adds the outcome and submits it before it throws or goes on. Cookies live in the Impl, so
 * what one hop stores is available when the next head is built.
 */
#include "access/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "access/HttpCharset.h"
#include "access/HttpConnection.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace component {
namespace {

using Clock = std::chrono::steady_clock;

// What a broken answer leaves in the record: its first bytes.
constexpr size_t kKeptOfBrokenAnswer = 1u << 20;

bool IsRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Text Latin1(std::string_view bytes) {
    Text out;
    out.reserve(bytes.size());
    for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

bool IsSetCookie(std::string_view name) {
    constexpr std::string_view kName = "set-cookie";
    return name.size() == kName.size() &&
           std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
               // Only a is lowered, as kName is already lower case.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::chrono::microseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// The plan's charset wins, then the one Content-Type names, then ISO-8859-1, which is also what
// DecodeBody() falls back to.
std::string RecordedCharset(const PostPlan& plan, const std::optional<std::string>& contentType) {
    if (!plan.charset.empty()) return plan.charset;
    const std::string named = contentType ? CharsetOf(*contentType) : std::string();
    return named.empty() ? "ISO-8859-1" : named;
}

}  // namespace

HttpClient::HttpClient(HttpOptions options, std::shared_ptr<CancelToken> cancel,
                       ExchangeRecorder* recorder)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->cancel = std::move(cancel);
    impl_->recorder = recorder;
}
HttpClient::~HttpClient() = default;

std::string BuildRequestHead(std::string_view method, const HttpUrl& url,
                             std::string_view contentType, size_t contentLength,
                             std::string_view cookie) {
    std::string head;
    head.reserve(256 + url.target.size() + cookie.size());
    head.append(method).append(" ").append(url.target).append(" HTTP/1.0\r\n");
    head.append("Connection: keep-alive\r\n");
    // A GET, such as the one after a 303, carries neither content header.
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

Text ExchangeErrorDetail(TextView step, const std::string& address, TextView reason) {
    return Text(step) + u" " + platform::FromUtf8Lossy(address) + u": " + Text(reason);
}

HttpResponse HttpClient::Impl::Exchange(std::string_view method, const HttpUrl& url, BytesView body,
                                        std::string_view contentType, const PostPlan& plan,
                                        HttpExchange& record) {
    const auto start = Clock::now();
    record.time = platform::Now();
    record.step = plan.step;
    record.method = std::string(method);
    record.address = url.ToString();
    const std::string head =
        BuildRequestHead(method, url, contentType, body.size(), cookies.HeaderFor(url));
    // The request is recorded before connecting, so a failed connection still shows what was to be
    // sent.
    if (recorder) {
        record.requestHead = head;
        record.requestBody = {Bytes(body), body.size()};
    }

    HttpConnection connection(options, cancel);
    // Until the answer is whole, what arrived is kept, so a broken answer can be looked at.
    Bytes arrived;
    try {
        connection.Connect(url.ResolveHost(), url.port);
        record.connected = Since(start);
        connection.Write(head, body);
        const ByteSource source = [&](char* buffer, size_t capacity) {
            const size_t got = connection.ReadSome(buffer, capacity);
            // Set once, by the first read that returns data; an empty read at the end of the
            // stream does not count.
            if (got > 0 && !record.firstByte) record.firstByte = Since(start);
            if (recorder && arrived.size() < kKeptOfBrokenAnswer) {
                // Cuts the last piece to fit: with 1000000 bytes kept and 65536 read, 48576 more
                // are appended.
                arrived.append(buffer, std::min(got, kKeptOfBrokenAnswer - arrived.size()));
            }
            return got;
        };
        HttpAnswer answer = ReadHttpAnswer(source);
        record.finished = Since(start);

        HttpResponse response;
        response.status = answer.status;
        response.statusLine = answer.statusLine;
        response.contentType = answer.Header("Content-Type");
        response.location = answer.Header("Location");
        // Cookies are stored whatever the status, before Post() judges it, so a redirect answer
        // can set one for the next hop.
        for (const auto& [name, value] : answer.headers) {
            if (IsSetCookie(name)) cookies.Store(url, value);
        }
        if (recorder) {
            record.statusLine = answer.statusLine;
            record.responseHead = answer.head;
            record.chunked = answer.chunked;
            record.responseBody = {answer.ReceivedBody(), answer.ReceivedBody().size()};
            record.charset = RecordedCharset(plan, response.contentType);
        }
        // Moved only after the record has copied what it needs from answer.
        response.body = std::move(answer.body);
        return response;
    } catch (...) {
        // Only the finish time and the raw bytes, which may run into the body, are added here;
        // Post() gives the record its outcome.
        record.finished = Since(start);
        if (recorder) record.responseHead = std::move(arrived);
        throw;
    }
}

HttpResponse HttpClient::Impl::Post(std::string_view address, BytesView body,
                                    std::string_view contentType, const PostPlan& plan) {
    HttpUrl url = ParseHttpUrl(address);
    // Neither this check nor the parsing above is inside the recorded loop, so a call that ends
    // here leaves no record.
    if (cancel && cancel->IsCancelled()) throw Cancelled();
    auto submit = [&](HttpExchange& record) {
        if (recorder) recorder->Record(std::move(record));
    };
    std::string_view method = "POST";
    const bool follow = plan.followRedirects && options.maxRedirects > 0;
    for (int redirects = 0;;) {
        HttpExchange record;
        HttpResponse response;
        try {
            response = Exchange(method, url, body, contentType, plan, record);
        } catch (const Cancelled&) {
            // This handler must stand before the BenchError one: Cancelled derives from BenchError
            // and would otherwise be rethrown as a plain one, losing its type.
            record.outcome = kCancelledOutcome;
            submit(record);
            throw Cancelled(ExchangeErrorDetail(plan.step, url.ToString(), kCancelledOutcome));
        } catch (const BenchError& e) {
            record.outcome = e.message();
            submit(record);
            throw BenchError(e.message(),
                             ExchangeErrorDetail(plan.step, url.ToString(), e.message()));
        }
        if (response.status >= 200 && response.status < 300) {
            submit(record);
            return response;
        }
        const bool hasLocation = response.location && !response.location->empty();
        // With redirects switched off, or with no Location, a 302 ends like a 404: the status line
        // becomes the outcome and the error message.
        if (!follow || !IsRedirect(response.status) || !hasLocation) {
            const Text line = Latin1(response.statusLine);
            record.outcome = line;
            submit(record);
            throw BenchError(line, ExchangeErrorDetail(plan.step, url.ToString(), line));
        }
        // With maxRedirects 3, two redirects are followed and the third answer is returned without
        // an exception, its body and content type emptied.
        if (++redirects >= options.maxRedirects) {
            record.outcome = u"redirect limit reached: the reply is empty";
            submit(record);
            response.contentType.reset();
            response.body.clear();
            return response;
        }
        // A hop whose Location cannot be followed is where the exchange failed, so its record
        // says so rather than "ok".
        HttpUrl next;
        try {
            // Resolved against this hop's address and kept in next, so that url still names the
            // failing hop in the error.
            next = ResolveLocation(url, *response.location);
        } catch (const BenchError& e) {
            record.outcome = e.message();
            submit(record);
            throw BenchError(e.message(),
                             ExchangeErrorDetail(plan.step, url.ToString(), e.message()));
        }
        submit(record);
        url = std::move(next);
        // Only a 303 turns the request into a GET without a body; 301, 302, 307 and 308 send the
        // current method and body again. Once changed to GET, later hops stay GET.
        if (response.status == 303) {
            method = "GET";
            body = {};
        }
    }
}

}  // namespace component
