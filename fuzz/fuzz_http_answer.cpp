// The HTTP client's reading of an answer over a scripted byte stream. The first byte picks how
// the rest is cut into reads (so head and body arrive together or a byte at a time); the limits
// are small so the fuzzer reaches them. An answer that is read must keep within them, and read
// the same (or fail the same) whether it came in one read or in pieces. What the client then
// takes from it, cookies, a redirect address and the body's charset, must never put a stray line
// end or blank into the next request's head.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "access/HttpAnswerReader.h"
#include "access/HttpCharset.h"
#include "access/HttpClient.h"
#include "access/HttpCookies.h"
#include "access/HttpUrl.h"
#include "fuzz/FuzzSupport.h"
#include "platform/BenchError.h"

namespace {

struct Outcome {
    bool read = false;
    component::HttpAnswer answer;
    Text error;
};

Outcome ReadInPieces(const char* stream, size_t length, size_t step,
                     const component::HttpAnswerLimits& limits) {
    size_t at = 0;
    const component::ByteSource source = [&](char* buffer, size_t capacity) {
        size_t n = std::min(length - at, capacity);
        if (step < 64) n = std::min(n, step);
        std::memcpy(buffer, stream + at, n);
        at += n;
        return n;
    };
    Outcome outcome;
    try {
        outcome.answer = component::ReadHttpAnswer(source, limits);
        outcome.read = true;
    } catch (const BenchError& e) {
        outcome.error = e.message();
    }
    return outcome;
}

bool Same(const Outcome& a, const Outcome& b) {
    if (a.read != b.read) return false;
    if (!a.read) return a.error == b.error;
    const component::HttpAnswer& x = a.answer;
    const component::HttpAnswer& y = b.answer;
    return x.status == y.status && x.statusLine == y.statusLine && x.head == y.head &&
           x.headers == y.headers && x.body == y.body && x.chunked == y.chunked &&
           x.wireBody == y.wireBody;
}

// A request head the client would send next: each line ends in CR LF and holds no other CR, LF
// or zero; the request line is three words.
void CheckNextRequest(const component::HttpUrl& url, const std::string& cookie) {
    const std::string head = component::BuildRequestHead("POST", url, "text/plain", 0, cookie);
    size_t lines = 0;
    for (size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '\0') fuzz::Fail("a zero in the next request's head");
        if (c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) {
            fuzz::Fail("a bare CR in the next request's head");
        }
        if (c == '\n') {
            if (i == 0 || head[i - 1] != '\r') fuzz::Fail("a bare LF in the next request's head");
            ++lines;
        }
    }
    if (lines != (cookie.empty() ? 8u : 9u)) fuzz::Fail("the next request has extra lines");
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    if (url.target.empty() || url.target.front() != '/') fuzz::Fail("target without its slash");
    if (std::any_of(url.target.begin(), url.target.end(), blank)) fuzz::Fail("blank in target");
    const std::string host = url.HostHeader();
    if (host.empty() || std::any_of(host.begin(), host.end(), blank)) fuzz::Fail("bad host");
}

void CheckUse(const component::HttpAnswer& answer) {
    static const component::HttpUrl base = component::ParseHttpUrl("http://127.0.0.1:13526/a/b?c");
    component::CookieJar jar(
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
    std::optional<std::string> location;
    for (const auto& [name, value] : answer.headers) {
        if (name.size() == 10 && strncasecmp(name.c_str(), "set-cookie", 10) == 0) {
            jar.Store(base, value);
        }
    }
    component::HttpUrl next = base;
    if (const auto where = answer.Header("Location")) {
        try {
            next = component::ResolveLocation(base, *where);
        } catch (const BenchError&) {
        }
    }
    CheckNextRequest(next, jar.HeaderFor(next));
    CheckNextRequest(base, jar.HeaderFor(base));
    (void)component::DecodeBody(answer.body, answer.Header("Content-Type"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;  // bytes per read, 64 meaning "all that is left"
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    component::HttpAnswerLimits limits;
    limits.headBytes = 2048;
    limits.bodyBytes = 4096;
    const Outcome outcome = ReadInPieces(stream, length, step, limits);
    if (step < 64 && !Same(outcome, ReadInPieces(stream, length, 64, limits))) {
        fuzz::Fail("read in pieces differs from read at once");
    }
    if (!outcome.read) return 0;
    const component::HttpAnswer& answer = outcome.answer;
    if (answer.head.size() > limits.headBytes) fuzz::Fail("head past its limit");
    if (answer.body.size() > limits.bodyBytes) fuzz::Fail("body past its limit");
    if (answer.statusLine.find('\n') != std::string::npos) fuzz::Fail("status line has LF");
    if (answer.head.empty() || answer.head.back() != '\n') fuzz::Fail("head without its end");
    if (answer.status < 200 && answer.status >= 100) fuzz::Fail("interim answer returned");
    if (answer.chunked && answer.wireBody.size() < answer.body.size()) {
        fuzz::Fail("chunked wire body shorter than its content");
    }
    if (!answer.chunked && !answer.wireBody.empty()) fuzz::Fail("wire body without chunks");
    // Whatever was read came from the stream, in order.
    const size_t used = answer.head.size() + answer.ReceivedBody().size();
    if (used > length) fuzz::Fail("more bytes read than the stream held");
    if (std::memcmp(stream, answer.head.data(), answer.head.size()) != 0) {
        fuzz::Fail("head differs from the stream");
    }
    if (std::memcmp(stream + answer.head.size(), answer.ReceivedBody().data(),
                    answer.ReceivedBody().size()) != 0) {
        fuzz::Fail("body differs from the stream");
    }
    CheckUse(answer);
    return 0;
}
