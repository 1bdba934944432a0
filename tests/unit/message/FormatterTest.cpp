#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "message/Formatter.h"
#include "message/MessageTestSupport.h"

using message::FormatJsonText;
using message::testing::ErrorOf;
using message::testing::Utf8;

namespace {

const TextView kUnit = u"   ";

struct Line {
    int indent;
    const char16_t* text;
};

Text Lines(const std::vector<Line>& lines) {
    Text out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += u"\r\n";
        for (int k = 0; k < lines[i].indent; ++k) out += kUnit;
        out += lines[i].text;
    }
    return out;
}

}  // namespace

TEST(FormatJsonText, WorkedExamples) {
    struct {
        const char16_t* input;
        std::vector<Line> lines;
    } cases[] = {
        {u"{\"a\":1,\"b\":[true,{\"c\":\"x y\"}]}",
         {{0, u"{"},
          {1, u"\"a\": 1,"},
          {1, u"\"b\": ["},
          {0, u"true,"},
          {2, u"{"},
          {3, u"\"c\": \"x y\""},
          {2, u"}"},
          {1, u"]"},
          {0, u"}"}}},
        {u"ret={\"code\": \"0\", \"list\":[ {\"id\":1}, {\"id\":2} ], \"e\":{}}",
         {{0, u"ret={"},
          {1, u"\"code\": \"0\","},
          {1, u"\"list\": ["},
          {2, u"{"},
          {3, u"\"id\": 1"},
          {2, u"},"},
          {2, u"{"},
          {3, u"\"id\": 2"},
          {2, u"}"},
          {1, u"],"},
          {1, u"\"e\": {"},
          {0, u""},
          {1, u"}"},
          {0, u"}"}}},
        {u"[{\"a\":1}]", {{0, u"[{"}, {1, u"\"a\": 1"}, {0, u"}"}, {0, u"]"}}},
    };
    for (const auto& c : cases) {
        const Text formatted = FormatJsonText(kUnit, c.input);
        EXPECT_EQ(formatted, Lines(c.lines)) << Utf8(c.input);
        // Formatting again changes nothing.
        EXPECT_EQ(FormatJsonText(kUnit, formatted), formatted) << Utf8(c.input);
    }
}

TEST(FormatJsonText, CharacterRules) {
    struct {
        const char16_t* input;
        const char16_t* output;
    } cases[] = {
        {u"", u""},
        {u"[1, 2,\t3]\r\n", u"[1, 2,3]"},  // no brace: pairs and tabs only
        {u"a\r\nb\rc\nd", u"ab\rc\nd"},
        {u"{\"s\":\"a\tb\r\nc, d: {e}\"}", u"{\r\n   \"s\": \"abc, d: {e}\"\r\n}"},
        {u"pre fix {\"a\" : 1}", u"pre fix {\r\n   \"a\": 1\r\n}"},  // blanks kept before "{"
        {u"{\"a\":1\n}", u"{\r\n   \"a\": 1\n\r\n}"},                // lone LF copied
        {u"{\"q\":\"say \\\"}\\\" ok\"}", u"{\r\n   \"q\": \"say \\\"}\\\" ok\"\r\n}"},
        {u"{\\{ \\ x}", u"{\r\n\\{\\x\r\n}"},                           // backslash outside strings
        {u"{}}}{\"a\":1}", u"{\r\n\r\n}\r\n}\r\n}{\r\n\"a\": 1\r\n}"},  // depth below zero
        {u"{\"a\":[null,\"s\",[]]}",
         u"{\r\n   \"a\": [\r\nnull,\r\n      \"s\",\r\n      [\r\n\r\n      ]\r\n   ]\r\n}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatJsonText(kUnit, c.input), c.output) << Utf8(c.input);
    }
    EXPECT_EQ(FormatJsonText(u"\t", u"{\"a\":{\"b\":1}}"),
              u"{\r\n\t\"a\": {\r\n\t\t\"b\": 1\r\n\t}\r\n}");
}

TEST(FormatJsonText, RefusesIndentationThatWouldExhaustMemory) {
    // Nothing but opening braces: the indentation grows with the square of the length.
    const Text wideUnit(1000, u' ');
    EXPECT_NE(ErrorOf([&] { FormatJsonText(wideUnit, Text(200, u'{')); }), "<no error>");
    // A deep but reasonable text is still laid out.
    const Text nested = Text(200, u'{') + Text(200, u'}');
    const Text formatted = FormatJsonText(kUnit, nested);
    EXPECT_EQ(formatted.substr(0, 16), u"{\r\n   {\r\n      {");
    EXPECT_EQ(FormatJsonText(kUnit, formatted), formatted);

    // A long list of short records at ordinary depth: its indentation as a whole passes the
    // fixed bound, but stays a few units for each character of the text, and is laid out.
    constexpr int kRecords = 400000;
    Text list = u"{\"a\":{\"b\":{\"list\":[";
    for (int i = 0; i < kRecords; ++i)
        list += i ? u",{\"n\":1,\"s\":\"x\"}" : u"{\"n\":1,\"s\":\"x\"}";
    list += u"]}}}";
    Text laidOut;
    EXPECT_EQ(ErrorOf([&] { laidOut = FormatJsonText(kUnit, list); }), "<no error>");
    EXPECT_EQ(std::count(laidOut.begin(), laidOut.end(), u'\n'), 4 * kRecords + 7);
    EXPECT_TRUE(laidOut.ends_with(
        u"\r\n" +
        Lines({{5, u"\"s\": \"x\""}, {4, u"}"}, {3, u"]"}, {2, u"}"}, {1, u"}"}, {0, u"}"}})));
}
