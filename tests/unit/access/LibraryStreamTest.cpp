// The two in-memory forms shared with a named export: the counted texts the bench passes and the
// stream object it reads back.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "access/LibraryInvoker.h"
#include "access/VantrelAbi.h"
#include "platform/Ansi.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace {

using platform::U;

std::string Show(const Text& text) { return platform::ToUtf8(text); }

TEST(LibraryStreamTest, CountedTextCarriesItsHeaderAndClosingNul) {
    // The cases cover non-ASCII text, a NUL inside the text, and 70000 characters, a length that
    // 16 bits cannot hold.
    const Text cases[] = {U("票据x"), Text(u"a\0b", 3), Text(70000, u'z')};
    for (const Text& text : cases) {
        const component::CountedText counted(text);
        const VantrelChar* p = counted.get();
        ASSERT_NE(p, nullptr);
        // Read back byte-wise at the fixed offsets before the pointer.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
        // The header takes 12 bytes: two 16-bit fields at -12 and -10, then two 32-bit ones at -8
        // and -4. Copying them out avoids reading through a pointer of the wrong type.
        uint16_t codePage, charSize;
        int32_t refCount, length;
        std::memcpy(&codePage, bytes - 12, 2);
        std::memcpy(&charSize, bytes - 10, 2);
        std::memcpy(&refCount, bytes - 8, 4);
        std::memcpy(&length, bytes - 4, 4);
        EXPECT_EQ(codePage, 1200);
        EXPECT_EQ(charSize, 2);
        EXPECT_EQ(refCount, 1);
        // The length counts UTF-16 units, not bytes, and leaves out the closing NUL: "a\0b" gives
        // 3.
        EXPECT_EQ(length, static_cast<int32_t>(text.size()));
        EXPECT_EQ(Text(p, text.size()), text);
        EXPECT_EQ(p[text.size()], u'\0');
        EXPECT_EQ(VantrelCountedHeaderOf(p)->length, length);
    }
    // An empty text is passed as a null pointer, with no header in front to read.
    EXPECT_EQ(component::CountedText(u"").get(), nullptr);
}

// A stream object as a library might hand it over, with knobs for misbehaviour.
struct FakeStream : VantrelStream {
    std::string bytes;
    uint32_t codePage = VANTREL_CODEPAGE_UTF8;
    int32_t chunk = INT32_MAX;  // most bytes one read gives
    int32_t forcedResult = 0;   // returned by every read when not 0
    bool faultOnRead = false;
    size_t position = 0;
    int destroyed = 0;
};

// The downcast holds because every stream these tests give to the functions below is a FakeStream.
FakeStream* Of(VantrelStream* s) { return static_cast<FakeStream*>(s); }

int64_t VANTREL_CALL FakeSize(VantrelStream* s) { return Of(s)->bytes.size(); }
// The knobs are tried in order: a fault comes before a forced result, and a forced result leaves
// both the buffer and the position untouched.
int32_t VANTREL_CALL FakeRead(VantrelStream* s, void* buffer, int32_t capacity) {
    FakeStream* f = Of(s);
    if (f->faultOnRead) {
        int* volatile nowhere = nullptr;
        return *nowhere;
    }
    if (f->forcedResult) return f->forcedResult;
    // The smallest of the room offered, the chunk limit and the bytes left. Six bytes with a chunk
    // of 2 are given as 2, 2, 2 and then 0, which marks the end.
    const size_t n = std::min({static_cast<size_t>(capacity), static_cast<size_t>(f->chunk),
                               f->bytes.size() - f->position});
    std::memcpy(buffer, f->bytes.data() + f->position, n);
    f->position += n;
    return static_cast<int32_t>(n);
}
uint32_t VANTREL_CALL FakeCodePage(VantrelStream* s) { return Of(s)->codePage; }
// Only counts the call; the stream itself is owned by the test's table, so nothing is freed here.
void VANTREL_CALL FakeDestroy(VantrelStream* s) { ++Of(s)->destroyed; }
// The initialisers are matched by position, so their order must follow the members of
// VantrelStreamFunctions.
constexpr VantrelStreamFunctions kFake = {&FakeSize, &FakeRead, &FakeCodePage, &FakeDestroy};

