#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Clock.h"
#include "platform/Text.h"

namespace component {

// The step of an action an HTTP request belongs to.
inline constexpr char16_t kHeartbeatStep[] = u"心跳";
inline constexpr char16_t kCallStep[] = u"调用";
// The outcome of an exchange the user cancelled.
inline constexpr char16_t kCancelledOutcome[] = u"cancelled";

// A body as kept by the record: its first bytes when it was too large to keep whole.
struct RecordedBytes {
    Bytes bytes;
    uint64_t fullSize = 0;  // the size that went over the wire
    bool Partial() const { return bytes.size() < fullSize; }
};

// One HTTP request of an action (the heartbeat, the call, each redirect hop), as it went over the
// wire. Times count from the start of the request; a stage not reached has none.
struct HttpExchange {
    platform::LocalTime time;  // when it started
    Text step;                 // kHeartbeatStep or kCallStep
    std::string method;
    std::string address;
    Bytes requestHead;  // exactly as sent (or as it was to be sent, when the connection failed)
    RecordedBytes requestBody;
    std::string statusLine;  // Latin-1 bytes as received; empty when no answer came
    // Every byte before the body as received, interim answers included; for an answer that could
    // not be read, the first bytes (up to 1 MiB) that arrived.
    Bytes responseHead;
    RecordedBytes responseBody;  // as received; a chunked body with its framing
    bool chunked = false;
    std::string charset;  // what the bench decoded the body with (iconv's spelling)
    std::optional<std::chrono::microseconds> connected, firstByte, finished;
    Text outcome;  // empty when the request succeeded; the error text; kCancelledOutcome
};

// One call into a library in the bench's own process.
struct LibraryCall {
    platform::LocalTime time;  // when it started
    Text path;
    Text exportName;
    Text request;  // the request text, or the data text of a named export
    Text config;   // the config text of a named export
    Text reply;
    // The texts' full lengths in characters; the record may keep only the start of a long one.
    uint64_t requestChars = 0, configChars = 0, replyChars = 0;
    std::chrono::microseconds duration{0};
    Text outcome;  // empty when the call succeeded; the error, notice or fault text
};

// What the HTTP client and the library invoker report to. Called on the thread that ran the
// request; an implementation must be safe to call from several threads.
class ExchangeRecorder {
  public:
    virtual ~ExchangeRecorder() = default;
    virtual void Record(HttpExchange exchange) = 0;
    virtual void Record(LibraryCall call) = 0;
};

struct ExchangeEntry {
    uint64_t id = 0;  // rises by one with each entry, never reused
    std::variant<HttpExchange, LibraryCall> what;
};

// The bench's record of exchanges: the newest ones within a count and a size budget. Older
// entries drop out first; a body past `partialAbove` is kept in part (its first `partialKeep`
// bytes) with its full size noted. Thread-safe; entries are immutable once recorded.
class ExchangeLog : public ExchangeRecorder {
  public:
    struct Limits {
        size_t entries = 200;
        uint64_t bodyBytes = 64ull << 20;  // bodies, request and library texts together
        uint64_t partialAbove = 16ull << 20;
        uint64_t partialKeep = 1ull << 20;
        // Heads of requests and answers together: a peer's head may be up to 1 MiB, and a
        // broken answer keeps that much of what arrived, so they are held to a budget too.
        uint64_t headBytes = 16ull << 20;
    };
    ExchangeLog();
    explicit ExchangeLog(Limits limits);

    void Record(HttpExchange exchange) override;
    void Record(LibraryCall call) override;

    // Newest first.
    std::vector<std::shared_ptr<const ExchangeEntry>> Entries() const;
    uint64_t BodyBytes() const;
    void Clear();

    // Called after each entry is stored, on the recording thread, without the log's lock held
    // (so it may read the log). For example, the pages write the entry's log line.
    using Observer = std::function<void(const ExchangeEntry&)>;
    void SetObserver(Observer observer);

  private:
    void Add(std::variant<HttpExchange, LibraryCall> what);
    RecordedBytes Keep(Bytes bytes) const;
    Text Keep(Text text, uint64_t& fullChars) const;

    Limits limits_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<const ExchangeEntry>> entries_;  // oldest first
    uint64_t bodyBytes_ = 0;
    uint64_t headBytes_ = 0;
    uint64_t nextId_ = 1;
    Observer observer_;
};

// A recorded body as text in a charset of the record ("UTF-8", "CP936", "ISO-8859-1", ...); a
// charset this side does not know reads each byte as one character. For showing, not for parsing:
// a body kept in part may end inside a character.
Text BodyText(const RecordedBytes& body, const std::string& charset);

// The bytes of an entry that count against the log's body budget.
uint64_t BodyBytesOf(const ExchangeEntry& entry);

// The log line of one entry: local time, step or "库调用", method (export), address (path, the
// query left out), status line, sizes, milliseconds, outcome. Never a body, a form field or a
// query: the application key travels in those.
Text ExchangeLogLine(const ExchangeEntry& entry);

}  // namespace component
