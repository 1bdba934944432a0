/*
 * Pins the reply decoders to exact output texts and exact error texts. Most replies are built in
 * two Base64 layers, a message inside reply data and that data inside an envelope, and the
 * decoders take the layers off again. DecodeDataText removes the outer one and its result is what
 * DecodeReplySummary reads, while DecodeReplyData handles both in one call and writes the whole
 * reply back as compact JSON. The ret_code and ret_msg decoders take their text without an
 * envelope, and the last test covers nesting a JSON text as a member.
 */
#include <gtest/gtest.h>

#include "message/EncryptUtil.h"
#include "message/MessageTestSupport.h"
#include "message/Reply.h"

using message::EncodeBase64Text;
using message::testing::ErrorOf;
using message::testing::Utf8;

namespace {

// Spelled as UTF-8 bytes because ErrorOf returns its text in UTF-8. The same error is expected for
// blank data, data that is not UTF-8, a reply without "data" and an empty reply.
const char* const kNothingToParse =
    "\xE6\xB2\xA1\xE6\x9C\x89\xE5\x8F\xAF\xE8\xA7\xA3\xE6\x9E\x90"
    "\xE7\x9A\x84JSON\xE5\x86\x85\xE5\xAE\xB9";  // 没有可解析的JSON内容

// A reply envelope around reply data, with members before and after "data".
Text Envelope(TextView dataText) {
    // The uneven spacing and the 2.50 are there to show the rewriting: in the expected output the
    // blanks are gone and the number reads 2.5.
    return u"{ \"code\" : 0,\r\n  \"data\" : \"" + EncodeBase64Text(dataText) +
           u"\",\r\n \"tail\": [1, 2.50] }";
}

Text ReplyData(TextView result, TextView message) {
    // The result goes in as raw JSON, so a caller wanting a string must pass its quotes too. The
    // message is encoded and can hold any characters.
    return u"{\"result\":" + Text(result) + u",\"message\":\"" + EncodeBase64Text(message) + u"\"}";
}

}  // namespace

// A message that is an object text, even with blanks around it, becomes a nested object; anything
// else becomes an escaped JSON string.
TEST(DecodeReplyData, NestsTheDecodedDataAndMessage) {
    struct {
        const char16_t* message;
        const char16_t* written;  // the "message" member as written in the result
    } cases[] = {
        {u"{\"a\":1}", u"{\"a\":1}"},
        {u" \r\n {\"a\" : [\"\u4E2D\"]} \r\n", u"{\"a\":[\"\u4E2D\"]}"},
        {u"{}", u"{}"},
        {u"[1,2]", u"\"[1,2]\""},  // an array stays a string
        {u"plain \"text\"", u"\"plain \\\"text\\\"\""},
        {u"", u"\"\""},
    };
    for (const auto& c : cases) {
        const Text out = message::DecodeReplyData(Envelope(ReplyData(u"0", c.message)));
        // Comparing the whole text also checks that "code" and "tail" keep their places around the
        // replaced "data".
        EXPECT_EQ(out, Text(u"{\"code\":0,\"data\":{\"result\":0,\"message\":") + c.written +
                           u"},\"tail\":[1,2.5]}")
            << Utf8(c.message);
    }
    // A missing message reads as empty.
    EXPECT_EQ(message::DecodeReplyData(u"{\"data\":\"" + EncodeBase64Text(u"{\"result\":\"ok\"}") +
                                       u"\"}"),
              u"{\"data\":{\"result\":\"ok\",\"message\":\"\"}}");
}

