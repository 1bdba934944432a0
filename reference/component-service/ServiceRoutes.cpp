/*
 * Turns one HTTP request, given as method, target and body, into a status and a text. Handle picks
 * the route from the path; DecodeForm first turns the body into a map of UTF-16 fields, which the
 * routes read through Field. The print route answers from the fields alone, while HostLibrary
 * passes them to a library through libraries_, whose Call takes a lock, so requests on several
 * threads take turns there. Failures inside a route are reported as a code in the body with status
 * 200; other statuses mean that the request reached no route.
 */
#include "ServiceRoutes.h"

#include <algorithm>
#include <vector>

#include "access/HttpForm.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace service {
namespace {

// Returns -1 for a non-digit, so callers must test the sign before combining two digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One component's bytes into `bytes`, which is reused; false for a broken "%" escape.
bool DecodeComponent(std::string_view encoded, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the component: "%41" passes with i = 0 and size 3, "%4"
            // has size 2 and is refused.
            if (i + 2 >= encoded.size()) return false;
            int hi = HexValue(encoded[i + 1]);
            int lo = HexValue(encoded[i + 2]);
            if (hi < 0 || lo < 0) return false;
            // "%C3" gives 12 * 16 + 3 = 195, one raw byte. It may be only part of a UTF-8
            // sequence, so validity is checked on the whole component later.
            bytes.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return true;
}

// Pure ASCII is valid UTF-8 already, which spares a conversion whose text would be thrown away.
bool IsUtf8(std::string_view bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii || platform::FromUtf8Strict(bytes).has_value();
}

// A field that is absent or empty counts as missing.
const Text* Field(const std::map<Text, Text>& fields, const char16_t* name) {
    auto it = fields.find(name);
    // The condition groups as (absent || empty) ? nullptr : address. The pointer refers into the
    // map, so it is good only while the map lives unchanged.
    return it == fields.end() || it->second.empty() ? nullptr : &it->second;
}

// A JSON string in the compact writer's escaping.
std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (u < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 0xF];
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

// True when the payload is Base64 (standard alphabet, padded) of the UTF-8 text of a JSON
// object. The bench's own decoder forgives stray characters; a service should not.
bool IsBase64OfJsonObject(const Text& payload) {
    if (payload.empty() || payload.size() % 4 != 0) return false;
    size_t padding = 0;
    for (size_t i = 0; i < payload.size(); ++i) {
        char16_t c = payload[i];
        bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                        (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        // "=" counts as padding only in the last two places, and nothing else may follow it:
        // "QQ==" passes, "QQ=A" fails at the "A", and "Q===" fails at its first "=".
        if (c == u'=' && i + 2 >= payload.size()) {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return false;
        }
    }
    const Bytes decoded = message::DecodeBase64(platform::ToUtf8(payload));
    std::optional<Text> text = platform::FromUtf8Strict(decoded);
    if (!text) return false;
    // An empty result and a thrown BenchError both mean that the text is not acceptable JSON.
    try {
        return message::CompactJson(*text).has_value();
    } catch (const BenchError&) {
        return false;
    }
}

}  // namespace

// An empty `wanted` keeps every field. One malformed pair refuses the whole body, even if its name
// is not wanted, so the filter never changes which bodies are accepted. An empty body gives an
// empty map, not a refusal.
std::optional<std::map<Text, Text>> DecodeForm(std::string_view body,
                                               std::span<const TextView> wanted) {
    std::vector<Bytes> wantedNames;
    for (TextView name : wanted) wantedNames.push_back(platform::ToUtf8(name));
    std::map<Text, Text> fields;
    std::string name, value;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // A pair without "=" is a name with an empty value. The explicit npos test matters
            // because npos + 1 wraps to 0 and would make the whole pair its own value. Only the
            // first "=" splits: "a=b=c" gives the value "b=c".
            if (!DecodeComponent(pair.substr(0, eq), name) ||
                !DecodeComponent(
                    eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                    value)) {
                return std::nullopt;
            }
            // Names are compared after unescaping, so "%69d" matches "id".
            const bool keep =
                wantedNames.empty() ||
                std::find(wantedNames.begin(), wantedNames.end(), name) != wantedNames.end();
            // Texts only for the fields kept; the others need only be well-formed.
            if (keep) {
                std::optional<Text> nameText = platform::FromUtf8Strict(name);
                std::optional<Text> valueText = platform::FromUtf8Strict(value);
                if (!nameText || !valueText) return std::nullopt;
                // emplace leaves an existing entry alone, so the first of two equal names wins:
                // "id=1&id=2" keeps "1".
                fields.emplace(std::move(*nameText), std::move(*valueText));
            } else if (!IsUtf8(name) || !IsUtf8(value)) {
                return std::nullopt;
            }
        }
        // After the last pair this is body.size() + 1, which ends the loop; a trailing "&" just
        // yields one more empty pair.
        start = end + 1;
    }
    return fields;
}

