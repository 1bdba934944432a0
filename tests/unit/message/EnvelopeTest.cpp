/*
 * Pins down, character by character, the texts that the message builders produce for a request. A
 * configuration becomes compact JSON, then Base64 data; the data goes into an MD5 sign string; the
 * sign and data go into the request, whose Base64 form is the payload line of the extend fields.
 * Expected values are literals, or are recomputed with the library's own Base64, MD5 and sign
 * helpers from the neighbouring text, so a failure points at the stage that changed. The later
 * tests take a finished request back apart to sign it again or wrap it.
 */
#include <gtest/gtest.h>

#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Json.h"
#include "message/MessageTestSupport.h"

using message::CompactJson;
using message::testing::ErrorOf;
using message::testing::Utf8;

namespace {

// BuildInitConfig adds this value by itself, it is not an input, so the expected texts below have
// to splice it in. The escapes keep it independent of the source file's encoding.
const Text kTestValue = u"\u6D4B\u8BD5\u8FDE\u63A5";

// Returns a fresh input on every call, so a test can change fields without affecting another.
// withRegion is left at its default, which the first InitRequest test relies on when it expects no
// region member. noise and fieldId differ only in their last digit, so mixing them up would fail a
// comparison.
message::InitRequestInput SampleInit() {
    message::InitRequestInput in;
    in.url = u"http://127.0.0.1:13526";
    in.appkey = u"K3y";
    in.type = u"medical";
    in.printPreview = true;
    in.region = u"330100";
    in.deptcode = u"D01";
    in.appid = u"app1";
    in.noise = u"73895050709031";
    in.version = u"1.0";
    in.fieldId = u"73895050709032";
    return in;
}

}  // namespace

// Blank text gives an empty optional, while a top-level array or broken JSON throws. Callers have
// to handle both outcomes.
TEST(CompactJson, BlankArrayAndObjectTexts) {
    EXPECT_FALSE(CompactJson(u"").has_value());
    EXPECT_FALSE(CompactJson(u" \r\n\t ").has_value());
    EXPECT_EQ(ErrorOf([] { CompactJson(u"\r\n[{\"a\":1}]"); }), "Invalid class typecast");
    // Compacting drops the blanks between tokens but keeps member order and both "b" members;
    // duplicates are not merged.
    EXPECT_EQ(CompactJson(u"{ \"b\" : 1 ,\r\n \"a\" : [ ] , \"b\" : { } }"),
              u"{\"b\":1,\"a\":[],\"b\":{}}");
    // The object fills columns 1 to 7 and the blank column 8, so the first stray character is
    // reported at column 9.
    EXPECT_EQ(ErrorOf([] { CompactJson(u"{\"a\":1} trailing"); }),
              "Expected end of text but found \"t\" (1, 9)");
}

TEST(InitConfig, FieldValuesAreCarriedExactlyAsTyped) {
    EXPECT_EQ(message::BuildInitConfig(u"u", u"k", u"medical", u"0"),
              Text(u"{\"url\":\"u\",\"appkey\":\"k\",\"type\":\"medical\",\"testValue\":\"") +
                  kTestValue + u"\",\"printPreview\":\"0\"}");
    // Values that a verbatim build would break or alter: each reaches the configuration as typed.
    struct {
        // In order: quotes that would end the string early, six characters that look like an
        // escape, a final backslash that would swallow the closing quote, a raw tab that JSON
        // forbids inside strings, and a character outside ASCII.
        const char16_t* value;
    } cases[] = {
        {u"http://h/\"quoted\""}, {u"\\u0041"}, {u"C:\\dir\\"}, {u"tab\there"}, {u"\u4E2D"}};
    for (const auto& c : cases) {
        // Compacting first proves that the configuration is valid JSON; reading url back then
        // proves that escaping and unescaping cancel out.
        const Text config = *CompactJson(message::BuildInitConfig(c.value, u"k", u"t", u"1"));
        EXPECT_EQ(message::ParseJsonObject(config)->ReadText(u"url"), c.value) << Utf8(c.value);
    }
    // The backslash is doubled in the text. Written singly, a reader would decode the value to "A"
    // instead of the six characters typed.
    EXPECT_EQ(*CompactJson(message::BuildInitConfig(u"\\u0041", u"k", u"t", u"1")),
              Text(u"{\"url\":\"\\\\u0041\",\"appkey\":\"k\",\"type\":\"t\",\"testValue\":\"") +
                  kTestValue + u"\",\"printPreview\":\"1\"}");
}

