/*
 * Builds the signed JSON request envelopes and the field lines that carry them. A request is made
 * from the inside out: the inner text becomes Base64 data, the sign is taken over that data and
 * the other fields, and the envelope then carries both, so whatever changes the data has to happen
 * before MakeSign runs. ResignRequest and WrapWithConfig start from a finished text instead and
 * work on its parsed tree. The functions share no state; blank input comes back as nullopt where
 * the result is optional, and malformed JSON surfaces as BenchError from the reader.
 */
#include "message/Envelope.h"

#include "message/EncryptUtil.h"
#include "message/Json.h"
#include "platform/BenchError.h"
#include "platform/TextTrim.h"

namespace message {

namespace {

// One pass that does not look again at what it has joined: "\r\r\n\n" loses its middle pair and
// leaves "\r\n". A lone CR or LF stays.
Text RemoveCrLfPairs(TextView text) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// A member "name":"value" with the value written as a JSON string, so that the parse gives back
// exactly the value.
void AppendMember(Text& out, TextView name, TextView value) {
    // The name goes in unescaped, so callers must pass names that need no escaping, as the
    // literals here do.
    out.push_back(u'"');
    out.append(name);
    out.append(u"\":");
    AppendJsonString(value, out);
}

}  // namespace

std::optional<Text> CompactJson(TextView text) { return CompactJsonText(text); }

Text BuildInitConfig(TextView url, TextView appkey, TextView type, TextView printPreview) {
    Text out(u"{");
    AppendMember(out, u"url", url);
    out.push_back(u',');
    AppendMember(out, u"appkey", appkey);
    out.push_back(u',');
    AppendMember(out, u"type", type);
    out.append(u",\"testValue\":\"\u6D4B\u8BD5\u8FDE\u63A5\",");
    AppendMember(out, u"printPreview", printPreview);
    out.push_back(u'}');
    return out;
}

Text BuildRequest(TextView method, bool withRegion, TextView region, TextView deptcode,
                  TextView appid, TextView data, TextView noise, TextView version, TextView sign) {
    Text out(u"{");
    out.reserve(data.size() + 256);
    AppendMember(out, u"method", method);
    out.append(u",\"params\":{");
    // region and deptcode come and go together, each bringing its own trailing comma, so appid
    // follows cleanly in both cases.
    if (withRegion) {
        AppendMember(out, u"region", region);
        out.push_back(u',');
        AppendMember(out, u"deptcode", deptcode);
        out.push_back(u',');
    }
    AppendMember(out, u"appid", appid);
    out.push_back(u',');
    AppendMember(out, u"data", data);
    out.push_back(u',');
    AppendMember(out, u"noise", noise);
    out.push_back(u',');
    AppendMember(out, u"version", version);
    out.push_back(u',');
    AppendMember(out, u"sign", sign);
    out.append(u"}}");
    return out;
}

std::optional<Text> EncodePayload(TextView text) {
    // Compacting first keeps blanks between the JSON tokens out of the payload; reader errors pass
    // through to the caller.
    std::optional<Text> compact = CompactJson(text);
    if (!compact) return std::nullopt;
    return EncodeBase64Text(*compact);
}

std::vector<Text> BuildExtendFields(TextView id, TextView func, TextView payload,
                                    std::optional<Text> dllName) {
    std::vector<Text> lines;
    lines.push_back(Text(u"id=") + Text(id));
    lines.push_back(Text(u"func=") + Text(func));
    lines.push_back(Text(u"payload=") + Text(payload));
    // A name that is given but empty still yields the line "dllName="; nullopt alone leaves the
    // line out.
    if (dllName) lines.push_back(Text(u"dllName=") + *dllName);
    return lines;
}

std::optional<Text> ResignRequest(TextView request, TextView appkey) {
    // Pairs and tabs go before the parse, even those standing raw inside strings. An escape
    // written as a backslash and a letter is two ordinary characters here and is kept.
    Text cleaned = RemoveCrLfPairs(request);
    std::erase(cleaned, u'\t');
    std::optional<JsonObject> root = ParseJsonObject(cleaned);
    if (!root) return std::nullopt;

    JsonValue* paramsValue = root->Find(u"params");
    // A missing params or data is created as an empty object, so the request "{}" is signed too,
    // with its data "{}" encoded as "e30=".
    if (!paramsValue) paramsValue = &root->Append(u"params", JsonValue(JsonObject()));
    JsonObject& params = paramsValue->AsObject();

    JsonValue* dataValue = params.Find(u"data");
    if (!dataValue) dataValue = &params.Append(u"data", JsonValue(JsonObject()));
    // data must still be an object: a request whose data is already Base64 text throws "Cannot
    // cast String into Object". The encoded text then replaces the object, so the request carries
    // the same text the sign is made from.
    const Text newData = EncodeBase64Text(WriteCompactJson(dataValue->AsObject()));
    *dataValue = JsonValue::String(newData);

    // Absent and null fields read as empty text, numbers as their digits; an object or array
    // throws.
    const Text appid = params.ReadText(u"appid");
    const Text version = params.ReadText(u"version");
    const Text noise = params.ReadText(u"noise");
    const Text sign = MakeSign(u"", u"", appid, newData, noise, appkey, version);
    // Replaces an earlier sign where it stands, or adds one at the end of params.
    params.Set(u"sign", JsonValue::String(sign));
    return WriteCompactJson(*root);
}

// The result has the form {"data":[request],"config":{"appId":"60","agency3intfc":true}}, in the
// order of the Append calls; appId is written as a string, agency3intfc as a bare true.
std::optional<Text> WrapWithConfig(TextView text) {
    if (platform::Trimmed(text).empty()) return std::nullopt;
    std::optional<JsonObject> request = ParseJsonObject(text);
    JsonArray data;
    data.Append(JsonValue(std::move(*request)));
    JsonObject config;
    config.Append(u"appId", JsonValue::String(u"60"));
    config.Append(u"agency3intfc", JsonValue::Bool(true));
    JsonObject wrapper;
    wrapper.Append(u"data", JsonValue(std::move(data)));
    wrapper.Append(u"config", JsonValue(std::move(config)));
    return WriteCompactJson(wrapper);
}

InitRequestTexts BuildInitRequest(const InitRequestInput& in) {
    InitRequestTexts out;
    const Text printPreview = in.printPreview ? u"1" : u"0";
    // Built from escaped values, so the text always holds an object.
    out.config = *CompactJson(BuildInitConfig(in.url, in.appkey, in.type, printPreview));
    out.data = EncodeBase64Text(out.config);
    out.sign =
        MakeSign(in.region, in.deptcode, in.appid, out.data, in.noise, in.appkey, in.version);
    out.request = BuildRequest(u"InitParams", in.withRegion, in.region, in.deptcode, in.appid,
                               out.data, in.noise, in.version, out.sign);
    // The envelope opens with a brace, so there is an object to compact and the optional is
    // filled. The configuration ends up encoded twice: as data inside the envelope, and again with
    // the envelope.
    out.payload = *EncodePayload(out.request);
    out.extendFields = BuildExtendFields(in.fieldId, u"CallVantrel", out.payload, Text(u"Vantrel"));
    return out;
}

MethodRequestTexts BuildMethodRequest(const MethodRequestInput& in) {
    MethodRequestTexts out;
    // The data text is not parsed, so it need not be JSON; unlike in ResignRequest its tabs are
    // kept.
    out.data = EncodeBase64Text(RemoveCrLfPairs(in.dataText));
    out.sign =
        MakeSign(in.region, in.deptcode, in.appid, out.data, in.noise, in.appkey, in.version);
    // The text starts with a brace, so CompactJson has no blank input to answer with nullopt.
    out.request = *CompactJson(BuildRequest(in.method, in.withRegion, in.region, in.deptcode,
                                            in.appid, out.data, in.noise, in.version, out.sign));
    return out;
}

Text JoinFieldLines(const std::vector<Text>& lines) {
    Text out;
    for (const Text& line : lines) {
        out.append(line);
        out.append(u"\r\n");
    }
    return out;
}

}  // namespace message
