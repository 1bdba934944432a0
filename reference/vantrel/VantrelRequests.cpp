#include "VantrelRequests.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "message/EncryptUtil.h"
#include "message/Json.h"
#include "platform/BenchError.h"
#include "platform/DataProtection.h"
#include "platform/FileSystem.h"
#include "platform/TextTrim.h"
#include "platform/Utf.h"

namespace vantrel {
namespace {

using message::JsonObject;
using message::JsonValue;

// The application key of this loaded instance; the component service may call from several
// connections at once.
std::mutex g_mutex;
std::optional<Text> g_appKey;

// A host that loads and releases the library for every call (the bench's own industry library
// page) would lose the key with each release. When the host names a state file in
// QMBENCH_VANTREL_STATE, the key is kept there too, protected under the user's key, as an
// installed component keeps its configuration.
const char* StateFile() {
    const char* path = std::getenv("QMBENCH_VANTREL_STATE");
    return path && *path ? path : nullptr;
}

void SaveKey(const Text& key) {
    const char* path = StateFile();
    if (!path) return;
    try {
        platform::ReplaceFileAtomically(platform::FromUtf8Lossy(path),
                                        platform::ProtectData(platform::ToUtf8(key)));
    } catch (const std::exception&) {
        // The key still holds for this instance; only its survival is lost.
    }
}

std::optional<Text> LoadSavedKey() {
    const char* path = StateFile();
    if (!path) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const Bytes blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<Bytes> plain = platform::UnprotectData(blob);
    if (!plain) return std::nullopt;
    std::optional<Text> key = platform::FromUtf8Strict(*plain);
    if (!key || key->empty()) return std::nullopt;
    return key;
}

// A refusal carrying its reason to the reply.
struct Refusal {
    Text reason;
};

// Decoded text as a nested object when it holds one, else as a string.
JsonValue EchoOf(const Text& text) {
    const TextView trimmed = platform::Trimmed(text);
    if (trimmed.size() >= 2 && trimmed.front() == u'{' && trimmed.back() == u'}') {
        try {
            if (auto object = message::ParseJsonObject(text)) return JsonValue(std::move(*object));
        } catch (const BenchError&) {
        }
    }
    return JsonValue::String(text);
}

Text Envelope(bool ok, TextView method, TextView msg, JsonValue echo) {
    JsonObject body;
    body.Append(u"code", JsonValue::String(ok ? u"0" : u"1"));
    body.Append(u"msg", JsonValue::String(Text(msg)));
    body.Append(u"method", JsonValue::String(Text(method)));
    body.Append(u"echo", std::move(echo));
    JsonObject data;
    data.Append(u"result", JsonValue::String(ok ? u"0" : u"1"));
    data.Append(u"message",
                JsonValue::String(message::EncodeBase64Text(message::WriteCompactJson(body))));
    JsonObject envelope;
    envelope.Append(u"data",
                    JsonValue::String(message::EncodeBase64Text(message::WriteCompactJson(data))));
    return message::WriteCompactJson(envelope);
}

// Keeps the reply inside the smallest buffer: the echo goes first, then the method name.
Text Reply(bool ok, TextView method, TextView msg, JsonValue echo) {
    Text reply = Envelope(ok, method, msg, std::move(echo));
    if (reply.size() < kMaxReplyChars) return reply;
    reply = Envelope(ok, method, msg, JsonValue::String(u"(too long to echo)"));
    if (reply.size() < kMaxReplyChars) return reply;
    return Envelope(false, u"", u"Reply too long", JsonValue());
}

Text Refuse(TextView method, TextView reason) { return Reply(false, method, reason, JsonValue()); }

Text MemberText(const JsonObject& object, TextView name) {
    try {
        return object.ReadText(name);
    } catch (const BenchError&) {
        throw Refusal{u"Member \"" + Text(name) + u"\" must be a text"};
    }
}

JsonObject ParseRequest(TextView request) {
    const TextView trimmed = platform::Trimmed(request);
    if (trimmed.empty()) throw Refusal{u"请求参数为空"};
    // Plain JSON as it stands, anything else is taken for Base64.
    const Text json = trimmed.front() == u'{' ? Text(trimmed) : message::DecodeBase64Text(trimmed);
    std::optional<JsonObject> object;
    try {
        object = message::ParseJsonObject(json);
    } catch (const BenchError& e) {
        throw Refusal{u"请求参数格式错误: " + e.message()};
    }
    if (!object) throw Refusal{u"请求参数格式错误"};
    return std::move(*object);
}

// The envelope itself, or the first element of a data/config wrapper's "data" array.
const JsonObject& EnvelopeOf(const JsonObject& request) {
    const JsonValue* data = request.Find(u"data");
    if (!data || data->kind() != message::JsonKind::Array) return request;
    const auto& items = data->AsArray();
    if (items.empty() || items[0].kind() != message::JsonKind::Object) {
        throw Refusal{u"请求参数格式错误: data"};
    }
    return items[0].AsObject();
}

Text Answer(TextView request) {
    const JsonObject parsed = ParseRequest(request);
    const JsonObject& envelope = EnvelopeOf(parsed);
    const Text method = MemberText(envelope, u"method");
    if (method.empty()) throw Refusal{u"缺少method"};
    const JsonValue* paramsValue = envelope.Find(u"params");
    if (!paramsValue || paramsValue->kind() != message::JsonKind::Object) {
        return Refuse(method, u"缺少params");
    }
    const JsonObject& params = paramsValue->AsObject();
    const Text region = MemberText(params, u"region");
    const Text deptcode = MemberText(params, u"deptcode");
    const Text appid = MemberText(params, u"appid");
    const Text data = MemberText(params, u"data");
    const Text noise = MemberText(params, u"noise");
    const Text version = MemberText(params, u"version");
    const Text sign = MemberText(params, u"sign");
    if (sign.empty()) return Refuse(method, u"缺少签名(sign)");
    const Text decoded = message::DecodeBase64Text(data);

    if (method == u"InitParams") {
        std::optional<JsonObject> config;
        try {
            config = message::ParseJsonObject(decoded);
        } catch (const BenchError& e) {
            return Refuse(method, u"初始化配置格式错误: " + e.message());
        }
        if (!config) return Refuse(method, u"初始化配置为空");
        const Text appKey = MemberText(*config, u"appkey");
        if (appKey.empty()) return Refuse(method, u"初始化配置缺少appkey");
        if (message::MakeSign(region, deptcode, appid, data, noise, appKey, version) != sign) {
            return Refuse(method, u"签名验证失败");
        }
        {
            std::lock_guard lock(g_mutex);
            g_appKey = appKey;
        }
        SaveKey(appKey);
        // The key itself is not sent back.
        config->Set(u"appkey", JsonValue::String(u"***"));
        return Reply(true, method, u"初始化成功", JsonValue(std::move(*config)));
    }

    std::optional<Text> appKey;
    {
        std::lock_guard lock(g_mutex);
        if (!g_appKey) g_appKey = LoadSavedKey();
        appKey = g_appKey;
    }
    if (!appKey) return Refuse(method, u"未初始化，请先调用InitParams");
    if (message::MakeSign(region, deptcode, appid, data, noise, *appKey, version) != sign) {
        return Refuse(method, u"签名验证失败");
    }
    return Reply(true, method, u"调用成功", EchoOf(decoded));
}

}  // namespace

Text AnswerRequest(TextView request) {
    try {
        return Answer(request);
    } catch (const Refusal& refusal) {
        return Refuse(u"", refusal.reason);
    } catch (const BenchError& e) {
        return Refuse(u"", e.message());
    } catch (const std::exception& e) {
        return Refuse(u"", platform::FromUtf8Lossy(e.what()));
    }
}

}  // namespace vantrel