TEST(InitRequest, EveryIntermediateTextOfTheBuild) {
    const message::InitRequestInput in = SampleInit();
    const message::InitRequestTexts t = message::BuildInitRequest(in);
    EXPECT_EQ(t.config, Text(u"{\"url\":\"http://127.0.0.1:13526\",\"appkey\":\"K3y\",\"type\":"
                             u"\"medical\",\"testValue\":\"") +
                            kTestValue + u"\",\"printPreview\":\"1\"}");
    // The data is the Base64 form of the whole configuration text, so any change to the
    // configuration also changes the sign.
    EXPECT_EQ(t.data, message::EncodeBase64Text(t.config));
    // The order of the pairs is part of the contract, because MD5 depends on every character. The
    // region pair is signed here although the request below has no region member, and the key
    // takes part only in this string.
    EXPECT_EQ(t.sign, message::Md5Hex(u"region=330100&deptcode=D01&appid=app1&data=" + t.data +
                                      u"&noise=73895050709031&key=K3y&version=1.0"));
    // No region part unless asked for; the key is never a member.
    EXPECT_EQ(t.request, u"{\"method\":\"InitParams\",\"params\":{\"appid\":\"app1\",\"data\":\"" +
                             t.data +
                             u"\",\"noise\":\"73895050709031\",\"version\":\"1.0\",\"sign\":\"" +
                             t.sign + u"\"}}");
    EXPECT_EQ(t.payload, message::EncodeBase64Text(t.request));
    // The order of the lines matters to this comparison. The id comes from fieldId, not from
    // noise.
    const std::vector<Text> fields = {u"id=73895050709032", u"func=CallVantrel",
                                      u"payload=" + t.payload, u"dllName=Vantrel"};
    EXPECT_EQ(t.extendFields, fields);
}

// withRegion alone decides whether the envelope has the region members. Whether the sign string
// has the pair depends on the values: in the last row a blank deptcode drops both parts from the
// sign, though both members are still in the envelope.
TEST(InitRequest, RegionPartAndSignAreDecidedSeparately) {
    struct {
        bool withRegion;
        const char16_t *region, *deptcode;
        bool membersPresent;
        // Start of the expected sign string, up to and including "appid="; the rest is the same
        // for all rows and is appended in the check below.
        const char16_t* signPrefix;
    } cases[] = {
        {true, u"", u"", true, u"appid="},  // empty members, no pair
        {false, u" 330100 ", u"D01", false, u"region=330100&deptcode=D01&appid="},
        {true, u" 330100 ", u"D01", true, u"region=330100&deptcode=D01&appid="},
        {true, u"330100", u"  ", true, u"appid="},
    };
    for (const auto& c : cases) {
        message::InitRequestInput in = SampleInit();
        in.withRegion = c.withRegion;
        in.region = c.region;
        in.deptcode = c.deptcode;
        const message::InitRequestTexts t = message::BuildInitRequest(in);
        // params refers into this parsed object, so it has to stay in a named variable for the
        // rest of the loop body.
        auto request = message::ParseJsonObject(t.request);
        const message::JsonObject& params = request->Find(u"params")->AsObject();
        EXPECT_EQ(params.Find(u"region") != nullptr, c.membersPresent) << Utf8(c.region);
        if (c.membersPresent) {
            // The envelope carries the region as typed; the sign string carries it trimmed.
            EXPECT_EQ(params[0].first, u"region");
            EXPECT_EQ(params.ReadText(u"region"), c.region);
            // Even the deptcode of two blanks arrives unchanged in the envelope.
            EXPECT_EQ(params.ReadText(u"deptcode"), c.deptcode);
        }
        EXPECT_EQ(t.sign, message::Md5Hex(Text(c.signPrefix) + u"app1&data=" + t.data +
                                          u"&noise=73895050709031&key=K3y&version=1.0"))
            << Utf8(c.region);
    }
}

TEST(InitRequest, QuoteAndBackslashInAFieldAreSignedAsTyped) {
    message::InitRequestInput in = SampleInit();
    in.appid = u"a\"b";
    in.noise = u"\\u0041";
    const message::InitRequestTexts t = message::BuildInitRequest(in);
    auto request = message::ParseJsonObject(t.request);
    const message::JsonObject& params = request->Find(u"params")->AsObject();
    EXPECT_EQ(params.ReadText(u"appid"), u"a\"b");
    EXPECT_EQ(params.ReadText(u"noise"), u"\\u0041");
    // The sign is made from the raw field values, not from their escaped JSON spelling. A receiver
    // that parses the request and signs what it read gets the same result.
    EXPECT_EQ(t.sign, message::MakeSign(in.region, in.deptcode, u"a\"b", t.data, u"\\u0041",
                                        in.appkey, in.version));
    // Compacting the finished request must leave the text that was encoded, so the escapes survive
    // that pass.
    EXPECT_EQ(message::DecodeBase64Text(t.payload), *CompactJson(t.request));
}

