#include "message/Reply.h"

#include "message/EncryptUtil.h"
#include "message/Json.h"
#include "platform/BenchError.h"
#include "platform/TextTrim.h"
#include "platform/Utf.h"

namespace message {

namespace {

// A text that must hold an object but is blank has nothing to decode.
JsonObject ParseRequired(TextView text) {
    std::optional<JsonObject> object = ParseJsonObject(text);
    if (!object) throw BenchError(platform::U("没有可解析的JSON内容"));
    return std::move(*object);
}

}  // namespace

bool LooksLikeJsonObject(TextView text) {
    const Text trimmed = platform::Trim(text);
    return trimmed.size() >= 2 && trimmed.front() == u'{' && trimmed.back() == u'}';
}

void SetNestedJsonMember(JsonObject& object, TextView name, TextView text) {
    if (LooksLikeJsonObject(text)) {
        // Starts with "{", so the parse gives an object or fails.
        object.Set(name, JsonValue(std::move(*ParseJsonObject(text))));
    } else {
        object.Set(name, JsonValue::String(Text(text)));
    }
}

Text DecodeDataText(TextView reply) {
    return DecodeBase64Text(ParseRequired(reply).ReadText(u"data"));
}

Text DecodeReplyData(TextView reply) {
    // The envelope is parsed once and serves both as the source of "data" and as the result.
    JsonObject envelope = ParseRequired(reply);
    JsonObject data = ParseRequired(DecodeBase64Text(envelope.ReadText(u"data")));
    const Text message = DecodeBase64Text(data.ReadText(u"message"));
    SetNestedJsonMember(data, u"message", message);
    envelope.Set(u"data", JsonValue(std::move(data)));
    return WriteCompactJson(envelope);
}

Text DecodeReplySummary(TextView dataText) {
    JsonObject data = ParseRequired(dataText);
    const Text result = data.ReadText(u"result");
    const Text message = DecodeBase64Text(data.ReadText(u"message"));
    // For display only: the values go in raw, as they are.
    Text out(u"{\"result\":\"");
    out.append(result);
    out.append(u"\",\"message\":\"");
    out.append(message);
    out.append(u"\"}");
    return out;
}

Text DecodeRetReply(TextView text) {
    JsonObject reply = ParseRequired(UrlDecodeText(text));
    const Text code = reply.ReadText(u"ret_code");
    const Text message = reply.ReadText(u"ret_msg");
    SetNestedJsonMember(reply, u"ret_msg", message);
    const JsonValue* nested = reply.Find(u"ret_msg");
    Text out = code + u"--";
    if (nested->kind() == JsonKind::Object) {
        out.append(WriteCompactJson(nested->AsObject()));
    } else {
        out.append(message);
    }
    return out;
}

Text ExtractRetMsg(TextView text) {
    JsonObject reply = ParseRequired(text);
    if (reply.ReadText(u"ret_code") == u"0" && reply.HoldsObject(u"ret_msg")) {
        const JsonValue* message = reply.Find(u"ret_msg");
        // Null answers that it holds an object, but has none to write.
        if (message->IsNull()) return Text();
        return WriteCompactJson(message->AsObject());
    }
    return reply.ReadText(u"ret_msg");
}

}  // namespace message