// Returning by value is fine for the function table pointer, as kFake outlives every copy of the
// stream.
FakeStream Stream(std::string bytes, uint32_t codePage, int32_t chunk = INT32_MAX) {
    FakeStream s;
    s.functions = &kFake;
    s.bytes = std::move(bytes);
    s.codePage = codePage;
    s.chunk = chunk;
    return s;
}

TEST(LibraryStreamTest, ReadsTheWholeContentInTheStreamsEncoding) {
    // Fixes the ANSI code page, so that the ANSI case does not depend on the machine's locale.
    platform::Ansi::SetCodePageForTesting("CP936");
    // Reads of one or two bytes split characters, so the pieces must be joined before decoding.
    // Three bytes of UTF-16 leave half a unit over, which is expected as U+FFFD.
    struct {
        const char* what;
        FakeStream stream;
        Text text;
    } cases[] = {
        {"UTF-8", Stream("\xE7\xA5\xA8\xE6\x8D\xAE ok", VANTREL_CODEPAGE_UTF8), U("票据 ok")},
        {"UTF-8, two bytes a read", Stream("\xE7\xA5\xA8\xE6\x8D\xAE", VANTREL_CODEPAGE_UTF8, 2),
         U("票据")},
        {"UTF-16", Stream(std::string("\x68\x79\x61\0", 4), VANTREL_CODEPAGE_UTF16), U("票a")},
        {"UTF-16, one byte a read", Stream(std::string("\x68\x79\x61\0", 4), 1200, 1), U("票a")},
        {"UTF-16 cut in a character", Stream(std::string("a\0b", 3), 1200), U("a\xEF\xBF\xBD")},
        {"ANSI code page", Stream("\xC6\xB1\xBE\xDD", VANTREL_CODEPAGE_ANSI), U("票据")},
        {"empty", Stream("", VANTREL_CODEPAGE_UTF8), Text()},
        {"larger than one read of the bench", Stream(std::string(200000, 'q'), 65001),
         Text(200000, u'q')},
    };
    for (auto& c : cases) {
        EXPECT_EQ(component::ReadStreamText(&c.stream), c.text) << c.what;
        EXPECT_EQ(c.stream.destroyed, 0) << c.what << ": reading leaves destroying to the caller";
    }
    platform::Ansi::SetCodePageForTesting("");
}

TEST(LibraryStreamTest, AMisbehavingStreamIsAnError) {
    FakeStream noTable;
    noTable.functions = nullptr;
    struct {
        const char* what;
        FakeStream stream;
        const char* message;  // the start of it
    } cases[] = {
        {"no function table", noTable, "The stream object cannot be read"},
        {"unknown encoding", Stream("x", 936), "The stream's text encoding is not supported"},
        {"read fails",
         [] {
             auto s = Stream("x", 65001);
             // Set in a lambda called on the spot, because Stream has no parameter for this knob.
             s.forcedResult = -1;
             return s;
         }(),
         "Stream read error"},
        {"read claims more than it had room for",
         [] {
             auto s = Stream("x", 65001);
             // Nothing is written to the buffer, yet 2147483647 bytes are claimed; a reader that
             // believed it would run past its own buffer.
             s.forcedResult = INT32_MAX;
             return s;
         }(),
         "Stream read error"},
        {"read faults",
         [] {
             auto s = Stream("x", 65001);
             s.faultOnRead = true;
             return s;
         }(),
         "Access violation accessing address 0x"},
    };
    for (auto& c : cases) {
        try {
            component::ReadStreamText(&c.stream);
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const BenchError& e) {
            // Catching BenchError also covers the faulting read: the processor fault has to arrive
            // as that type, with its message starting as the guard words it.
            EXPECT_TRUE(e.message().starts_with(U(c.message)))
                << c.what << ": " << Show(e.message());
        }
    }
    // A null stream has to be refused with the same error type, before its function table is
    // looked up.
    EXPECT_THROW(component::ReadStreamText(nullptr), BenchError);
}

}  // namespace