// Only CR LF pairs go; a lone CR, tabs and blanks stay. The pair inside the string "x\r\ny" is
// removed too, giving "xy", because the text is treated as plain characters and not as JSON.
TEST(MethodRequest, DataTextIsEncodedUnparsedWithoutItsCrLfPairs) {
    message::MethodRequestInput in;
    in.method = u"printElectBill";
    in.appid = u"app1";
    in.dataText = u"{\"a\": \"x\r\ny\",\r\n \"b\":\t1}\r";
    in.noise = u"n1";
    in.appkey = u"K";
    in.version = u"2";
    in.region = u"330100";
    in.deptcode = u"D01";
    const message::MethodRequestTexts t = message::BuildMethodRequest(in);
    EXPECT_EQ(message::DecodeBase64Text(t.data), u"{\"a\": \"xy\", \"b\":\t1}\r");
    EXPECT_EQ(t.sign, message::Md5Hex(u"region=330100&deptcode=D01&appid=app1&data=" + t.data +
                                      u"&noise=n1&key=K&version=2"));
    EXPECT_EQ(t.request,
              u"{\"method\":\"printElectBill\",\"params\":{\"appid\":\"app1\",\"data\":\"" +
                  t.data + u"\",\"noise\":\"n1\",\"version\":\"2\",\"sign\":\"" + t.sign + u"\"}}");

    // The second build reuses the input with text that no JSON parser would accept; it succeeds
    // because dataText is only encoded. The region members now come first in params.
    in.withRegion = true;
    in.dataText = u"not json at all";
    const message::MethodRequestTexts r = message::BuildMethodRequest(in);
    EXPECT_TRUE(r.request.starts_with(
        u"{\"method\":\"printElectBill\",\"params\":{\"region\":\"330100\",\"deptcode\":\"D01\","))
        << Utf8(r.request);
}

// Combines CompactJson with the Base64 step, and passes on its two other outcomes: no value for
// blank text and an exception for an array.
TEST(Payload, CompactFormInBase64OrNothing) {
    EXPECT_EQ(message::EncodePayload(u" { \"a\" : 1 } "), message::EncodeBase64Text(u"{\"a\":1}"));
    EXPECT_FALSE(message::EncodePayload(u"\r\n").has_value());
    EXPECT_EQ(ErrorOf([] { message::EncodePayload(u"[]"); }), "Invalid class typecast");
}

// The dllName line appears only when the last argument holds a value. Joining ends each line with
// CR LF, the last one included, and no lines give an empty text.
TEST(ExtendFields, ThreeOrFourLinesJoinedWithCrLf) {
    const auto four = message::BuildExtendFields(u"1", u"CallVantrel", u"UA==", Text(u"Vantrel"));
    EXPECT_EQ(message::JoinFieldLines(four),
              u"id=1\r\nfunc=CallVantrel\r\npayload=UA==\r\ndllName=Vantrel\r\n");
    // The "=" inside the payload is not escaped, so only the first "=" of a line separates name
    // from value.
    const auto three = message::BuildExtendFields(u"ID", u"m", u"p=", std::nullopt);
    EXPECT_EQ(three, (std::vector<Text>{u"id=ID", u"func=m", u"payload=p="}));
    EXPECT_EQ(message::JoinFieldLines({}), u"");
}

