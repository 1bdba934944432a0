// The key masking of reports and records: the key is gone wherever the bench's requests carry it,
// and a body without it stays byte for byte what was sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "access/HttpForm.h"
#include "cli/ExchangeReport.h"
#include "message/EncryptUtil.h"
#include "message/Json.h"
#include "platform/Utf.h"

namespace {

std::string Utf8(TextView text) { return platform::ToUtf8(text); }

// The init request as the exchange page nests it: config -> Base64 data -> envelope -> Base64
// payload.
Text InitPayload(const Text& key) {
    // The key goes in without escaping, so a key with quotes or backslashes has to be passed in
    // its JSON form.
    const Text config = u"{\"url\":\"http://w\",\"appkey\":\"" + key + u"\",\"type\":\"medical\"}";
    const Text envelope = u"{\"method\":\"InitParams\",\"params\":{\"data\":\"" +
                          message::EncodeBase64Text(config) + u"\",\"sign\":\"AB\"}}";
    return message::EncodeBase64Text(envelope);
}

}  // namespace

// The expected texts come from the same helper with *** in the key's place, so a key inside Base64
// must be decoded, masked and encoded again at each layer to match.
TEST(MaskKey, TheKeyIsGoneAtEveryDepthAndNothingElseChanges) {
    const Text key = u"k-secret";
    struct {
        const char* what;
        Text text;
        Text masked;
    } cases[] = {
        {"plain", u"a k-secret b k-secret", u"a *** b ***"},
        {"no key", u"id=1&payload=" + InitPayload(u"other"),
         u"id=1&payload=" + InitPayload(u"other")},
        {"Base64 twice", u"payload=" + InitPayload(key), u"payload=" + InitPayload(u"***")},
        {"Base64 beside words", u"x " + message::EncodeBase64Text(u"key k-secret!") + u" y",
         u"x " + message::EncodeBase64Text(u"key ***!") + u" y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(cli::MaskKey(c.text, key)), Utf8(c.masked)) << c.what;
    }
    // An empty key masks nothing, although an empty string can be found at every position of a
    // text.
    EXPECT_EQ(cli::MaskKey(u"no key given", u""), u"no key given");
}

// The key counts only where it stands by itself. Letters and digits next to it make it part of a
// longer word, and so do a hyphen or a dot that joins it to more: key 1 stays in k-1, 1.5 and
// 127.0.0.1. A dot that ends a sentence does not join, so "k-1." is masked while "k-1.5" is kept.
// Chinese characters on either side do not protect the key.
TEST(MaskKey, AShortKeyHidesItselfButNotTheSameLettersInOtherWords) {
    struct {
        Text key;
        Text text;
        Text masked;
    } cases[] = {
        {u"a", u"{\"appkey\":\"a\",\"data\":\"abc\"}", u"{\"appkey\":\"***\",\"data\":\"abc\"}"},
        {u"a", u"appid=app&key=a&version=1.0", u"appid=app&key=***&version=1.0"},
        {u"a", u"func=CallVantrel\r\ndllName=Vantrel\r\n",
         u"func=CallVantrel\r\ndllName=Vantrel\r\n"},
        {u"1", u"billNo=0000018477 k-1 1.5 a1 127.0.0.1",
         u"billNo=0000018477 k-1 1.5 a1 127.0.0.1"},
        {u"-", u"k-1 x - y", u"k-1 x *** y"},
        {u"中", u"测试中文 \"中\"", u"测试***文 \"***\""},
        {u"k-1", u"密钥k-1！", u"密钥***！"},
        {u"k-1", u"bad key k-1. (k-1.5)", u"bad key ***. (k-1.5)"},
        {u"a", u"payload=" + InitPayload(u"a"), u"payload=" + InitPayload(u"***")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(cli::MaskKey(c.text, c.key)), Utf8(c.masked)) << Utf8(c.text);
    }
}

TEST(MaskKey, AKeyWithQuotesOrBackslashesIsHiddenWhereJsonEscapesIt) {
    // The raw key has six characters, two of which (the quote and the backslash) get a backslash
    // in JSON, so a search for the raw form alone would miss it there.
    const Text key = u"k\"中/\\x";
    Text quoted;
    message::AppendJsonString(key, quoted);  // "k\"中/\\x" with its quotes
    const Text config = u"{\"appkey\":" + quoted + u"}";
    // The plain row holds the raw key and the others the escaped one, so both forms must be found.
    // The payload row cuts off the outer quotes because InitPayload writes its own.
    struct {
        const char* what;
        Text text;
        Text masked;
    } cases[] = {
        {"as JSON", config, u"{\"appkey\":\"***\"}"},
        {"plain", u"key=" + key + u"&v=1", u"key=***&v=1"},
        {"in Base64", u"data=" + message::EncodeBase64Text(config),
         u"data=" + message::EncodeBase64Text(u"{\"appkey\":\"***\"}")},
        {"payload", u"payload=" + InitPayload(Text(quoted.substr(1, quoted.size() - 2))),
         u"payload=" + InitPayload(u"***")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(cli::MaskKey(c.text, key)), Utf8(c.masked)) << c.what;
    }
}

TEST(MaskFormBody, MasksInsideEncodedValuesAndKeepsAnUnmaskedBodyAsSent) {
    const Text key = u"k+/=中";  // characters the form encoding escapes
    // Sent and expected bodies differ in the payload alone, so a change to any other field or to
    // the field order fails the comparison.
    const auto body = [](const Text& payload) {
        return component::EncodeFormBody(
            {u"id=7", u"func=CallVantrel", u"payload=" + payload, u"dllName=Vantrel"});
    };
    EXPECT_EQ(cli::MaskFormBody(body(InitPayload(key)), key), body(InitPayload(u"***")));
    // Escapes written in lower case by someone else stay as they came when nothing is masked.
    const Bytes foreign = "id=7&payload=ab%2bcd%2f&x";
    // The last field has no equals sign, which must survive as well.
    EXPECT_EQ(cli::MaskFormBody(foreign, key), foreign);
    EXPECT_EQ(cli::MaskFormBody(body(InitPayload(u"other")), key), body(InitPayload(u"other")));
}

TEST(RecordLine, TheKeyIsMaskedInABodyThatIsNotUtf8) {
    component::HttpExchange http;
    http.method = "POST";
    http.statusLine = "HTTP/1.0 200 OK";
    // The bytes FF and FE never occur in UTF-8, so the body cannot be decoded as text and the key
    // has to be found by its own UTF-8 bytes.
    const Bytes body = "\xFF{\"appkey\":\"k-\xE4\xB8\xAD\"}\xFE";  // the key "k-中" as UTF-8
    // The body holds 20 bytes but gives its full size as 30, like one that was kept only in part.
    http.responseBody = {body, body.size() + 10};
    const component::ExchangeEntry entry{1, http};
    const message::JsonObject line = cli::RecordLine(entry, u"k-中");
    const message::JsonObject& recorded = line.Find(u"responseBody")->AsObject();
    EXPECT_EQ(message::DecodeBase64(Utf8(recorded.ReadText(u"base64"))),
              "\xFF{\"appkey\":\"***\"}\xFE");
    // Masking shortens the 20 bytes to 18, yet the record must still say 30: the size given with
    // the response, not a count of the bytes held or written.
    EXPECT_EQ(Utf8(message::WriteCompactJson(*recorded.Find(u"fullSize"))),
              std::to_string(body.size() + 10));
}
