// The streaming reply decoders against the document path they replace: the same text or the same
// error on every input, and the streaming path really taken where it should be.
#include <gtest/gtest.h>

#include "message/EncryptUtil.h"
#include "message/MessageTestSupport.h"
#include "message/Reply.h"
#include "message/Reply_p.h"

using message::EncodeBase64Text;
using message::testing::Utf8;

namespace {

// Folds both ways a call can end into one comparable string. The prefixes keep them apart: a
// returned text "x" gives "= x" and a BenchError saying "x" gives "! x", so a decoder that returns
// an error's wording can't pass for one that throws it. Exceptions of other types are not caught
// here.
template <class F>
std::string Outcome(F&& call) {
    try {
        return "= " + Utf8(call());
    } catch (const BenchError& e) {
        return std::string("! ") + e.what();
    }
}

Text B64(TextView text) { return EncodeBase64Text(text); }

// A reply data object whose message is the Base64 of the given text.
Text Data(TextView message) {
    // The message is spliced in as Base64, so quotes, backslashes and line breaks in it need no
    // JSON escaping. The members after it make a decoder carry on past the message instead of
    // stopping there.
    return u"{\"result\":0,\"message\":\"" + B64(message) + u"\",\"extra\":[true,null]}";
}
Text Reply(TextView dataText) {
    // The blanks before the colon and the line break between members are legal JSON that a scanner
    // has to step over. dataText is not checked, so a broken text reaches the decoders as it is.
    return u"{\"code\":\"0\",\r\n \"data\" : \"" + B64(dataText) + u"\", \"ts\":1}";
}

// Base64 written the way some JSON writers write it: every "/" escaped.
Text EscapeSlashes(TextView text) {
    Text out;
    for (char16_t c : text) {
        // JSON reads "\/" as "/", so the member's value is unchanged, but the raw characters
        // between its quotes are no longer plain Base64: "/w==" is written as "\/w==".
        if (c == u'/') out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace

TEST(ReplyPaths, StreamingAndDocumentAgree) {
    const Text tricky =
        u"{\"q\":\"a\\\"b\\\\c\\/d\\u0001\\u00e9\\ud83d\\ude00\\ud800\",\"n\":[0,-0,2.50,1e3,"
        u"-1.25e-3,0.1,18446744073709551615,-9223372036854775808,12345678901234567890123],"
        u"\"\u4E2D\u6587\":\"\U0001F600 \u836F\",\"e\":{},\"a\":[]}";
    // A message whose "/" went through escaping: Base64 that is not clean in its JSON string.
    const Text slashy =
        u"{\"result\":1,\"message\":\"" + EscapeSlashes(B64(u"\u00FF\u00FE?\?>>")) + u"\"}";
    // Broken input still counts as streamed: the streaming path has to raise the document path's
    // error itself. The rows marked false are those whose "data" or "message" is absent from the
    // top level of its object or is there but not a string.
    struct {
        Text reply;
        bool streams;  // the streaming path decodes it itself rather than leaving it
    } cases[] = {
        // messages of every kind
        {Reply(Data(tricky)), true},
        {Reply(Data(u" \r\n\t{\"a\" : [\"x\" , 1]} \r\n")), true},
        {Reply(Data(u"{}")), true},
        {Reply(Data(u"[1,2]")), true},
        {Reply(Data(u"line1\r\nline2\r\r\n\ttab \"q\" \\ \u4E2D")), true},
        {Reply(Data(u"{\"inner\":\"" + B64(u"{\"deep\":1}") + u"\"}")), true},
        {Reply(Data(u"{\"a\":1} x")), true},
        {Reply(Data(u"")), true},
        {Reply(Data(u"\xD800 lone")), true},
        {Reply(slashy), true},
        // message members of other shapes
        {Reply(u"{\"message\":\"" + B64(u"{\"m\":1}") + u"\",\"result\":2,\"message\":\"" +
               B64(u"{\"m\":2}") + u"\"}"),
         true},
        {Reply(u"{\"mess\\u0061ge\":\"" + B64(u"{\"k\":\"v\"}") + u"\"}"), true},
        {Reply(u"{\"result\":\"ok\",\"x\":{\"message\":\"" + B64(u"{}") + u"\"}}"), false},
        {Reply(u"{\"result\":\"ok\"}"), false},
        {Reply(u"{\"result\":1.5,\"message\":12}"), false},
        {Reply(u"{\"result\":true,\"message\":null}"), false},
        {Reply(u"{\"result\":null,\"message\":{\"a\":1}}"), false},
        {Reply(u"{\"result\":{},\"message\":\"\"}"), true},
        {Reply(u"{\"result\":[1],\"message\":[]}"), false},
        // envelopes of other shapes
        {u"{\"data\":\"" + EscapeSlashes(B64(Data(u"{\"z\":\"?>?>\"}"))) + u"\"}", true},
        {u"{\"d\\u0061ta\":\"" + B64(Data(u"{}")) + u"\",\"data\":\"x\"}", true},
        {u"{\"data\":\"" + B64(Data(u"{}")) + u"\",\"data\":\"" + B64(Data(u"[]")) + u"\"}", true},
        {u"{\"outer\":{\"data\":\"" + B64(Data(u"{}")) + u"\"}}", false},
        {u"{\"data\":123}", false},
        {u"{\"data\":{}}", false},
        {u"{\"data\":\"" + B64(Data(u"{}")) + u"\"", true},
        // failures, each at its own stage
        {Reply(Data(u"{bad}")), true},
        {Reply(Data(u"{\"a\":1}}")), true},
        {Reply(Data(u"{\"a\":1e999}")), true},
        {Reply(u"{\"result\":0,\"message\":\"" + B64(u"{}") + u"\""), true},
        {Reply(u"[{\"message\":\"\"}]"), true},
        {Reply(u" \r\n"), true},
        {u"{\"data\":\"/w==\"}", true},
        {u"{\"data\":\"" + B64(u"{oops}") + u"\" oops}", true},
        {u"[]", true},
        {u"", true},
    };
    for (const auto& c : cases) {
        const std::string document =
            Outcome([&] { return message::detail::DecodeReplyDataByDocument(c.reply); });
        // An empty optional means the streaming decoder declines the reply. The marker text makes
        // that visible, so a declined reply can't be mistaken for one decoded to an empty text.
        const std::string streamed = Outcome([&] {
            std::optional<Text> out = message::detail::DecodeReplyDataStreamed(c.reply);
            return out ? *out : Text(u"<left to the document>");
        });
        // A row that must stream is held to the document's outcome, error text included. For the
        // others the marker itself is expected, so a decoder that starts taking such a reply fails
        // here even if its result is right.
        if (c.streams) {
            EXPECT_EQ(streamed, document) << Utf8(c.reply);
        } else {
            EXPECT_EQ(streamed, "= <left to the document>") << Utf8(c.reply);
        }
        // The public entry has to match the document on both kinds of row. For {"data":123} the
        // streamed call gives the marker, yet this call must still end as the document path does.
        EXPECT_EQ(Outcome([&] { return message::DecodeReplyData(c.reply); }), document)
            << Utf8(c.reply);

        // Taking out the data text has no declined outcome, so its two versions are compared
        // directly on every row.
        EXPECT_EQ(Outcome([&] { return message::detail::DecodeDataTextStreamed(c.reply); }),
                  Outcome([&] { return message::detail::DecodeDataTextByDocument(c.reply); }))
            << Utf8(c.reply);
        // The data text is the input for the summary decoders. If it can't be extracted, an empty
        // text takes its place, so the loop goes on and the summary pair is compared on empty
        // input.
        const Text dataText = [&] {
            try {
                return message::detail::DecodeDataTextByDocument(c.reply);
            } catch (const BenchError&) {
                return Text();
            }
        }();
        EXPECT_EQ(Outcome([&] { return message::detail::DecodeReplySummaryStreamed(dataText); }),
                  Outcome([&] { return message::detail::DecodeReplySummaryByDocument(dataText); }))
            << Utf8(dataText);
    }
}

// The summary reads members of every kind as the document reads them as text.
TEST(ReplyPaths, SummaryReadsEveryKindOfResult) {
    // Each entry is spliced in as raw JSON, so its spelling reaches the decoders untouched.
    // 4294967296 is one more than 32 bits hold and 18446744073709551615 is the unsigned 64-bit
    // maximum.
    const Text results[] = {u"0",
                            u"-0",
                            u"-7",
                            u"4294967296",
                            u"18446744073709551615",
                            u"2.50",
                            u"1e3",
                            u"0.1",
                            u"1.0e-7",
                            u"123456789012345678",
                            u"true",
                            u"null",
                            u"\"\\u4E2D\\/\"",
                            u"{}",
                            u"[]",
                            u"\"\""};
    for (const Text& result : results) {
        // Pairs each result with a Base64 string whose text ends in a line break, a number, an
        // object and a null, so an unusual result also meets an unusual message: 16 results by 4
        // messages.
        for (const Text& message :
             {Text(u"\"" + B64(u"m\r\n") + u"\""), Text(u"3"), Text(u"{\"x\":1}"), Text(u"null")}) {
            // "message" comes before "result", and "result" appears twice. Both decoders must
            // settle the duplicate alike: with 2.50 first and 1 second, one taking the first and
            // the other the last would give different summaries.
            const Text dataText =
                u"{\"message\":" + message + u",\"result\":" + result + u",\"result\":1}";
            EXPECT_EQ(
                Outcome([&] { return message::detail::DecodeReplySummaryStreamed(dataText); }),
                Outcome([&] { return message::detail::DecodeReplySummaryByDocument(dataText); }))
                << Utf8(dataText);
        }
    }
}
