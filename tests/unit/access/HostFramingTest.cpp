// The framing between the bench and its library host: whole frames in any pieces, and clear
// errors for frames cut short or longer than the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "access/HostFraming.h"
#include "platform/Utf.h"

namespace {

using component::host::FrameError;
using component::host::PayloadReader;
using component::host::PayloadWriter;
using component::host::ReadFrame;
using component::host::WriteFrame;

// Hands out the input in pieces of at most `piece` bytes, as a pipe may.
component::host::ReadSome Source(const std::string& input, size_t piece) {
    auto at = std::make_shared<size_t>(0);
    return [input, piece, at](char* buffer, size_t size) {
        const size_t n = std::min({size, piece, input.size() - *at});
        input.copy(buffer, n, *at);
        *at += n;
        return n;
    };
}

std::string Bytes4(uint32_t n) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((n >> (8 * i)) & 0xFF);
    return b;
}

TEST(HostFramingTest, FramesAreReadWholeOrRefusedClearly) {
    struct {
        const char* what;
        std::string input;
        const char* payload;  // null: no frame
        const char* error;    // the FrameError's message, when one is expected
    } cases[] = {
        {"nothing at all", "", nullptr, nullptr},
        {"an empty frame", Bytes4(0), "", nullptr},
        {"a frame", Bytes4(3) + "abc" + "tail", "abc", nullptr},
        {"a frame at the limit", Bytes4(16) + std::string(16, 'x'), "xxxxxxxxxxxxxxxx", nullptr},
        {"cut inside the length", std::string("\x03\x00", 2), nullptr,
         "Truncated frame: the input ended inside a frame's length"},
        {"cut inside the payload", Bytes4(5) + "ab", nullptr,
         "Truncated frame: the input ended after 2 of 5 bytes"},
        {"over the limit", Bytes4(17) + std::string(17, 'x'), nullptr,
         "Oversized frame: 17 bytes, the limit is 16"},
        {"a huge length and nothing else", Bytes4(0xFFFFFFFF), nullptr,
         "Oversized frame: 4294967295 bytes, the limit is 16"},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t(1), size_t(3), size_t(4096)}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            try {
                const auto frame = ReadFrame(Source(c.input, piece), 16);
                EXPECT_EQ(c.error, nullptr);
                ASSERT_EQ(frame.has_value(), c.payload != nullptr);
                if (frame) {
                    EXPECT_EQ(*frame, c.payload);
                }
            } catch (const FrameError& e) {
                ASSERT_NE(c.error, nullptr) << e.what();
                EXPECT_STREQ(e.what(), c.error);
            }
        }
    }
}

// Within the default limit a length may claim 2 GiB; a peer that sends a few bytes after it
// costs those bytes, not the claim (a test machine without 2 GiB to spare would fail here).
TEST(HostFramingTest, ALargeLengthWithLittleBehindItIsTruncatedWithoutTakingItsSize) {
    const std::string input = Bytes4(0x7FF00000) + std::string(1000, 'x');
    try {
        ReadFrame(Source(input, 4096));
        ADD_FAILURE() << "no error";
    } catch (const FrameError& e) {
        EXPECT_STREQ(e.what(), "Truncated frame: the input ended after 1000 of 2146435072 bytes");
    }
}

TEST(HostFramingTest, AFrameOverTheLimitIsNotWrittenAtAll) {
    std::string out;
    const auto sink = [&](const char* d, size_t n) { out.append(d, n); };
    EXPECT_THROW(WriteFrame(sink, std::string(17, 'x'), 16), FrameError);
    EXPECT_TRUE(out.empty());
    // Small and large payloads (one write or two) read back the same.
    for (size_t size : {size_t(0), size_t(5), size_t(4097), size_t(70000)}) {
        out.clear();
        const std::string payload(size, 'p');
        WriteFrame(sink, payload);
        EXPECT_EQ(ReadFrame(Source(out, 1000)), payload) << size;
    }
}

TEST(HostFramingTest, PayloadFieldsReadBackAndMalformedOnesAreRefused) {
    const Text chinese = u"调用\u0000设备";  // a NUL inside a text survives
    const std::string payload =
        PayloadWriter(7).Add(TextView(chinese)).Add(true).Add(TextView()).bytes();
    PayloadReader in(payload);
    EXPECT_EQ(in.kind(), 7);
    EXPECT_EQ(in.Text16(), Text(chinese));
    EXPECT_TRUE(in.Flag());
    EXPECT_EQ(in.Text16(), Text());
    EXPECT_NO_THROW(in.End());

    struct {
        const char* what;
        std::string payload;
        const char* error;
    } broken[] = {
        {"empty", "", "Empty frame"},
        {"a length cut off", std::string("\x01\x02\x00", 3),
         "Malformed frame: a field's length is cut off"},
        {"a field past the end", "\x01" + Bytes4(9) + "ab",
         "Malformed frame: a field runs past the frame"},
        {"an odd text", "\x01" + Bytes4(3) + "abc", "Malformed frame: a text of an odd byte count"},
    };
    for (const auto& b : broken) {
        try {
            PayloadReader reader(b.payload);
            reader.Text16();
            ADD_FAILURE() << b.what << ": no error";
        } catch (const FrameError& e) {
            EXPECT_STREQ(e.what(), b.error) << b.what;
        }
    }
    const std::string extraBytes = "\x01" + Bytes4(0) + "z";  // the reader only views it
    PayloadReader extra(extraBytes);
    extra.Raw();
    EXPECT_THROW(extra.End(), FrameError);
}

}  // namespace
