#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace component {

// Limits that keep a hostile answer from exhausting memory; past them the request fails.
inline constexpr size_t kMaxHeaderBytes = 1u << 20;
inline constexpr size_t kMaxBodyBytes = 64u << 20;

struct HttpAnswerLimits {
    size_t headBytes = kMaxHeaderBytes;  // every head line, interim answers and trailers included
    size_t bodyBytes = kMaxBodyBytes;    // the body's content, chunk framing not counted
};

// Where the answer's bytes come from: fills up to `capacity` bytes and returns their count, 0 at
// the orderly end of the stream; a transport failure is thrown.
using ByteSource = std::function<size_t(char* buffer, size_t capacity)>;

// One final answer as it arrived.
struct HttpAnswer {
    unsigned status = 0;
    std::string statusLine;  // the final answer's first line, its bytes as received, no line end
    Bytes head;              // every byte before the body, interim answers included
    std::vector<std::pair<std::string, std::string>> headers;  // the final answer's, in order
    Bytes body;  // the content; for a chunked answer without its framing
    bool chunked = false;
    Bytes wireBody;  // chunked only: the body as it arrived, framing included

    // The first header of that name (any letter case), its value without surrounding blanks.
    std::optional<std::string> Header(std::string_view name) const;
    // The body bytes exactly as they came over the wire.
    const Bytes& ReceivedBody() const { return chunked ? wireBody : body; }
};

// Reads one answer, skipping 1xx interim answers: a body by Content-Length, by chunks, or up to
// the end of the stream. Line ends may be CR LF or a bare LF, and the reason phrase may be missing
// (as curl reads them). Throws BenchError for a malformed answer, one past the limits, or a
// stream that ends early. Bytes after the answer are left unread.
HttpAnswer ReadHttpAnswer(const ByteSource& source, const HttpAnswerLimits& limits = {});

}  // namespace component
