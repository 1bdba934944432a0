/*
 * Keeps a bounded, thread-safe log of HTTP exchanges and library calls, and formats an entry as
 * one log line. Each Record overload cuts large bodies while noting their full size, then passes
 * the entry to Add, which numbers it, drops the oldest entries over the limits and tells the
 * observer. The list, its byte totals, the next id and the observer share one mutex.
 */
#include "access/ExchangeRecord.h"

#include <cstdio>

#include "access/HttpCharset.h"
#include "platform/Utf.h"

namespace component {
namespace {

std::string Clock(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second,
                  t.millisecond);
    return text;
}

std::string Milliseconds(std::optional<std::chrono::microseconds> span) {
    // No span means the end was never timed. 12345 microseconds print as "12.3 ms".
    if (!span) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(span->count()) / 1000.0);
    return text;
}

// The address without its query: form-like values (a key among them) may travel there.
std::string WithoutQuery(const std::string& address) {
    return address.substr(0, address.find_first_of("?#"));
}

// A status line is the peer's text: control characters would break the log's one-line form.
std::string Printable(std::string_view latin1) {
    std::string out;
    for (char c : latin1) {
        // char may be signed: without the cast a byte such as 0xE9 would be negative and pass for
        // a control character.
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    return out;
}

Text Latin1(std::string_view bytes) {
    Text out;
    // Going through unsigned char maps byte 0xE9 to U+00E9; sign extension would make it U+FFE9.
    for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

// A text of the user's or a peer's on the log's one line: control characters become blanks.
Text OneLine(const Text& text) {
    Text out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c < 0x20 ? u' ' : c);
    return out;
}

// A peer's status line or error text may run for megabytes; the log line and the record page's
// list keep their start.
constexpr size_t kLongestPart = 1024;

std::string Cut(std::string text) {
    if (text.size() > kLongestPart) text = text.substr(0, kLongestPart) + "...";
    return text;
}

Text OutcomeText(const Text& outcome) {
    if (outcome.empty()) return u"ok";
    Text line = OneLine(outcome);
    if (line.size() > kLongestPart) line = line.substr(0, kLongestPart) + u"...";
    return line;
}

uint64_t HeadBytesOf(const ExchangeEntry& entry) {
    const auto* http = std::get_if<HttpExchange>(&entry.what);
    return http ? http->requestHead.size() + http->responseHead.size() : 0;
}

}  // namespace

ExchangeLog::ExchangeLog() : ExchangeLog(Limits{}) {}
ExchangeLog::ExchangeLog(Limits limits) : limits_(limits) {}

RecordedBytes ExchangeLog::Keep(Bytes bytes) const {
    RecordedBytes kept;
    kept.fullSize = bytes.size();
    // With partialAbove 100 and partialKeep 40, a body of 150 bytes keeps its first 40 and a
    // fullSize of 150, while one of exactly 100 stays whole. partialKeep must not exceed
    // partialAbove, or resize could pad the body instead of cutting it.
    if (bytes.size() > limits_.partialAbove) {
        bytes.resize(limits_.partialKeep);
        bytes.shrink_to_fit();
    }
    kept.bytes = std::move(bytes);
    return kept;
}

Text ExchangeLog::Keep(Text text, uint64_t& fullChars) const {
    fullChars = text.size();
    // The limits are in bytes, the text in 16-bit units: with the limits 100 and 40, a text of 51
    // characters takes 102 bytes and is cut to 20 characters.
    if (text.size() * sizeof(char16_t) > limits_.partialAbove) {
        text.resize(limits_.partialKeep / sizeof(char16_t));
        text.shrink_to_fit();
    }
    return text;
}

void ExchangeLog::Record(HttpExchange exchange) {
    // A body the client handed over whole is cut here; one already cut keeps its noted size.
    auto cut = [&](RecordedBytes& body) {
        // Taken before the move empties the body. A body that arrives as 100 bytes with a noted
        // size of 5000 would otherwise leave Keep with a fullSize of 100.
        const uint64_t full = std::max<uint64_t>(body.fullSize, body.bytes.size());
        body = Keep(std::move(body.bytes));
        body.fullSize = full;
    };
    cut(exchange.requestBody);
    cut(exchange.responseBody);
    Add(std::move(exchange));
}

void ExchangeLog::Record(LibraryCall call) {
    // The character counts are measured here and overwrite what the caller set, so a library
    // call's texts must arrive whole.
    call.request = Keep(std::move(call.request), call.requestChars);
    call.config = Keep(std::move(call.config), call.configChars);
    call.reply = Keep(std::move(call.reply), call.replyChars);
    Add(std::move(call));
}

