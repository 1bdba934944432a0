/*
 * Exercises the JSON reader, the document it builds and the two compact writers, mostly through
 * tables of input text and expected result. Text goes through Parse into an object whose kinds,
 * text forms and lookups are checked, or through CompactBothWays, which compares the document
 * route with the streaming route before the caller compares the result with a literal. Failures
 * are compared as whole messages, with line and column, so their wording is part of what is fixed
 * here. The tests share no state; the larger ones probe nesting depth, huge inputs and stray
 * surrogates.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "message/Json.h"
#include "message/MessageTestSupport.h"

using message::JsonArray;
using message::JsonKind;
using message::JsonObject;
using message::JsonValue;
using message::ParseJsonObject;
using message::testing::ErrorOf;
using message::testing::Utf8;

namespace {

// ParseJsonObject returns an empty optional for blank text. Throwing here turns that into a
// reported test failure instead of a dereference of nothing.
JsonObject Parse(TextView text) {
    auto object = ParseJsonObject(text);
    if (!object) throw std::runtime_error("no object");
    // Without the move, the object inside the optional would be copied out, because dereferencing
    // a named optional gives an lvalue.
    return std::move(*object);
}

// Both writers (the document's and the streaming one behind CompactJson) must agree.
Text CompactBothWays(TextView text) {
    Text viaDocument = message::WriteCompactJson(Parse(text));
    // Dereferenced without a check because Parse has already thrown for a blank text on the line
    // before.
    Text streamed = *message::CompactJsonText(text);
    // A mismatch is recorded but does not stop the test, so the caller still compares the streamed
    // text with its literal and the log shows which writer is off.
    EXPECT_EQ(viaDocument, streamed) << Utf8(text);
    return streamed;
}

}  // namespace

// A document is an ordered list of members, not a map: four members are stored although two share
// a name. Find and ReadText return the first match, and Set changes that same one.
TEST(JsonDocument, MembersKeepOrderAndDuplicatesLookupsFindTheFirst) {
    JsonObject o = Parse(u"{\"b\":1,\"a\":2,\"b\":3,\"B\":4}");
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o.ReadText(u"b"), u"1");
    EXPECT_EQ(o.ReadText(u"B"), u"4");  // case matters
    EXPECT_EQ(o.Find(u"c"), nullptr);

    o.Set(u"b", JsonValue::String(u"x"));  // first "b" replaced in place
    o.Set(u"c", JsonValue::Bool(false));   // appended
    // The second "b" still holds 3, so Set neither removes nor updates later duplicates.
    EXPECT_EQ(message::WriteCompactJson(o), u"{\"b\":\"x\",\"a\":2,\"b\":3,\"B\":4,\"c\":false}");
}

// A number without fraction or exponent gets the first kind whose range holds it: Integer for 32
// bits, Long for signed 64 bits, ULong for unsigned 64 bits, then Float. 2147483647 is an Integer
// and 2147483648 a Long. A fraction or exponent makes it a Float even when the value is whole, as
// with 2.0. The text of a Float has at most 15 significant digits and drops trailing zeros, so
// 1.50 reads as 1.5 and 999999999999999.9 rounds up to 1e+15.
TEST(JsonDocument, NumbersKindsAndTextForms) {
    struct {
        const char16_t* number;
        JsonKind kind;
        const char16_t* text;
    } cases[] = {
        {u"0", JsonKind::Integer, u"0"},
        {u"-0", JsonKind::Integer, u"0"},
        {u"2147483647", JsonKind::Integer, u"2147483647"},
        {u"-2147483648", JsonKind::Integer, u"-2147483648"},
        {u"2147483648", JsonKind::Long, u"2147483648"},
        {u"-2147483649", JsonKind::Long, u"-2147483649"},
        {u"9223372036854775807", JsonKind::Long, u"9223372036854775807"},
        {u"-9223372036854775808", JsonKind::Long, u"-9223372036854775808"},
        {u"9223372036854775808", JsonKind::ULong, u"9223372036854775808"},
        {u"18446744073709551615", JsonKind::ULong, u"18446744073709551615"},
        {u"18446744073709551616", JsonKind::Float, u"1.84467440737096e+19"},
        {u"-9223372036854775809", JsonKind::Float, u"-9.22337203685478e+18"},
        {u"1.50", JsonKind::Float, u"1.5"},
        {u"2.0", JsonKind::Float, u"2"},
        {u"1e3", JsonKind::Float, u"1000"},
        {u"1E+2", JsonKind::Float, u"100"},
        {u"0.1", JsonKind::Float, u"0.1"},
        {u"-2.5e-3", JsonKind::Float, u"-0.0025"},
        {u"3.14159265358979323846", JsonKind::Float, u"3.14159265358979"},
        {u"1e-400", JsonKind::Float, u"0"},
        // Plain decimals that the general format writes back as they stand, and near misses.
        {u"123.45", JsonKind::Float, u"123.45"},
        {u"-0.0025", JsonKind::Float, u"-0.0025"},
        {u"99999999999999.9", JsonKind::Float, u"99999999999999.9"},
        {u"0.00001", JsonKind::Float, u"1e-05"},
        {u"0.10", JsonKind::Float, u"0.1"},
        {u"-0.0", JsonKind::Float, u"-0"},
        {u"123456789012345.6", JsonKind::Float, u"123456789012346"},
        {u"999999999999999.9", JsonKind::Float, u"1e+15"},
        {u"0.1234567890123456", JsonKind::Float, u"0.123456789012346"},
        // Short numbers in other spellings: written from their digits, as a double would be.
        {u"123.450000", JsonKind::Float, u"123.45"},
        {u"0.0001000", JsonKind::Float, u"0.0001"},
        {u"12.5e1", JsonKind::Float, u"125"},
        {u"1.5e-7", JsonKind::Float, u"1.5e-07"},
        {u"0.000123e-2", JsonKind::Float, u"1.23e-06"},
        {u"1E20", JsonKind::Float, u"1e+20"},
        {u"-1.25E+300", JsonKind::Float, u"-1.25e+300"},
        {u"100000000000000000000000", JsonKind::Float, u"1e+23"},
        {u"123456789012345e-20", JsonKind::Float, u"1.23456789012345e-06"},
        {u"1234567890123450000e-4", JsonKind::Float, u"123456789012345"},
        {u"-0e5", JsonKind::Float, u"-0"},
        {u"2.5e-310", JsonKind::Float, u"2.50000000000002e-310"},  // below the normal range
        {u"1e308", JsonKind::Float, u"1e+308"},
        {u"true", JsonKind::Bool, u"true"},
        {u"false", JsonKind::Bool, u"false"},
        {u"null", JsonKind::Null, u""},
        {u"\"s\"", JsonKind::String, u"s"},
    };
    for (const auto& c : cases) {
        // The reader accepts only an object at the top level, so each value is wrapped in a
        // member.
        JsonObject o = Parse(Text(u"{\"n\":") + c.number + u"}");
        EXPECT_EQ(o.Find(u"n")->kind(), c.kind) << Utf8(c.number);
        EXPECT_EQ(o.ReadText(u"n"), c.text) << Utf8(c.number);
        // The compact form writes numbers as they read as text.
        if (c.kind != JsonKind::String && c.kind != JsonKind::Null) {
            // Strings and null are left out because their text form is not their JSON form: a
            // string loses its quotes, and null reads as empty but is written as null.
            EXPECT_EQ(CompactBothWays(Text(u"{\"n\":") + c.number + u"}"),
                      Text(u"{\"n\":") + c.text + u"}")
                << Utf8(c.number);
        }
    }
}

TEST(JsonDocument, KindNamesAndCastMessages) {
    // The numbers are picked to reach each kind: 5000000000 is too large for 32 bits, and
    // 18446744073709551615 is the largest unsigned 64-bit value.
    JsonObject o = Parse(
        u"{\"o\":{},\"a\":[],\"s\":\"x\",\"n\":null,\"i\":1,\"l\":5000000000,"
        u"\"u\":18446744073709551615,\"f\":1.5,\"b\":true}");
    struct {
        const char16_t* member;
        // "<no error>" is what ErrorOf gives when nothing was thrown, so each row also states
        // which conversions must succeed.
        const char* asText;
        const char* asObject;
    } cases[] = {
        {u"o", "Cannot cast Object into String", "<no error>"},
        {u"a", "Cannot cast Array into String", "Cannot cast Array into Object"},
        {u"s", "<no error>", "Cannot cast String into Object"},
        {u"n", "<no error>", "Cannot cast null into Object"},
        {u"i", "<no error>", "Cannot cast Integer into Object"},
        {u"l", "<no error>", "Cannot cast Long into Object"},
        {u"u", "<no error>", "Cannot cast ULong into Object"},
        {u"f", "<no error>", "Cannot cast Float into Object"},
        {u"b", "<no error>", "Cannot cast Bool into Object"},
    };
    for (const auto& c : cases) {
        const JsonValue& v = *o.Find(c.member);
        // Only objects and arrays refuse to become text. Null converts without an error, to an
        // empty text.
        EXPECT_EQ(ErrorOf([&] { (void)v.ToText(); }), c.asText) << Utf8(c.member);
        EXPECT_EQ(ErrorOf([&] { (void)v.AsObject(); }), c.asObject) << Utf8(c.member);
    }
    // Null answers that it holds an object; a missing member does not.
    EXPECT_TRUE(o.HoldsObject(u"n"));
    // A true answer is no guarantee that AsObject works: for null it throws, as the table above
    // shows. Code that relies on HoldsObject has to deal with null separately.
    EXPECT_TRUE(o.HoldsObject(u"o"));
    EXPECT_FALSE(o.HoldsObject(u"a"));
    EXPECT_FALSE(o.HoldsObject(u"missing"));
    // A missing member reads as empty text, the same as a null one; Find is the way to tell them
    // apart.
    EXPECT_EQ(o.ReadText(u"missing"), u"");
}

// Text with nothing but codes up to U+0020 gives no value, U+0001 included. A leading "[" has its
// own message without a position, while any other wrong start is reported like a syntax error.
TEST(JsonReader, BlankArrayAndNonObjectTexts) {
    EXPECT_FALSE(ParseJsonObject(u"").has_value());
    EXPECT_FALSE(ParseJsonObject(u" \t\r\n\x01").has_value());
    EXPECT_EQ(ErrorOf([] { ParseJsonObject(u"  [1,2]"); }), "Invalid class typecast");
    EXPECT_EQ(ErrorOf([] { ParseJsonObject(u"\"x\""); }), "Expected \"{\" but found \"\"\" (1, 1)");
    EXPECT_EQ(CompactBothWays(u"\r\n  { }  \r\n"), u"{}");
}

// Lines and columns start at 1, columns count UTF-16 units, and an LF starts a new line. The
// position is normally the first character that does not fit, not the start of its token: in
// "tru}" on the second line it is the brace at column 10. The range error for 1e999 is the
// exception and points at the start of the number, column 6. At the end of the text it is one past
// the last character.
TEST(JsonReader, ErrorMessagesNameTheProblemWithLineAndColumn) {
    struct {
        const char16_t* text;
        const char* message;
    } cases[] = {
        {u"{\"a\":1,}", "Expected string but found \"}\" (1, 8)"},
        {u"{\"a\" 1}", "Expected \":\" but found \"1\" (1, 6)"},
        {u"{\"a\":1", "Unexpected end of file where \",\" or \"}\" was expected (1, 7)"},
        {u"{\n  \"a\":tru}", "Expected \"true\" but found \"}\" (2, 10)"},
        {u"{\"a\":nul", "Unexpected end of file where \"null\" was expected (1, 9)"},
        {u"{\"a\":\"x\ny\"}", "Expected closing quote but found control character U+000A (1, 8)"},
        {u"{\"a\":\"x\\\ty\"}",
         "Expected escape character but found control character U+0009 (1, 9)"},
        {u"{\"a\":\"\\q\"}", "Expected escape character but found \"q\" (1, 8)"},
        {u"{\"a\":\"\\uD8\"}", "Expected hexadecimal digit but found \"\"\" (1, 11)"},
        {u"{\"a\":\"\\u12", "Unexpected end of file where hexadecimal digit was expected (1, 11)"},
        {u"{\"a\":\"abc", "Unexpected end of file where closing quote was expected (1, 10)"},
        // After escapes that need no rewriting, the same errors at the same places.
        {u"{\"a\":\"\\n\\q\"}", "Expected escape character but found \"q\" (1, 10)"},
        {u"{\"a\":\"\\t\\u00",
         "Unexpected end of file where hexadecimal digit was expected (1, 13)"},
        {u"{\"a\":\"\\\"x", "Unexpected end of file where closing quote was expected (1, 10)"},
        {u"{\"a\":\"\\b\tx\"}", "Expected closing quote but found control character U+0009 (1, 9)"},
        {u"{\"a\":01}", "Expected \",\" or \"}\" but found \"1\" (1, 7)"},
        {u"{\"a\":-}", "Expected digit but found \"}\" (1, 7)"},
        {u"{\"a\":1.}", "Expected digit but found \"}\" (1, 8)"},
        {u"{\"a\":1e}", "Expected digit but found \"}\" (1, 8)"},
        {u"{\"a\":+1}", "Expected value but found \"+\" (1, 6)"},
        {u"{\"a\":[1 2]}", "Expected \",\" or \"]\" but found \"2\" (1, 9)"},
        {u"{\"a\":[1,]}", "Expected value but found \"]\" (1, 9)"},
        {u"{\"a\":1}\r\n x", "Expected end of text but found \"x\" (2, 2)"},
        {u"{\"a\":1}}", "Expected end of text but found \"}\" (1, 8)"},
        {u"{a:1}", "Expected string but found \"a\" (1, 2)"},
        {u"{\"a\":1e999}", "Expected number in the range of a double but found \"1e999\" (1, 6)"},
        // A character beyond U+FFFF is named whole, not by the first half of its pair.
        {u"{\"a\":\U0001F600}", "Expected value but found \"\xF0\x9F\x98\x80\" (1, 6)"},
        {u"{\"a\":\"\\\U0001F600\"}",
         "Expected escape character but found \"\xF0\x9F\x98\x80\" (1, 8)"},
        {u"{\"a\":1}\xD800", "Expected end of text but found \"\xEF\xBF\xBD\" (1, 8)"},
    };
    for (const auto& c : cases) {
        // The same table runs through both entry points, so a change to either that shifts a
        // message or position shows up here.
        EXPECT_EQ(ErrorOf([&] { ParseJsonObject(c.text); }), c.message) << Utf8(c.text);
        // The streaming compactor reads with the same reader.
        EXPECT_EQ(ErrorOf([&] { message::CompactJsonText(c.text); }), c.message) << Utf8(c.text);
    }
}

TEST(JsonReader, OnlyBlankTabLfAndCrSeparateTokens) {
    // '#' marks every place between tokens.
    const Text pattern = u"{#\"a\"#:#[#1#,#{#}#]#,#\"b\"#:#\"x\"#}";
    // Gives the pattern with each marker replaced by the fill. An empty fill yields the tightest
    // valid text.
    auto with = [&](Text fill) {
        Text out;
        for (char16_t c : pattern) out += c == u'#' ? fill : Text(1, c);
        return out;
    };
    EXPECT_EQ(CompactBothWays(with(u" \t\r\n")), u"{\"a\":[1,{}],\"b\":\"x\"}");
    // Any other code up to U+0020 between tokens is refused, wherever it stands.
    for (char16_t bad : {u'\0', u'\x01', u'\v', u'\f', u'\x1F'}) {
        // Walks the pattern, not the text, because only the pattern knows where the gaps are.
        for (size_t at = 0; at < pattern.size(); ++at) {
            if (pattern[at] != u'#') continue;
            Text text = with(u"");
            // The text has no markers, so an index in the pattern has to be reduced by the number
            // of markers before it. The second marker is at index 5 with one marker before it, so
            // the bad code goes in at index 4, just before the colon.
            const size_t place = std::count(pattern.begin(), pattern.begin() + at, u'#');
            text.insert(at - place, 1, bad);
            EXPECT_NE(ErrorOf([&] { ParseJsonObject(text); }).find("but found control character"),
                      std::string::npos)
                << int(bad) << " at " << at;
            EXPECT_NE(ErrorOf([&] { message::CompactJsonText(text); }), "")
                << int(bad) << " at " << at;
        }
    }
    // Before the first brace and after the last, everything up to U+0020 is still passed over.
    const Text framed = Text{u'\0', u'\f', u'\x01'} + u"{\"a\":1}" + Text{u'\v', u'\0'};
    // The frame is built from initializer lists because a string literal converted to Text would
    // end at its first NUL.
    EXPECT_EQ(CompactBothWays(framed), u"{\"a\":1}");
}

TEST(JsonReader, HostileInputEndsInAnErrorOrADefinedResult) {
    const Text deepArrays = u"{\"a\":" + Text(100000, u'[');
    // The object is level 1 and takes columns 1 to 5, so the bracket at column 1005 is the 1000th
    // array and would open level 1001. The reader stops there, without using the remaining
    // brackets.
    EXPECT_EQ(ErrorOf([&] { ParseJsonObject(deepArrays); }),
              "Nesting deeper than 1000 levels (1, 1005)");
    EXPECT_EQ(ErrorOf([&] { message::CompactJsonText(deepArrays); }),
              "Nesting deeper than 1000 levels (1, 1005)");

    Text deepObjects;
    for (int i = 0; i < 100000; ++i) deepObjects += u"{\"a\":";
    // Nested objects count towards the limit as well as arrays. Only the start of the message is
    // compared here.
    EXPECT_NE(ErrorOf([&] { ParseJsonObject(deepObjects); }).find("Nesting deeper"),
              std::string::npos);

    // Exactly at the limit is still read.
    const Text atLimit = u"{\"a\":" + Text(999, u'[') + Text(999, u']') + u"}";
    // One object and 999 arrays make exactly 1000 levels. Both the streaming route and the
    // document route have to accept them.
    EXPECT_EQ(*message::CompactJsonText(atLimit), atLimit);
    EXPECT_EQ(message::WriteCompactJson(Parse(atLimit)), atLimit);

    const Text manyBrackets(50 * 1024 * 1024, u'[');
    // A top-level array is refused at its first bracket, so this long input gives the cast message
    // and not the nesting one.
    EXPECT_EQ(ErrorOf([&] { ParseJsonObject(manyBrackets); }), "Invalid class typecast");

    const Text hugeNumber = u"{\"n\":" + Text(5000, u'7') + u"}";
    // The number is quoted only up to a fixed length and then cut with dots, so a huge input does
    // not produce a huge message.
    EXPECT_EQ(ErrorOf([&] { ParseJsonObject(hugeNumber); }),
              "Expected number in the range of a double but found \"777777777777777777777777...\" "
              "(1, 6)");
    const Text tinyNumber = u"{\"n\":0." + Text(5000, u'0') + u"1}";
    // A value too small for a double becomes 0 without an error, unlike one that is too large.
    EXPECT_EQ(Parse(tinyNumber).ReadText(u"n"), u"0");
    const Text longMantissa = u"{\"n\":1." + Text(5000, u'3') + u"}";
    // Excess digits are accepted and rounded away; 15 significant digits remain.
    EXPECT_EQ(Parse(longMantissa).ReadText(u"n"), u"1.33333333333333");

    // A lone or truncated surrogate stays the code unit it names; texts are UTF-16.
    EXPECT_EQ(Parse(u"{\"s\":\"\\uD800x\"}").ReadText(u"s"), Text(u"\xD800x"));
    EXPECT_EQ(Parse(u"{\"s\":\"\\uDC00\"}").ReadText(u"s"), Text(u"\xDC00"));
    // Two escapes that form a surrogate pair give the two units of a single character, the same as
    // if it had been typed directly.
    EXPECT_EQ(Parse(u"{\"s\":\"\\uD83D\\uDE00\"}").ReadText(u"s"), Text(u"\U0001F600"));
    // The lone surrogate stands in the text itself here rather than as an escape, and is also
    // passed through unchanged.
    EXPECT_EQ(Parse(Text(u"{\"s\":\"") + char16_t(0xD800) + u"\"}").ReadText(u"s"),
              Text(1, char16_t(0xD800)));
}

TEST(JsonDocument, DeepDocumentsAreWrittenAndDestroyedWithoutRecursion) {
    // Built through the API, past any reader limit: writer and destructor must not recurse.
    constexpr int kDepth = 100000;
    JsonValue innermost = JsonValue(JsonArray());
    // Builds from the inside out, each round putting the current value into a new array. The moves
    // matter: copying would duplicate the whole chain in each round.
    for (int i = 0; i < kDepth; ++i) {
        JsonArray a;
        a.Append(std::move(innermost));
        innermost = JsonValue(std::move(a));
    }
    JsonObject root;
    root.Append(u"deep", std::move(innermost));
    Text written = message::WriteCompactJson(root);
    // {"deep": and the closing brace are 9 characters, and each of the kDepth + 1 arrays adds two
    // brackets, 200011 in all. The extra array is the empty innermost one.
    EXPECT_EQ(written.size(), 9 + 2u * (kDepth + 1));
    EXPECT_EQ(written.substr(0, 11), u"{\"deep\":[[[");
    // root is destroyed here.
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCodes) {
    struct {
        const char16_t* text;
        const char16_t* compact;
    } cases[] = {
        {u"{\"s\":\"\\\"\\\\\\/\"}", u"{\"s\":\"\\\"\\\\/\"}"},
        {u"{\"s\":\"\\b\\t\\n\\f\\r\"}", u"{\"s\":\"\\b\\t\\n\\f\\r\"}"},
        {u"{\"s\":\"\\u0000\\u0001\\u001F\\u000b\\u0020\"}",
         u"{\"s\":\"\\u0000\\u0001\\u001f\\u000b \"}"},
        {u"{\"s\":\"\\u6D4B\\u8BD5 \u8FDE\u63A5 \u00e9 <>&'\"}",
         u"{\"s\":\"\u6D4B\u8BD5 \u8FDE\u63A5 \u00e9 <>&'\"}"},
        {u"{\"k\\\"ey\":[1,\"a\",{\"x\":[]},[],{}],\"t\":true,\"f\":false,\"n\":null}",
         u"{\"k\\\"ey\":[1,\"a\",{\"x\":[]},[],{}],\"t\":true,\"f\":false,\"n\":null}"},
        // Escapes already in the written form are kept as they stand, up to one that is not.
        {u"{\"s\":\"a\\\"b\\u000bc\\/d\\n\"}", u"{\"s\":\"a\\\"b\\u000bc/d\\n\"}"},
        {u"{\"s\":\"\\u0008\\u0009\\u000A\\u000C\\u000D\\u000a\"}",
         u"{\"s\":\"\\b\\t\\n\\f\\r\\n\"}"},
        {u"{\"s\":\"\\u001f\\u0010x\\u00e9\\u0100\\u0041\"}",
         u"{\"s\":\"\\u001f\\u0010x\u00e9\u0100A\"}"},
        {u"{\"k\\u001f\\\\\":\"\\\\\\n\",\"k\\/\":[\"\\r\"]}",
         u"{\"k\\u001f\\\\\":\"\\\\\\n\",\"k/\":[\"\\r\"]}"},
        {u" {\r\n \"a\" :\t[ 1 , 2.50 ,\n-3E2 ] ,\"a\" : { } } \r\n",
         u"{\"a\":[1,2.5,-300],\"a\":{}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompactBothWays(c.text), c.compact) << Utf8(c.text);
    }
    Text all;
    for (char16_t c = 0; c < 0x20; ++c) all.push_back(c);
    Text quoted;
    // Called directly so that every code below U+0020 is covered in one go. The function adds the
    // surrounding quotes itself and appends to the given text.
    message::AppendJsonString(all, quoted);
    EXPECT_EQ(quoted,
              u"\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
              u"\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
              u"\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\"");
}

TEST(JsonReader, StringsStopAtTheRightUnitWhateverTheirLength) {
    // Strings are scanned several units per step: a quote, an escape or a control character must
    // be met at every offset.
    for (std::size_t len = 0; len < 13; ++len) {
        // Each character is one UTF-16 unit, so len and at are also offsets in units.
        const Text body(len, u'\u4E2D');
        // The second member shows that the scan ended exactly at the closing quote: had it run
        // past, the rest would no longer parse.
        EXPECT_EQ(Parse(u"{\"s\":\"" + body + u"\",\"t\":1}").ReadText(u"s"), body) << len;
        for (std::size_t at = 0; at < len; ++at) {
            Text escaped = body;
            // One unit is replaced by two, so the source is one unit longer than the value it
            // stands for, and everything after the escape is shifted.
            escaped.replace(at, 1, u"\\\"");
            Text expected = body;
            expected[at] = u'"';
            EXPECT_EQ(Parse(u"{\"s\":\"" + escaped + u"\"}").ReadText(u"s"), expected)
                << len << " " << at;

            Text control = body;
            control[at] = u'\x1F';
            // {"s":" takes six columns, so the unit at offset 0 is at column 7 and one at offset 3
            // at column 10. The exact column proves that a step over several units still reports
            // the offending unit and not the start of its step.
            EXPECT_EQ(ErrorOf([&] { ParseJsonObject(u"{\"s\":\"" + control + u"\"}"); }),
                      "Expected closing quote but found control character U+001F (1, " +
                          std::to_string(7 + at) + ")")
                << len << " " << at;
        }
    }
}
