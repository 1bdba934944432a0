#include <gtest/gtest.h>

#include "platform/Ansi.h"
#include "platform/Utf.h"

using platform::Ansi;
using platform::FromUtf8Lossy;
using platform::FromUtf8Strict;
using platform::ToUtf8;

TEST(Utf, RoundTripsBmpAndSupplementaryCharacters) {
    const Text text = u"a\u6d4b\u8bd5\U0001F600z";
    const Bytes utf8 = ToUtf8(text);
    EXPECT_EQ(utf8, "a\xE6\xB5\x8B\xE8\xAF\x95\xF0\x9F\x98\x80z");
    EXPECT_EQ(FromUtf8Strict(utf8), text);
}

TEST(Utf, LoneSurrogatesBecomeReplacementInUtf8) {
    struct Case {
        Text in;
        Bytes out;
    } cases[] = {
        {Text(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {Text{char16_t(0xDC00), u'a'},
         "\xEF\xBF\xBD"
         "a"},
        {Text{u'a', char16_t(0xD83D)}, "a\xEF\xBF\xBD"},  // truncated pair at the end
    };
    for (const auto& c : cases) EXPECT_EQ(ToUtf8(c.in), c.out);
}

TEST(Utf, StrictRefusesEveryIllFormedSequence) {
    const char* bad[] = {
        "\xFF",              // never a UTF-8 byte
        "\xC0\xAF",          // overlong
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xE6\xB5",          // cut short
        "a\x80"
        "b",  // stray continuation
    };
    for (const char* b : bad) {
        EXPECT_FALSE(FromUtf8Strict(b).has_value()) << "input " << testing::PrintToString(b);
    }
    EXPECT_EQ(FromUtf8Strict("\xEF\xBB\xBFx"), Text(u"\uFEFFx"));  // a BOM is kept
}

TEST(Utf, StrictSeesEveryByteWhateverItsOffset) {
    // ASCII runs are widened many bytes per step: a sequence must be read, and a broken one
    // refused, at every offset from the start of such a run.
    const Bytes tail = "0123456789abcdefghij";
    for (std::size_t len = 0; len < 40; ++len) {
        const Bytes ascii(len, 'a');
        const Text expected = Text(len, u'a') + u"\u00E9" + Text(tail.begin(), tail.end());
        EXPECT_EQ(FromUtf8Strict(ascii + "\xC3\xA9" + tail), expected) << len;
        EXPECT_FALSE(FromUtf8Strict(ascii + "\x80" + tail).has_value()) << len;
        EXPECT_FALSE(FromUtf8Strict(ascii + tail + "\xC3").has_value()) << len;
    }
}

TEST(Utf, LossyReplacesEachBrokenPieceOnce) {
    EXPECT_EQ(FromUtf8Lossy("a\xFF"
                            "b"),
              Text(u"a\uFFFDb"));
    EXPECT_EQ(FromUtf8Lossy("\xE6\xB5"
                            "b"),
              Text(u"\uFFFDb"));
    EXPECT_EQ(FromUtf8Lossy("\xE6\xB5\x8B"), Text(u"\u6d4b"));
}

class AnsiCp936 : public testing::Test {
  protected:
    void SetUp() override { Ansi::SetCodePageForTesting("CP936"); }
    void TearDown() override { Ansi::SetCodePageForTesting(""); }
};

TEST_F(AnsiCp936, ChineseIsDoubleByteAndUnmappableBecomesQuestionMark) {
    EXPECT_EQ(Ansi::Encode(u"\u6d4b\u8bd5"), "\xB2\xE2\xCA\xD4");
    EXPECT_EQ(Ansi::Encode(u"a\U0001F600b"), "a?b");
    EXPECT_EQ(Ansi::Encode(Text{u'a', char16_t(0xD800), u'b'}), "a?b");
    EXPECT_EQ(Ansi::Decode("\xB2\xE2\xCA\xD4"), Text(u"\u6d4b\u8bd5"));
    EXPECT_EQ(Ansi::Decode("x\xB2"), Text(u"x\uFFFD"));  // lead byte cut off at the end
    // Long texts with a replacement in every step: the output grows, the conversion goes on.
    Text mixed;
    Bytes encoded;
    for (int i = 0; i < 5000; ++i) {
        mixed += u"\u6d4b\U0001F600\u00E9";
        encoded += "\xB2\xE2?\xA8\xA6";
    }
    EXPECT_EQ(Ansi::Encode(mixed), encoded);
    Bytes broken;
    Text decoded;
    for (int i = 0; i < 5000; ++i) {
        broken += "\xB2\xE2\xFF";
        decoded += u"\u6d4b\uFFFD";
    }
    EXPECT_EQ(Ansi::Decode(broken), decoded);
}

TEST(Ansi, Utf8CodePageKeepsEverythingButLoneSurrogates) {
    Ansi::SetCodePageForTesting("UTF-8");
    EXPECT_EQ(Ansi::Encode(u"\u6d4b"), "\xE6\xB5\x8B");
    EXPECT_EQ(Ansi::Encode(Text{char16_t(0xDC00)}), "?");
    Ansi::SetCodePageForTesting("");
}

TEST(Ansi, UnknownCodePageIsRefused) {
    EXPECT_ANY_THROW(Ansi::SetCodePageForTesting("NO-SUCH-CODESET"));
}
