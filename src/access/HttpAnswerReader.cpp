/*
 * Turns a byte stream into one HttpAnswer, pulling bytes from a callback and checking limits as it
 * goes. Head lines and chunk framing are read line by line through a buffer that may hold bytes
 * beyond the line asked for; body bytes are taken from that buffer first and then read straight
 * into the result. Read() loops over interim answers until a final status, then ReadBody() chooses
 * among chunks, a counted length and end of stream. The buffer and its read position carry over
 * from step to step, so the steps must run in that order.
 */
#include "access/HttpAnswerReader.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace component {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

[[noreturn]] void Fail(const std::string& message) {
    throw BenchError(platform::FromUtf8Lossy(message));
}

std::string SizeText(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

[[noreturn]] void Invalid(const std::string& what) { Fail("Invalid HTTP answer: " + what); }
[[noreturn]] void ClosedEarly() { Fail("Connection closed before the answer was complete"); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts keep std::tolower defined for bytes above 0x7F.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/" digit ["." digit] blank(s) three digits, then the end or a blank and any reason.
std::optional<unsigned> StatusCode(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/") return std::nullopt;
    // For "HTTP/1.1 200 OK" i stands at 8 after the version and at 9 after the blank, and the
    // digits give 2*100 + 0*10 + 0 = 200.
    size_t i = 5;
    if (i >= line.size() || !IsDigit(line[i])) return std::nullopt;
    ++i;
    if (i < line.size() && line[i] == '.') {
        if (++i >= line.size() || !IsDigit(line[i])) return std::nullopt;
        ++i;
    }
    if (i >= line.size() || line[i] != ' ') return std::nullopt;
    while (i < line.size() && line[i] == ' ') ++i;
    // i never passes line.size(), so the subtraction cannot wrap, and the short circuit keeps the
    // three reads inside the line.
    if (line.size() - i < 3 || !IsDigit(line[i]) || !IsDigit(line[i + 1]) ||
        !IsDigit(line[i + 2])) {
        return std::nullopt;
    }
    // A fourth digit, as in "2000", is refused here.
    if (line.size() > i + 3 && line[i + 3] != ' ') return std::nullopt;
    return static_cast<unsigned>((line[i] - '0') * 100 + (line[i + 1] - '0') * 10 +
                                 (line[i + 2] - '0'));
}

class Reader {
  public:
    // Both arguments are held by reference and must outlive the Reader. The head budget is spent
    // over the object's life, so one Reader serves one answer.
    Reader(const ByteSource& source, const HttpAnswerLimits& limits)
        : source_(source), limits_(limits), headBudget_(limits.headBytes) {}

    HttpAnswer Read() {
        HttpAnswer answer;
        for (;;) {
            // Headers of an interim answer are dropped, but its bytes stay in head and its share
            // of headBudget_ stays spent, so a long run of 1xx answers still hits the limit.
            answer.headers.clear();
            const std::string first = Line(headBudget_, answer.head, &Reader::HeadTooLarge);
            const auto status = StatusCode(first);
            if (!status) Invalid("malformed status line");
            answer.status = *status;
            answer.statusLine = first;
            for (;;) {
                std::string line = Line(headBudget_, answer.head, &Reader::HeadTooLarge);
                if (line.empty()) break;
                if ((line.front() == ' ' || line.front() == '\t') && !answer.headers.empty()) {
                    // A folded line continues the header before it.
                    answer.headers.back().second += ' ';
                    answer.headers.back().second += TrimBlanks(line);
                    continue;
                }
                const size_t colon = line.find(':');
                // A line that is no header is kept in the head but not used, as curl does.
                if (colon == std::string::npos || colon == 0) continue;
                answer.headers.emplace_back(line.substr(0, colon),
                                            std::string(TrimBlanks(line.substr(colon + 1))));
            }
            // An interim answer is followed by the real one.
            if (answer.status < 100 || answer.status >= 200) break;
        }
        ReadBody(answer);
        return answer;
    }

  private:
    using TooLarge = void (Reader::*)() const;
    [[noreturn]] void HeadTooLarge() const {
        Invalid("header block larger than " + SizeText(limits_.headBytes));
    }
    [[noreturn]] void FramingTooLarge() const {
        Invalid("chunk framing larger than " + SizeText(limits_.headBytes));
    }
    [[noreturn]] void BodyTooLarge() const {
        Invalid("body larger than " + SizeText(limits_.bodyBytes));
    }

    size_t Available() const { return buffer_.size() - pos_; }

    // More bytes into the buffer; false at the end of the stream.
    bool Fill() {
        // Consumed bytes are dropped only once they fill at least half the buffer, so the
        // remaining bytes are not moved on every call. Positions kept across a call must be
        // relative to pos_, since it can go back to 0.
        if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        if (!chunk_) chunk_ = std::make_unique<char[]>(kReadChunk);
        // The cap keeps append inside the array even if the source reports more than it was
        // offered.
        const size_t got = std::min(source_(chunk_.get(), kReadChunk), kReadChunk);
        buffer_.append(chunk_.get(), got);
        return got > 0;
    }

    // Up to `most` bytes read straight onto the end of `out`, past the buffer; 0 at the end.
    size_t ReadInto(Bytes& out, size_t most) {
        const size_t old = out.size();
        const size_t want = std::min(most, kReadChunk);
        // Grown first so the source can write in place, then cut back to what arrived.
        out.resize(old + want);
        const size_t got = std::min(source_(out.data() + old, want), want);
        out.resize(old + got);
        return got;
    }

    // One line without its LF or CR LF; its bytes, line end included, count against `budget` and
    // go to `raw`.
    std::string Line(size_t& budget, Bytes& raw, TooLarge tooLarge) {
        // Bytes already searched, counted from pos_ so the number stays right when Fill() moves
        // the buffer; the next search starts after them.
        size_t scanned = 0;
        for (;;) {
            const size_t lf = buffer_.find('\n', pos_ + scanned);
            if (lf != std::string::npos) {
                const size_t length = lf + 1 - pos_;
                if (length > budget) (this->*tooLarge)();
                budget -= length;
                raw.append(buffer_, pos_, length);
                std::string line = buffer_.substr(pos_, length - 1);
                pos_ = lf + 1;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            scanned = Available();
            // Without a line end the pending bytes alone can already exceed the budget, which
            // stops the buffer from growing without bound.
            if (scanned > budget) (this->*tooLarge)();
            if (!Fill()) ClosedEarly();
        }
    }

    // Exactly `count` bytes appended to `out` (and to `raw` when given).
    void Take(size_t count, Bytes& out, Bytes* raw) {
        // Read-ahead from Line() may already hold part or all of the body and has to be used
        // first. For count 10 with 4 bytes buffered, the loop reads the other 6, asking for no
        // more than remains.
        const size_t buffered = std::min(count, Available());
        out.append(buffer_, pos_, buffered);
        if (raw) raw->append(buffer_, pos_, buffered);
        pos_ += buffered;
        count -= buffered;
        while (count > 0) {
            const size_t before = out.size();
            const size_t got = ReadInto(out, count);
            if (got == 0) ClosedEarly();
            if (raw) raw->append(out, before, got);
            count -= got;
        }
    }

    void ReadBody(HttpAnswer& answer) {
        // These statuses carry no body, so the framing headers are not even looked at.
        if (answer.status == 204 || answer.status == 304) return;
        std::optional<std::string> transfer;
        std::optional<size_t> length;
        for (const auto& [name, value] : answer.headers) {
            if (EqualsNoCase(name, "Transfer-Encoding")) {
                // Repeated headers are joined in order: "gzip" then "chunked" becomes
                // "gzip,chunked", whose last coding is chunked.
                transfer = transfer ? *transfer + "," + value : value;
            } else if (EqualsNoCase(name, "Content-Length")) {
                // "5, 5" and repeated headers are one length when they agree.
                std::string_view rest = value;
                for (;;) {
                    const size_t comma = rest.find(',');
                    const std::string_view item = TrimBlanks(rest.substr(0, comma));
                    const size_t one = ParseLength(item);
                    if (length && *length != one) Invalid("conflicting Content-Length");
                    length = one;
                    if (comma == std::string_view::npos) break;
                    rest.remove_prefix(comma + 1);
                }
            }
        }
        // Transfer-Encoding wins over Content-Length, though a malformed or conflicting length has
        // already been refused above.
        if (transfer) {
            // The last coding decides; any other framing runs to the end of the stream.
            std::string_view codings = *transfer;
            const size_t comma = codings.rfind(',');
            const std::string_view last =
                TrimBlanks(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
            if (EqualsNoCase(last, "chunked")) {
                answer.chunked = true;
                ReadChunked(answer);
                return;
            }
            ReadToEnd(answer.body);
            return;
        }
        if (length) {
            answer.body.reserve(*length);
            Take(*length, answer.body, nullptr);
            return;
        }
        ReadToEnd(answer.body);
    }

    // A decimal length; past the body limit it is refused before anything is read.
    size_t ParseLength(std::string_view item) const {
        if (item.empty()) Invalid("bad Content-Length");
        size_t value = 0;
        for (char c : item) {
            if (!IsDigit(c)) Invalid("bad Content-Length");
            // value is at most the body limit before each step, so under the default limit the
            // multiplication cannot overflow, however many digits follow.
            value = value * 10 + static_cast<size_t>(c - '0');
            if (value > limits_.bodyBytes) BodyTooLarge();
        }
        return value;
    }

    void ReadToEnd(Bytes& body) {
        // Checked before the loop so that limit minus size cannot wrap there. With a limit of 10
        // and 10 bytes held the loop asks for 1: a byte makes 11 and fails, while 0 ends the body.
        if (Available() > limits_.bodyBytes) BodyTooLarge();
        body.append(buffer_, pos_, Available());
        pos_ = buffer_.size();
        // One byte past the limit is enough to know the body is too large.
        while (ReadInto(body, limits_.bodyBytes - body.size() + 1) > 0) {
            if (body.size() > limits_.bodyBytes) BodyTooLarge();
        }
    }

    void ReadChunked(HttpAnswer& answer) {
        // One budget covers all size lines, chunk ends and trailers, equal to the head limit but
        // counted apart from it. It bounds many tiny chunks, whose framing can outweigh their
        // data.
        size_t framing = limits_.headBytes;
        for (;;) {
            const std::string line = Line(framing, answer.wireBody, &Reader::FramingTooLarge);
            size_t size = 0;
            size_t i = 0;
            for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
                const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
                size = size * 16 + static_cast<size_t>(IsDigit(c) ? c - '0' : c - 'a' + 10);
                // Hex "1a" gives 1*16 + 10 = 26. Comparing with the room left after each digit
                // bounds the whole body across chunks and stops long digit runs early.
                if (size > limits_.bodyBytes - answer.body.size()) BodyTooLarge();
            }
            if (i == 0 ||
                (i < line.size() && line[i] != ';' && line[i] != ' ' && line[i] != '\t')) {
                Invalid("bad chunk size");
            }
            // The zero chunk has no data and no line end of its own, so the trailer loop must come
            // next.
            if (size == 0) break;
            Take(size, answer.body, &answer.wireBody);
            if (!Line(framing, answer.wireBody, &Reader::FramingTooLarge).empty())
                Invalid("bad chunk end");
        }
        // Trailers are read and left unused.
        while (!Line(framing, answer.wireBody, &Reader::FramingTooLarge).empty()) {
        }
    }

    const ByteSource& source_;
    const HttpAnswerLimits& limits_;
    size_t headBudget_;
    // Bytes before pos_ are consumed; those from pos_ on are read ahead and not used yet.
    Bytes buffer_;
    size_t pos_ = 0;
    std::unique_ptr<char[]> chunk_;
};

}  // namespace

std::optional<std::string> HttpAnswer::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

HttpAnswer ReadHttpAnswer(const ByteSource& source, const HttpAnswerLimits& limits) {
    return Reader(source, limits).Read();
}

}  // namespace component
