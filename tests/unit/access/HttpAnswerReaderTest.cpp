/*
 * Feeds canned byte streams to ReadHttpAnswer through a callback and checks what comes back:
 * status, headers, body, or the text of the BenchError. The callback stands in for a connection:
 * it fills the reader's buffer from a string and returns 0 once the string is used up, which the
 * reader takes as the peer closing. ReadFrom varies how many bytes arrive per read, and ErrorOf
 * turns a refusal into a string, so both good and bad streams can sit in plain tables. No socket
 * is opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "access/HttpAnswerReader.h"
#include "platform/BenchError.h"

using component::HttpAnswer;
using component::HttpAnswerLimits;
using component::ReadHttpAnswer;

namespace {

// The stream handed over `step` bytes per read (0: all at once).
HttpAnswer ReadFrom(const std::string& stream, size_t step = 0,
                    const HttpAnswerLimits& limits = {}) {
    // Captured by reference, so the position survives from one callback to the next and each read
    // continues where the last one stopped.
    size_t at = 0;
    return ReadHttpAnswer(
        [&](char* buffer, size_t capacity) {
            // The smaller of what is left and what fits keeps the copy inside both buffers. At the
            // end of the stream this is 0, the sign of a closed connection.
            size_t n = std::min(stream.size() - at, capacity);
            if (step) n = std::min(n, step);
            std::memcpy(buffer, stream.data() + at, n);
            at += n;
            return n;
        },
        limits);
}

// Only a BenchError becomes text; an exception of another type leaves this function and fails the
// calling test. The stream is handed over with step 0, as much per read as the buffer takes.
std::string ErrorOf(const std::string& stream, const HttpAnswerLimits& limits = {}) {
    try {
        ReadFrom(stream, 0, limits);
    } catch (const BenchError& e) {
        return e.what();
    }
    // A marker that equals none of the expected messages, so a broken answer that is accepted
    // shows up as a plain mismatch in the table.
    return "(read)";
}

}  // namespace

// Framing must not depend on how the transport cuts the stream. Bytes after a complete answer
// ("EXTRA", "stray") must not end up in the body, while an answer with neither a length nor final
// chunked coding runs until the connection closes.
TEST(HttpAnswerReader, BodiesAreFramedAlikeHoweverTheBytesAreSplit) {
    struct Case {
        const char* name;
        std::string stream;
        std::string body;
        bool chunked;
    } cases[] = {
        {"length, bytes after it left unread",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabEXTRA", "ab", false},
        {"length with blanks around it, its name in any case",
         "HTTP/1.1 200\r\ncontent-LENGTH:   2 \t\r\n\r\nabEXTRA", "ab", false},
        {"repeated equal lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-length: 2\r\n\r\nab", "ab", false},
        {"to the end", "HTTP/1.0 200 OK\r\n\r\nall of it", "all of it", false},
        {"chunks, extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3;name=v\r\nabc\r\nA\r\n0123456789\r\n"
         "0\r\nX-Trailer: 1\r\n\r\nEXTRA",
         "abc0123456789", true},
        {"chunked last of the codings",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n", "z",
         true},
        {"chunked not last: to the end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n1\r\nz", "1\r\nz", false},
        {"transfer coding wins over length",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: "
         "chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         "ok", true},
        {"no content: bytes after it ignored", "HTTP/1.1 204 No Content\r\n\r\nstray", "", false},
        {"interim answers skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: 1\r\n\r\nHTTP/1.1 200 "
         "OK\r\nContent-Length: 1\r\n\r\n!",
         "!", false},
    };
    for (const auto& c : cases) {
        // Step 1 puts a read boundary between all neighbouring bytes, also inside each CRLF and
        // each chunk size; step 7 cuts at places unrelated to the line structure; step 0 does not
        // limit the reads.
        for (size_t step : {0, 1, 7}) {
            const HttpAnswer answer = ReadFrom(c.stream, step);
            EXPECT_EQ(answer.body, c.body) << c.name << ", step " << step;
            EXPECT_EQ(answer.chunked, c.chunked) << c.name;
            // The head and the body as received are the stream's own bytes, in order.
            EXPECT_EQ(answer.head + answer.ReceivedBody(),
                      c.stream.substr(0, answer.head.size() + answer.ReceivedBody().size()))
                << c.name;
            // The expected status hangs on the first letter of the case name: "no content" is the
            // one 204 here. A new case whose name starts with "n" would be expected to be a 204
            // too.
            EXPECT_EQ(answer.status, c.name[0] == 'n' ? 204u : 200u) << c.name;
        }
    }
}

// Seven lines follow the status line but five headers result: the line without a colon is dropped
// and the one starting with a tab continues X-Long. Repeated names stay separate entries, as
// Set-Cookie needs, since its values cannot be merged.
TEST(HttpAnswerReader, HeadersKeepTheirOrderAndFoldedLinesJoin) {
    const HttpAnswer answer = ReadFrom(
        "HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nno colon here\r\nX-Long: one\r\n\t two\r\n"
        "set-cookie: b=2\r\nLocation:   /next  \r\nContent-Length: 0\r\n\r\n");
    // ASSERT rather than EXPECT, because the lines below index into the vector and must not run
    // when it is shorter.
    ASSERT_EQ(answer.headers.size(), 5u);
    EXPECT_EQ(answer.headers[0], (std::pair<std::string, std::string>{"Set-Cookie", "a=1"}));
    // The line break and the blanks that open the continuation line shrink to a single blank.
    EXPECT_EQ(answer.headers[1].second, "one two");
    EXPECT_EQ(answer.headers[2].first, "set-cookie");
    EXPECT_EQ(answer.Header("LOCATION"), "/next");
    // A header that was not sent gives nullopt, which callers can tell from one sent with an empty
    // value.
    EXPECT_EQ(answer.Header("Content-Type"), std::nullopt);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 302 Found");
}

TEST(HttpAnswerReader, BrokenOrOversizedAnswersAreRefused) {
    // Small limits let short streams cross them. A case in the table must stay under the limits it
    // is not about, or it would report the wrong error.
    HttpAnswerLimits small;
    small.headBytes = 256;
    small.bodyBytes = 16;
    std::string interimFlood;
    // One interim answer is 25 bytes and fits easily; twenty make 500, past the 256 allowed. The
    // case passes only if the limit counts all the heads of one call together.
    for (int i = 0; i < 20; ++i) interimFlood += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string closed = "Connection closed before the answer was complete";
    struct Case {
        const char* name;
        std::string stream;
        std::string error;
    } cases[] = {
        {"nothing", "", closed},
        {"head cut short", "HTTP/1.1 200 OK\r\nContent-Le", closed},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc", closed},
        {"chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", closed},
        {"no status code", "HTTP/1.1 OK\r\n\r\n", "Invalid HTTP answer: malformed status line"},
        {"two-digit code", "HTTP/1.1 20 OK\r\n\r\n", "Invalid HTTP answer: malformed status line"},
        {"four-digit code", "HTTP/1.1 2000\r\n\r\n", "Invalid HTTP answer: malformed status line"},
        {"no blank", "HTTP/1.1200 OK\r\n\r\n", "Invalid HTTP answer: malformed status line"},
        {"lower case", "http/1.1 200 OK\r\n\r\n", "Invalid HTTP answer: malformed status line"},
        {"not HTTP", "SMTP 220 ready\r\n\r\n", "Invalid HTTP answer: malformed status line"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n",
         "Invalid HTTP answer: bad Content-Length"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
         "Invalid HTTP answer: bad Content-Length"},
        {"lengths disagree", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "Invalid HTTP answer: conflicting Content-Length"},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "Invalid HTTP answer: bad chunk size"},
        {"chunk longer than said",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
         "Invalid HTTP answer: bad chunk end"},
        {"interim answers past the head limit", interimFlood,
         "Invalid HTTP answer: header block larger than 256 bytes"},
        {"one endless header line", "HTTP/1.1 200 OK\r\nX: " + std::string(300, 'a'),
         "Invalid HTTP answer: header block larger than 256 bytes"},
        {"announced length past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n",
         "Invalid HTTP answer: body larger than 16 bytes"},
        {"length that overflows",
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         "Invalid HTTP answer: body larger than 16 bytes"},
        {"chunks past the limit together",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345678\r\n9\r\n",
         "Invalid HTTP answer: body larger than 16 bytes"},
        {"chunk size that overflows",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffffffff\r\n",
         "Invalid HTTP answer: body larger than 16 bytes"},
        {"to the end past the limit", "HTTP/1.0 200 OK\r\n\r\n" + std::string(17, 'x'),
         "Invalid HTTP answer: body larger than 16 bytes"},
        {"chunk framing past its limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(300, 'e') + "\r\n",
         "Invalid HTTP answer: chunk framing larger than 256 bytes"},
    };
    // The size cases fix when a refusal comes, not just that it comes. Content-Length 17 is sent
    // without a body, yet the error is the size and not the closed connection, so the check
    // precedes reading the body. In the same way chunks of 8 and 9 add up to 17, and the second is
    // refused at its size line. Numbers too large for an integer must also count as too large
    // instead of wrapping to a small value.
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.stream, small), c.error) << c.name;
}

// An exception thrown by the read callback has to reach the caller of ReadHttpAnswer. Only its
// type is checked here, not its message.
TEST(HttpAnswerReader, TransportErrorsPassThrough) {
    EXPECT_THROW(ReadHttpAnswer([](char*, size_t) -> size_t { throw BenchError(u"reset"); }),
                 BenchError);
}