void ExchangeLog::Add(std::variant<HttpExchange, LibraryCall> what) {
    auto entry = std::make_shared<ExchangeEntry>();
    entry->what = std::move(what);
    // Measured before the lock is taken, while no other thread can see the entry.
    const uint64_t size = BodyBytesOf(*entry);
    const uint64_t heads = HeadBytesOf(*entry);
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        entry->id = nextId_++;
        entries_.push_back(entry);
        bodyBytes_ += size;
        headBytes_ += heads;
        // The newest entry always stays: one entry's bodies are within the budget once cut.
        while (entries_.size() > 1 &&
               (entries_.size() > limits_.entries || bodyBytes_ > limits_.bodyBytes ||
                headBytes_ > limits_.headBytes)) {
            // Takes off exactly what was added for this entry, so a recorded entry's bodies and
            // heads must not change. With a body budget of 1000, entries of 600 and 300 and a new
            // one of 400 make 1300; dropping the 600 leaves 700 and ends the loop.
            bodyBytes_ -= BodyBytesOf(*entries_.front());
            headBytes_ -= HeadBytesOf(*entries_.front());
            entries_.pop_front();
        }
        // Copied under the lock and called after it, so the observer may use the log without
        // deadlock. A call may therefore still be running when SetObserver returns on another
        // thread, and entries added at once by two threads may be announced out of id order.
        observer = observer_;
    }
    if (observer) observer(*entry);
}

std::vector<std::shared_ptr<const ExchangeEntry>> ExchangeLog::Entries() const {
    std::lock_guard lock(mutex_);
    // Newest first. The shared pointers keep these entries alive after the log drops them.
    return {entries_.rbegin(), entries_.rend()};
}

uint64_t ExchangeLog::BodyBytes() const {
    std::lock_guard lock(mutex_);
    return bodyBytes_;
}

void ExchangeLog::Clear() {
    std::lock_guard lock(mutex_);
    // nextId_ is left alone, so ids are not reused after a clear.
    entries_.clear();
    bodyBytes_ = 0;
    headBytes_ = 0;
}

void ExchangeLog::SetObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

Text BodyText(const RecordedBytes& body, const std::string& charset) {
    return DecodeBody(body.bytes, "text/plain; charset=" + charset);
}

uint64_t BodyBytesOf(const ExchangeEntry& entry) {
    if (const auto* http = std::get_if<HttpExchange>(&entry.what)) {
        // Counts the bytes kept, not fullSize, because the budget is about memory held.
        return http->requestBody.bytes.size() + http->responseBody.bytes.size();
    }
    const auto& call = std::get<LibraryCall>(entry.what);
    return (call.request.size() + call.config.size() + call.reply.size()) * sizeof(char16_t);
}

Text ExchangeLogLine(const ExchangeEntry& entry) {
    if (const auto* http = std::get_if<HttpExchange>(&entry.what)) {
        // Stays in single bytes until Latin1 widens it below; read as UTF-8, its high bytes would
        // be lost.
        const std::string status =
            http->statusLine.empty() ? "(no answer)" : Cut(Printable(http->statusLine));
        // Full sizes, not the kept ones: a head of 200 bytes and a body cut from 5000 to 1000
        // still read "sent 5200 B".
        const std::string sizes =
            "sent " + std::to_string(http->requestHead.size() + http->requestBody.fullSize) +
            " B, received " +
            std::to_string(http->responseHead.size() + http->responseBody.fullSize) + " B";
        return platform::FromUtf8Lossy(Clock(http->time) + " ") + http->step +
               platform::FromUtf8Lossy(" " + http->method + " " + Cut(WithoutQuery(http->address)) +
                                       " | ") +
               Latin1(status) +
               platform::FromUtf8Lossy(" | " + sizes + " | " + Milliseconds(http->finished) +
                                       " | ") +
               OutcomeText(http->outcome);
    }
    const auto& call = std::get<LibraryCall>(entry.what);
    const std::string sizes = "request " + std::to_string(call.requestChars + call.configChars) +
                              " chars, reply " + std::to_string(call.replyChars) + " chars";
    return platform::FromUtf8Lossy(Clock(call.time) + " ") + u"库调用 " + OneLine(call.exportName) +
           u" " + OneLine(call.path) +
           platform::FromUtf8Lossy(" | " + sizes + " | " + Milliseconds(call.duration) + " | ") +
           OutcomeText(call.outcome);
}

}  // namespace component