std::string PrintReply(const std::map<Text, Text>& fields) {
    std::string json;
    const Text* func = Field(fields, u"func");
    const Text* payload = Field(fields, u"payload");
    if (payload && IsBase64OfJsonObject(*payload)) {
        // ret_msg is a string that itself holds JSON, so func is escaped once here and again when
        // `inner` is wrapped.
        const std::string inner =
            "{\"printed\":\"1\",\"func\":" + JsonString(platform::ToUtf8(func ? *func : Text())) +
            "}";
        json = "{\"ret_code\":\"0\",\"ret_msg\":" + JsonString(inner) + "}";
    } else {
        json = "{\"ret_code\":\"1\",\"ret_msg\":" +
               JsonString("payload is not the Base64 form of a JSON object") + "}";
    }
    std::string encoded;
    component::AppendFormEncoded(encoded, json);
    return encoded;
}

Answer ServiceRoutes::HostLibrary(const std::map<Text, Text>& fields) {
    const Text* func = Field(fields, u"func");
    const Text* payload = Field(fields, u"payload");
    const Text* dllName = Field(fields, u"dllName");
    if (!Field(fields, u"id") || !func || !payload || !dllName) return {200, "2001"};
    LibraryHost::Result result = libraries_.Call(*dllName, *func, *payload);
    switch (result.outcome) {
        case LibraryHost::Outcome::NotFound:
            return {200, "2002"};
        case LibraryHost::Outcome::CallFailed:
            return {200, "2003"};
        case LibraryHost::Outcome::Replied:
            break;
    }
    return {200, platform::ToUtf8(result.reply)};
}

Answer ServiceRoutes::Handle(std::string_view method, std::string_view target,
                             std::string_view body) {
    std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') return {400, "bad request target"};
    // A client's base address that ends in "/" doubles the path's first slash.
    while (path.size() > 1 && path[1] == '/') path.remove_prefix(1);
    const std::string_view category = path.substr(1);
    if (method != "POST") return {405, "only POST is served"};

    // The only fields any route reads.
    static constexpr TextView kFieldNames[] = {u"jsonp", u"id", u"func", u"payload", u"dllName"};
    std::optional<std::map<Text, Text>> fields = DecodeForm(body, kFieldNames);
    // The heartbeat is answered before the general check for a refused form, and a dllName in its
    // body has no effect.
    if (category == "heart") {
        const Text* jsonp = fields ? Field(*fields, u"jsonp") : nullptr;
        if (!jsonp) return {200, "2001"};
        return {200, platform::ToUtf8(*jsonp) + "(0)"};
    }
    if (category.empty() || category.find('/') != std::string_view::npos) {
        return {404, "no such category"};
    }
    if (!fields) return {200, "2001"};
    // A non-empty dllName sends any remaining category to the library, "print" included; "extend"
    // without one gets 2001 from HostLibrary.
    if (category == "extend" || Field(*fields, u"dllName")) return HostLibrary(*fields);
    if (category == "print") {
        if (!Field(*fields, u"id") || !Field(*fields, u"func") || !Field(*fields, u"payload")) {
            return {200, "2001"};
        }
        return {200, PrintReply(*fields)};
    }
    return {404, "no such category"};
}

}  // namespace service
