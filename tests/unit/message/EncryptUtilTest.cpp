#include <gtest/gtest.h>

#include <random>

#include "message/EncryptUtil.h"
#include "message/MessageTestSupport.h"
#include "platform/Ansi.h"
#include "platform/Clock.h"
#include "platform/Md5.h"
#include "platform/Utf.h"

using message::DecodeBase64Text;
using message::EncodeBase64Text;
using message::testing::ErrorOf;
using message::testing::Utf8;

namespace {

Text Hex(const platform::Md5Digest& d) {
    static const char16_t* digits = u"0123456789ABCDEF";
    Text out;
    for (auto b : d) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The Base64 text decoder the long way: the text's UTF-8 bytes decoded to bytes, those read as
// strict UTF-8, then every CR LF pair removed from left to right.
Text DecodeBase64TextStepByStep(TextView base64) {
    const auto text = platform::FromUtf8Strict(message::DecodeBase64(platform::ToUtf8(base64)));
    if (!text) return Text();
    Text out;
    for (std::size_t i = 0; i < text->size(); ++i) {
        if ((*text)[i] == u'\r' && i + 1 < text->size() && (*text)[i + 1] == u'\n') {
            ++i;
            continue;
        }
        out.push_back((*text)[i]);
    }
    return out;
}

Bytes FromHex(const char* hex) {
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

}  // namespace

TEST(Base64, EncodesUtf8BytesOnOneLine) {
    struct {
        const char16_t* text;
        const char16_t* base64;
    } cases[] = {
        {u"", u""},
        {u"f", u"Zg=="},
        {u"fo", u"Zm8="},
        {u"foo", u"Zm9v"},
        {u"foobar", u"Zm9vYmFy"},
        {u"\u6D4B\u8BD5\u8FDE\u63A5", u"5rWL6K+V6L+e5o6l"},  // twelve bytes, no padding
        {u"\xFF\xFE?", u"w7/Dvj8="},
        {u"\U0001F600", u"8J+YgA=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64Text(c.text), c.base64) << Utf8(c.text);
        EXPECT_EQ(DecodeBase64Text(c.base64), c.text) << Utf8(c.text);
    }
    // Line lengths where MIME encoders would break the line.
    EXPECT_EQ(EncodeBase64Text(Text(57, u'a')).size(), 76u);
    const Text longer = EncodeBase64Text(Text(58, u'a'));
    EXPECT_EQ(longer.size(), 80u);
    EXPECT_EQ(longer.find_first_of(u"\r\n \t"), Text::npos);
}

TEST(Base64, BytesRoundTripAtEveryLengthAndOffset) {
    Bytes all;
    for (int i = 0; i < 300; ++i) all.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    for (std::size_t len = 0; len <= all.size(); ++len) {
        const Bytes piece = all.substr(all.size() - len);
        const Bytes encoded = message::EncodeBase64(piece);
        ASSERT_EQ(encoded.size(), (len + 2) / 3 * 4) << len;
        ASSERT_EQ(message::DecodeBase64(encoded), piece) << len;
    }
}

TEST(Base64, DecodingSkipsForeignCharactersAndReadsPastPadding) {
    struct {
        const char16_t* base64;
        const char16_t* text;
    } cases[] = {
        {u"QQ==Qg==", u"AB"},           // two encodings one after the other
        {u"Q Q\r\n=\t=Q-g_==", u"AB"},  // white space and "-" "_" anywhere
        {u"5rWL\r\n6K+V\r\n6L+e\r\n5o6l\r\n", u"\u6D4B\u8BD5\u8FDE\u63A5"},
        {u"Zm9v\u6D4BYmFy", u"foobar"},  // non-ASCII characters are skipped
        {u"/w==", u""},                  // FF is not UTF-8
        {u"77u/YQ==", u"\uFEFFa"},       // a BOM is kept
        {u"YQ0KYg==", u"ab"},            // a CR LF b
        {u"YQpi", u"a\nb"},              // lone LF stays
        {u"YQ1i", u"a\rb"},              // lone CR stays
        {u"DQ0KCg==", u"\r\n"},          // CR CR LF LF: one pair removed
        {u"QUJD=", u"ABC"},              // stray "=" where a group begins
        {u"QQ===QQ==", u"AA"},
        {u"QUI", u"AB"},        // last group of three, as if padded
        {u"QQ", u"A"},          // last group of two
        {u"QUJDR", u"ABC"},     // single leftover ignored
        {u"Q=QQQUJD", u"ABC"},  // "=" second: the group yields nothing
        {u"QQ=x", u"A"},        // third "=": one byte, fourth ignored
        {u"==", u""},
        {u"=", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeBase64Text(c.base64), c.text) << Utf8(c.base64);
    }
}

// Long runs are decoded many characters per step: a character outside the alphabet, at any place
// in such a run, must still be skipped, for bytes and for the units of a text.
TEST(Base64, ForeignCharacterAnywhereInALongRunIsSkipped) {
    Bytes plain;  // printable ASCII, so the text decoder gives it back too
    for (int i = 0; i < 72; ++i) plain.push_back(static_cast<char>(0x20 + (i * 7 + 1) % 0x5F));
    const Bytes run = message::EncodeBase64(plain);  // 96 characters, no padding
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    for (int c = 0; c < 256; ++c) {
        if (alphabet.find(static_cast<char>(c)) != std::string::npos) continue;
        for (std::size_t at = 0; at <= run.size(); at += 5) {
            Bytes broken = run;
            broken.insert(at, 1, static_cast<char>(c));
            ASSERT_EQ(message::DecodeBase64(broken), plain) << "byte " << c << " at " << at;
        }
    }
    const Text text = platform::U(run.c_str());
    const Text expected = platform::U(plain.c_str());
    for (char16_t unit : {u'[', u':', u'{', u'@', u'`', u'*', u'\u0141', u'\u4E41', u'\uFF41'}) {
        for (std::size_t at = 0; at <= text.size(); at += 3) {
            Text broken = text;
            broken.insert(broken.begin() + static_cast<std::ptrdiff_t>(at), unit);
            ASSERT_EQ(DecodeBase64Text(broken), expected) << int(unit) << " at " << at;
        }
    }
}

// The text decoder reads the text's code units without a UTF-8 copy and looks for CR LF pairs
// several units per step: it must give what the steps give one after the other, wherever a
// sequence or a pair meets a group edge.
TEST(Base64, TextDecoderEqualsTheStepsOneAfterTheOther) {
    const char* byteCases[] = {
        "41C3A9E4B8ADF09F9880",  // A, é, 中, U+1F600
        "C080",
        "E08080",
        "EDA080",
        "F4908080",
        "F5",
        "80",
        "C2",
        "E4B8",
        "F09F98",  // not UTF-8
        "EFBFBF",
        "F48FBFBF",
        "EDBFBF",
        "EE8080",  // the edges that are
        "0D0A0D0D0A0A0D",
        "0D",
        "0DC3A9",
        "610D0A0D0A62",
        "0D0A",
        "0A0D",
        "EFBBBF41",
        "00410D00",
    };
    std::vector<Text> cases;
    for (const char* hex : byteCases) {
        const Bytes bytes = FromHex(hex);
        const Text base64 = platform::U(message::EncodeBase64(bytes).c_str());
        cases.push_back(base64);
        for (std::size_t shift = 1; shift <= 3; ++shift) {  // every position in a group
            cases.push_back(platform::U(message::EncodeBase64(Bytes(shift, 'x') + bytes).c_str()));
        }
        cases.push_back(u" " + base64 + u"\r\n");
        if (base64.size() > 2) {  // broken up by other characters and padding inside
            cases.push_back(base64.substr(0, 2) + u"\u4E2D==" + base64.substr(2));
        }
    }
    // Random texts with CR LF and non-ASCII mixed in, in Base64 with stray characters.
    std::mt19937 rng(3);
    const char16_t pieces[] = {u'a', u'{', u'\r', u'\n', u'\u00E9', u'\u4E2D', u'"', u' '};
    // Units whose low byte is an alphabet character must not pass for it.
    const char16_t foreign[] = {u'\u4E41', u'\uFF41', u'\u0141', u'\u00C1', u'\u2B2F'};
    for (int k = 0; k < 300; ++k) {
        Text text;
        // Long enough that whole runs of 32 characters occur, and break off inside them.
        const int len = static_cast<int>(rng() % (k % 2 ? 40 : 120));
        for (int i = 0; i < len; ++i) {
            if (rng() % 16 == 0) {
                text += u"\U0001F600";
            } else {
                text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            }
        }
        Text base64 = EncodeBase64Text(text);
        if (k % 3 == 0) base64.insert(rng() % (base64.size() + 1), u"\r\n");
        if (k % 5 == 0) base64.insert(rng() % (base64.size() + 1), u"=");
        if (k % 7 == 0) {
            base64.insert(base64.begin() + static_cast<std::ptrdiff_t>(rng() % (base64.size() + 1)),
                          foreign[rng() % (sizeof foreign / sizeof foreign[0])]);
        }
        cases.push_back(base64);
    }
    for (const Text& base64 : cases) {
        EXPECT_EQ(DecodeBase64Text(base64), DecodeBase64TextStepByStep(base64)) << Utf8(base64);
    }
}

TEST(UrlDecode, FormDecodingOverAnsiBytes) {
    using namespace std::literals;
    struct {
        TextView text;
        const char16_t* decoded;
    } cases[] = {
        {u"", u""},
        {u"a+b", u"a b"},
        {u"%41%62", u"Ab"},
        {u"100%%", u"100%"},
        {u"%7b%22a%22%3A1%7D", u"{\"a\":1}"},
        {u"ab\0cd%zz"sv, u"ab"},  // a zero byte ends the walk
        {u"\u4E2D+x", u"\u4E2D x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message::UrlDecodeText(c.text), c.decoded) << Utf8(c.text);
    }
    struct {
        TextView text;
        const char* message;
    } failures[] = {
        {u"ab%4", "Error decoding URL style (%XX) encoded string at position 3"},
        {u"ab%", "Error decoding URL style (%XX) encoded string at position 3"},
        {u"%G1", "Invalid URL encoded character (%G1) at position 1"},
        {u"x%4-y", "Invalid URL encoded character (%4-) at position 2"},
        // The zero byte ends the text, also for a "%" that stands just before it.
        {u"x%4\0F1"sv, "Error decoding URL style (%XX) encoded string at position 2"},
        {u"%\0A1"sv, "Error decoding URL style (%XX) encoded string at position 1"},
    };
    for (const auto& c : failures) {
        EXPECT_EQ(ErrorOf([&] { message::UrlDecodeText(c.text); }), c.message) << Utf8(c.text);
    }
}

TEST(UrlDecode, DoubleByteCodePage) {
    platform::Ansi::SetCodePageForTesting("CP936");
    // GBK D6 D0 is the character 中; positions count ANSI bytes, two for it.
    EXPECT_EQ(message::UrlDecodeText(u"%D6%D0+%d6%d0"), u"\u4E2D \u4E2D");
    EXPECT_EQ(ErrorOf([] { message::UrlDecodeText(u"\u4E2D%4"); }),
              "Error decoding URL style (%XX) encoded string at position 3");
    EXPECT_EQ(message::UrlDecodeText(u"\U0001F600"), u"?");  // not in the code page
    platform::Ansi::SetCodePageForTesting("");
}

TEST(Md5Hex, DigestsUtf8BytesInUpperCaseHex) {
    EXPECT_EQ(message::Md5Hex(u""), u"D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(message::Md5Hex(u"\u6D4B\u8BD5\u8FDE\u63A5"), u"69E74756BC4CD8B4F2C2C5DB373690A6");

    // Long texts are converted in slices; a surrogate pair across a slice edge stays whole.
    for (std::size_t pairAt : {16383u, 16384u, 32767u}) {
        Text text(40000, u'a');
        text[100] = u'\u6D4B';
        text.replace(pairAt, 2, u"\U0001F600");
        EXPECT_EQ(message::Md5Hex(text), Hex(platform::Md5(platform::ToUtf8(text)))) << pairAt;
    }
    // A lone surrogate digests as U+FFFD, as the conversion writes it.
    EXPECT_EQ(message::Md5Hex(Text(1, char16_t(0xD800))), message::Md5Hex(u"\uFFFD"));
}

TEST(MakeSign, SignStringOrderTrimmingAndRegionPair) {
    struct {
        const char16_t *region, *deptcode, *appid, *data, *noise, *key, *version;
        const char16_t* signString;
    } cases[] = {
        {u"330100", u"D01", u"app", u"ZGF0YQ==", u"7389501", u"k", u"1.0",
         u"region=330100&deptcode=D01&appid=app&data=ZGF0YQ==&noise=7389501&key=k&version=1.0"},
        {u"330100", u"   ", u"app", u"d", u"n", u"k", u"v",
         u"appid=app&data=d&noise=n&key=k&version=v"},
        {u"", u"D01", u"app", u"d", u"n", u"k", u"v", u"appid=app&data=d&noise=n&key=k&version=v"},
        {u" 330100\t", u"\r\nD01 ", u" app ", u"a+/=", u"n", u"k", u"v",
         u"region=330100&deptcode=D01&appid= app &data=a+/=&noise=n&key=k&version=v"},
        {u"", u"", u"", u"", u"", u"", u"", u"appid=&data=&noise=&key=&version="},
        {u"", u"", u"a&b=c", u"d", u"", u"\u5BC6", u"v",
         u"appid=a&b=c&data=d&noise=&key=\u5BC6&version=v"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            message::MakeSign(c.region, c.deptcode, c.appid, c.data, c.noise, c.key, c.version),
            message::Md5Hex(c.signString))
            << Utf8(c.signString);
    }
    const Text base = message::MakeSign(u"", u"", u"app", u"d", u"n", u"key", u"v");
    EXPECT_EQ(base.size(), 32u);
    EXPECT_NE(base, message::MakeSign(u"", u"", u"app", u"d", u"n", u"Key", u"v"));
    EXPECT_EQ(base, message::MakeSign(u"", u"", u"app", u"d", u"n", u"key", u"v"));
}

TEST(NewNoise, DayNumberThenMillisecondsFromOneClockReading) {
    struct {
        platform::LocalTime time;
        const char16_t* noise;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, u"6935940"},
        {{2024, 3, 5, 14, 5, 9, 31}, u"73895050709031"},
        {{1, 1, 1, 0, 0, 0, 1}, u"11"},
        {{2024, 2, 29, 23, 59, 59, 999}, u"73894586399999"},
    };
    for (const auto& c : cases) {
        int readings = 0;
        platform::SetClockForTesting([&] {
            ++readings;
            return c.time;
        });
        EXPECT_EQ(message::NewNoise(), c.noise) << Utf8(c.noise);
        EXPECT_EQ(readings, 1) << Utf8(c.noise);
    }
    platform::SetClockForTesting(nullptr);
}

TEST(NewRequestId, ThirtyTwoUpperCaseHexDigitsFreshEachTime) {
    const Text a = message::NewRequestId();
    const Text b = message::NewRequestId();
    EXPECT_NE(a, b);
    for (const Text& id : {a, b}) {
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of(u"0123456789ABCDEF"), Text::npos) << Utf8(id);
        EXPECT_EQ(id[12], u'4');  // the version digit sits where the registry form has it
    }
}