// Existing data and sign members are replaced where they stand, and missing ones are appended,
// data before sign; a missing params is created. Absent data counts as an empty object. Scalars
// are signed in their text form: 12 as "12", 1.50 as "1.5", true as "true", null as empty.
TEST(ResignRequest, ReencodesDataAndSignsWithTheGivenKey) {
    struct {
        const char16_t* request;
        const char16_t* dataText;  // what the new Base64 data decodes to
        const char16_t* appid;     // as read for the sign
        const char16_t* noise;
        const char16_t* version;
        const char16_t* layout;  // member names of params, in order
    } cases[] = {
        {u"{\"method\":\"m\",\"params\":{\"appid\":\"a\",\"data\":{\"x\":2.0},\"noise\":\"n\","
         u"\"version\":\"v\",\"sign\":\"OLD\"}}",
         u"{\"x\":2}", u"a", u"n", u"v", u"appid,data,noise,version,sign"},
        {u"{\"params\":{\"sign\":\"OLD\",\"appid\":12,\"version\":1.50,\"noise\":null}}", u"{}",
         u"12", u"", u"1.5", u"sign,appid,version,noise,data"},
        {u"{\"method\":\"m\"}", u"{}", u"", u"", u"", u"data,sign"},
        {u"{\"params\":{\"region\":\" r "
         u"\",\"deptcode\":\"d\",\"appid\":true,\"data\":{\"s\":\"t\\tu\"}}}",
         u"{\"s\":\"t\\tu\"}", u"true", u"", u"", u"region,deptcode,appid,data,sign"},
        // CR LF pairs and tabs are removed before the parse, inside strings too.
        {u"{\r\n\t\"params\":{\"appid\":\"x\r\ny\",\"data\":{\"k\":\"a\tb\"}}}", u"{\"k\":\"ab\"}",
         u"xy", u"", u"", u"appid,data,sign"},
    };
    for (const auto& c : cases) {
        const std::optional<Text> out = message::ResignRequest(c.request, u"KEY");
        // Stops the test here on failure, because the value is dereferenced next.
        ASSERT_TRUE(out.has_value()) << Utf8(c.request);
        auto root = message::ParseJsonObject(*out);
        const message::JsonObject& params = root->Find(u"params")->AsObject();
        Text layout;
        for (const auto& m : params) layout += (layout.empty() ? u"" : u",") + m.first;
        EXPECT_EQ(layout, c.layout) << Utf8(c.request);
        const Text data = params.ReadText(u"data");
        EXPECT_EQ(message::DecodeBase64Text(data), c.dataText) << Utf8(c.request);
        // Region and deptcode are passed as empty even for the row whose request has both:
        // re-signing leaves them out of the sign string. The data signed is the new Base64 text.
        EXPECT_EQ(params.ReadText(u"sign"),
                  message::MakeSign(u"", u"", c.appid, data, c.noise, u"KEY", c.version))
            << Utf8(c.request);
    }
    EXPECT_EQ(message::DecodeBase64Text(
                  message::ParseJsonObject(*message::ResignRequest(u"{\"params\":{}}", u"K"))
                      ->Find(u"params")
                      ->AsObject()
                      .ReadText(u"data")),
              u"{}");
    // Compares with the literal Base64 of "{}", so this check does not depend on the decoder used
    // above.
    EXPECT_EQ(message::ParseJsonObject(*message::ResignRequest(u"{\"params\":{}}", u"K"))
                  ->Find(u"params")
                  ->AsObject()
                  .ReadText(u"data"),
              u"e30=");
}

// Absent and null differ here: a request without data or params is accepted, but an explicit null
// for either is refused. Data that is already Base64 text is refused as well, so the output of
// ResignRequest cannot be fed to it again.
TEST(ResignRequest, TypeErrorsAndNoObject) {
    struct {
        const char16_t* request;
        const char* message;
    } cases[] = {
        {u"{\"params\":{\"data\":\"ZGF0YQ==\"}}", "Cannot cast String into Object"},
        {u"{\"params\":{\"data\":null}}", "Cannot cast null into Object"},
        {u"{\"params\":[]}", "Cannot cast Array into Object"},
        {u"{\"params\":null}", "Cannot cast null into Object"},
        {u"{\"params\":{\"data\":{},\"appid\":{}}}", "Cannot cast Object into String"},
        {u"{\"params\":{\"data\":{},\"noise\":[1]}}", "Cannot cast Array into String"},
        {u"[{}]", "Invalid class typecast"},
        {u"{\"params\":", "Unexpected end of file where value was expected (1, 11)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { message::ResignRequest(c.request, u"K"); }), c.message)
            << Utf8(c.request);
    }
    // After the CR LF pair and the tab are removed nothing is left, which gives no value rather
    // than an error.
    EXPECT_FALSE(message::ResignRequest(u"\r\n\t", u"K").has_value());
}

// The request is parsed and written again on its way into the array, so its blanks disappear and
// 2.0 becomes 2. Blank, array and malformed inputs end as they do in CompactJson.
TEST(WrapWithConfig, RequestInsideDataArrayThenFixedConfig) {
    EXPECT_EQ(
        message::WrapWithConfig(u" {\"method\": \"m\", \"params\": {\"a\": [1, 2.0]}}\r\n"),
        u"{\"data\":[{\"method\":\"m\",\"params\":{\"a\":[1,2]}}],\"config\":{\"appId\":\"60\","
        u"\"agency3intfc\":true}}");
    EXPECT_FALSE(message::WrapWithConfig(u" \r\n").has_value());
    EXPECT_EQ(ErrorOf([] { message::WrapWithConfig(u"[1]"); }), "Invalid class typecast");
    EXPECT_EQ(ErrorOf([] { message::WrapWithConfig(u"{\"a\"}"); }),
              "Expected \":\" but found \"}\" (1, 5)");
}
