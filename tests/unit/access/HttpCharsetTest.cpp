/*
 * Checks how a body's bytes become text: CharsetOf takes the charset name out of a Content-Type
 * value, and DecodeBody uses the header to choose a decoding. A missing or unknown charset falls
 * back to latin1, where each byte is one character, so decoding never fails outright.
 */
#include <gtest/gtest.h>

#include "access/HttpCharset.h"

using component::CharsetOf;
using component::DecodeBody;

TEST(HttpCharset, FindsTheCharsetParameter) {
    struct Case {
        const char* contentType;
        const char* charset;
    } cases[] = {
        {"text/plain; charset=utf-8", "utf-8"},
        {"text/plain;CHARSET=\"GB2312\"", "gb2312"},
        {"text/html; q=1; charset = latin1 ", "latin1"},
        {"text/plain", ""},
        {"application/json; xcharset=utf-8", ""},
    };
    // Names come back in lower case without quotes or blanks. The parameter name must match as a
    // whole, so "xcharset" gives the empty string, just like no parameter.
    for (const auto& c : cases) EXPECT_EQ(CharsetOf(c.contentType), c.charset) << c.contentType;
}

TEST(HttpCharset, DecodesByTheNamedCharset) {
    struct Case {
        const char* name;
        std::optional<std::string> contentType;
        std::string body;
        Text text;
    } cases[] = {
        {"no content type: one character per byte", std::nullopt, "a\xE9", u"a\u00E9"},
        {"text without charset is latin1", "text/plain", "\xE6\xB5\x8B", u"\u00E6\u00B5\u008B"},
        {"utf-8", "text/plain; charset=UTF-8", "\xE6\xB5\x8B\xFF", u"\u6D4B\uFFFD"},
        {"latin1", "text/plain; charset=ISO-8859-1", "\xE9", u"\u00E9"},
        {"us-ascii", "text/plain; charset=us-ascii", "a\xE9", u"a\uFFFD"},
        {"gbk", "text/plain; charset=gbk", "\xB2\xE2\xCA\xD4", u"\u6D4B\u8BD5"},
        {"gb2312", "text/plain; charset=gb2312", "\xB2\xE2", u"\u6D4B"},
        {"cp936 with a cut-short pair", "text/plain; charset=cp936", "a\xB2", u"a\uFFFD"},
        {"unknown charset is latin1", "text/plain; charset=x-nonesuch", "\xE9", u"\u00E9"},
        {"an iconv option is no charset", "text/plain; charset=utf-8//ignore", "\xE9", u"\u00E9"},
    };
    // The same three bytes E6 B5 8B give three characters as latin1 but one as utf-8. Bytes
    // invalid in the named charset, or a pair cut short, become U+FFFD and the text before them is
    // kept.
    for (const auto& c : cases) EXPECT_EQ(DecodeBody(c.body, c.contentType), c.text) << c.name;
}