TEST(DecodeReplyData, Failures) {
    // Positions in the parse errors are line and column, counted from 1 within the decoded message
    // and not within the reply: in {"a":1} } the second closing brace is the ninth character.
    struct {
        Text reply;
        std::string message;
    } cases[] = {
        {Envelope(ReplyData(u"0", u"{abc}")), "Expected string but found \"a\" (1, 2)"},
        {Envelope(u"[1]"), "Invalid class typecast"},
        {Envelope(u"  "), kNothingToParse},
        {u"{\"data\":\"/w==\"}", kNothingToParse},  // not UTF-8: decodes to nothing
        {u"{\"other\":1}", kNothingToParse},
        {u"", kNothingToParse},
        {u"{\"data\":{}}", "Cannot cast Object into String"},
        {Envelope(ReplyData(u"0", u"{\"a\":1} }")), "Expected end of text but found \"}\" (1, 9)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { message::DecodeReplyData(c.reply); }), c.message) << Utf8(c.reply);
    }
}

// The values are joined without escaping, so a result of a"b stands in the summary with its bare
// quote. That is why the summary is compared as text and not parsed. A null reads as empty and
// 2.50 as 2.5.
TEST(DecodeReplySummary, ResultAndMessageJoinedRaw) {
    struct {
        const char16_t* result;
        const char16_t* message;
        const char16_t* summary;
    } cases[] = {
        {u"0", u"done", u"{\"result\":\"0\",\"message\":\"done\"}"},
        {u"true", u"", u"{\"result\":\"true\",\"message\":\"\"}"},
        {u"null", u"x", u"{\"result\":\"\",\"message\":\"x\"}"},
        {u"2.50", u"x", u"{\"result\":\"2.5\",\"message\":\"x\"}"},
        {u"\"a\\\"b\"", u"say \"hi\"\\\n", u"{\"result\":\"a\"b\",\"message\":\"say \"hi\"\\\n\"}"},
    };
    for (const auto& c : cases) {
        // Goes through DecodeDataText first, since the summary decoder takes the data text and not
        // the envelope.
        const Text dataText = message::DecodeDataText(Envelope(ReplyData(c.result, c.message)));
        EXPECT_EQ(message::DecodeReplySummary(dataText), c.summary) << Utf8(c.result);
    }
    // Numbers, true and null can be read as text, but an object can't, so it throws instead of
    // giving an empty result.
    EXPECT_EQ(ErrorOf([] { message::DecodeReplySummary(u"{\"result\":{},\"message\":\"\"}"); }),
              "Cannot cast Object into String");
    EXPECT_EQ(ErrorOf([] { message::DecodeReplySummary(u"\r\n"); }), kNothingToParse);
}

TEST(DecodeDataText, Base64OfTheDataMember) {
    // The line break that ends the encoded data is not part of the returned text.
    EXPECT_EQ(message::DecodeDataText(Envelope(u"{\"result\":1}\r\n")), u"{\"result\":1}");
    // A missing "data" gives an empty text here, whereas DecodeReplyData throws on a reply without
    // it.
    EXPECT_EQ(message::DecodeDataText(u"{\"x\":1}"), u"");
    EXPECT_EQ(ErrorOf([] { message::DecodeDataText(u"{\"data\":[]}"); }),
              "Cannot cast Array into String");
}

// The text is URL-decoded before it is parsed, so %7B becomes a brace and "+" a blank. A message
// that is itself an object text is rewritten compactly, and a missing or null member leaves its
// side of "--" empty.
TEST(DecodeRetReply, CodeThenMessageFromUrlFormText) {
    struct {
        const char16_t* text;
        const char16_t* shown;
    } cases[] = {
        {u"%7B%22ret_code%22%3A%220%22%2C%22ret_msg%22%3A%22ok+done%22%7D", u"0--ok done"},
        {u"{\"ret_code\":1,\"ret_msg\":\"{ \\\"a\\\" : [1] }\"}", u"1--{\"a\":[1]}"},
        {u"{\"ret_code\":\"2003\"}", u"2003--"},
        {u"{\"ret_msg\":null}", u"--"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message::DecodeRetReply(c.text), c.shown) << Utf8(c.text);
    }
    // One row for each way to fail. The URL error counts characters from 1, which puts the % of
    // {"ret_code":"%zz"} at 14. The lone "+" decodes to a blank, leaving nothing to parse. An
    // object as "ret_msg" is refused here even with code 0.
    struct {
        const char16_t* text;
        const char* message;
    } failures[] = {
        {u"{\"ret_code\":0,\"ret_msg\":{\"a\":1}}", "Cannot cast Object into String"},
        {u"{\"ret_code\":0,\"ret_msg\":\"{oops}\"}", "Expected string but found \"o\" (1, 2)"},
        {u"{\"ret_code\":\"%zz\"}", "Invalid URL encoded character (%zz) at position 14"},
        {u"+", kNothingToParse},
    };
    for (const auto& c : failures) {
        EXPECT_EQ(ErrorOf([&] { message::DecodeRetReply(c.text); }), c.message) << Utf8(c.text);
    }
}

// With code 0 an object in "ret_msg" is written out as compact JSON. Strings, numbers and null are
// read as text under the codes tried here, and a missing code does no harm.
TEST(ExtractRetMsg, ObjectMessageOnlyForCodeTextZero) {
    struct {
        const char16_t* text;
        const char16_t* message;
    } cases[] = {
        {u"{\"ret_code\":1,\"ret_msg\":\"failed\"}", u"failed"},
        {u"{\"ret_code\":0,\"ret_msg\":{ \"a\" : 1 }}", u"{\"a\":1}"},
        {u"{\"ret_code\":\"0\",\"ret_msg\":\"{\\\"a\\\":1}\"}", u"{\"a\":1}"},
        {u"{\"ret_code\":\"0\",\"ret_msg\":null}", u""},
        {u"{\"ret_code\":\"0\",\"ret_msg\":12}", u"12"},
        {u"{\"ret_code\":\"00\",\"ret_msg\":\"x\"}", u"x"},
        {u"{\"ret_msg\":\"x\"}", u"x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message::ExtractRetMsg(c.text), c.message) << Utf8(c.text);
    }
    // Code 0 lets an object through but not an array. The code is compared without trimming, so "
    // 0" does not count as zero and its object is refused. A code that is an object fails even
    // though the message is a plain string.
    struct {
        const char16_t* text;
        const char* message;
    } failures[] = {
        {u"{\"ret_code\":0,\"ret_msg\":[1]}", "Cannot cast Array into String"},
        {u"{\"ret_code\":\" 0\",\"ret_msg\":{}}", "Cannot cast Object into String"},
        {u"{\"ret_code\":{},\"ret_msg\":\"x\"}", "Cannot cast Object into String"},
        {u" ", kNothingToParse},
    };
    for (const auto& c : failures) {
        EXPECT_EQ(ErrorOf([&] { message::ExtractRetMsg(c.text); }), c.message) << Utf8(c.text);
    }
}

TEST(SetNestedJsonMember, ObjectTextsNestOthersStayStrings) {
    auto object = message::ParseJsonObject(u"{\"m\":1,\"z\":2}");
    // The tab and the line break around the object text don't stop it from being nested, and "m"
    // keeps its place ahead of "z".
    message::SetNestedJsonMember(*object, u"m", u"\t{\"k\":\"v\"}\r\n");
    // An opening brace without a closing one is not taken for an object, so the text is stored as
    // a string in a new member at the end.
    message::SetNestedJsonMember(*object, u"n", u"{");
    EXPECT_EQ(message::WriteCompactJson(*object), u"{\"m\":{\"k\":\"v\"},\"z\":2,\"n\":\"{\"}");
    // The text has to be parsed before the member is touched; otherwise the failure would cost "z"
    // its old value.
    EXPECT_EQ(ErrorOf([&] { message::SetNestedJsonMember(*object, u"z", u"{bad}"); }),
              "Expected string but found \"b\" (1, 2)");
    EXPECT_EQ(object->ReadText(u"z"), u"2");  // unchanged after the failure
}
