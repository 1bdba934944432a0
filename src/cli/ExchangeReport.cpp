#include "cli/ExchangeReport.h"

#include <cstdio>

#include "access/HttpForm.h"
#include "message/EncryptUtil.h"
#include "platform/Utf.h"

namespace cli {
namespace {

constexpr char16_t kMask[] = u"***";
// Base64 nested deeper than this is not looked into: the bench nests it twice at most.
constexpr int kMaxDepth = 4;
// Shorter runs of the alphabet are ordinary words and numbers, not encoded texts.
constexpr size_t kMinBase64Run = 8;

bool IsBase64Char(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/';
}

// Characters that continue an ASCII word, a number or an encoded text. A key found with one of
// them beside it is a piece of something longer, not the key: a one-letter key would otherwise
// turn every such letter of a report into "***". Other scripts and their punctuation do not count
// (a message may run a key into Chinese text), so there the key is masked wherever it is.
bool IsAlnum(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}
bool IsTokenChar(char16_t c) {
    return IsAlnum(c) || c == u'+' || c == u'/' || c == u'-' || c == u'_' || c == u'%';
}

// Whether text[at], beside a found key, continues the token the key is part of; `away` steps
// from the key. A dot does only between letters or digits ("1.5", "127.0.0.1"), not at the end
// of a sentence.
bool Continues(TextView text, size_t at, int away) {
    if (text[at] == u'.') {
        const size_t beyond = at + static_cast<size_t>(away);
        return beyond < text.size() && IsAlnum(text[beyond]);
    }
    return IsTokenChar(text[at]);
}

// Every place where `what` stands as a whole, between separators (quotes, "=", "&", blanks, ...)
// or at the text's ends, replaced.
Text ReplaceWhole(TextView text, TextView what, TextView with) {
    Text out;
    size_t from = 0;
    for (size_t at = text.find(what); at != TextView::npos; at = text.find(what, at + 1)) {
        const size_t end = at + what.size();
        if ((at > 0 && Continues(text, at - 1, -1)) ||
            (end < text.size() && Continues(text, end, 1))) {
            continue;
        }
        out.append(text.substr(from, at - from)).append(with);
        from = end;
        at = end - 1;
    }
    out.append(text.substr(from));
    return out;
}

Text Mask(TextView text, TextView key, TextView quotedKey, int depth) {
    Text out = ReplaceWhole(text, key, kMask);
    // Inside a JSON text a key with quotes or backslashes stands escaped.
    if (quotedKey != key) out = ReplaceWhole(out, quotedKey, kMask);
    if (depth >= kMaxDepth) return out;
    Text result;
    size_t i = 0;
    while (i < out.size()) {
        if (!IsBase64Char(out[i])) {
            result += out[i++];
            continue;
        }
        size_t end = i;
        while (end < out.size() && IsBase64Char(out[end])) ++end;
        for (int pad = 0; pad < 2 && end < out.size() && out[end] == u'='; ++pad) ++end;
        const TextView run = TextView(out).substr(i, end - i);
        i = end;
        if (run.size() >= kMinBase64Run && run.size() % 4 == 0) {
            const std::optional<Text> decoded =
                platform::FromUtf8Strict(message::DecodeBase64(platform::ToUtf8(run)));
            if (decoded) {
                const Text masked = Mask(*decoded, key, quotedKey, depth + 1);
                if (masked != *decoded) {
                    result += message::EncodeBase64Text(masked);
                    continue;
                }
            }
        }
        result.append(run);
    }
    return result;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

Bytes FormDecode(BytesView encoded) {
    Bytes out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
                   HexValue(encoded[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// A body as text where it is UTF-8, else as Base64.
message::JsonObject Body(BytesView bytes, uint64_t fullSize, TextView key) {
    message::JsonObject body;
    if (std::optional<Text> text = platform::FromUtf8Strict(bytes)) {
        body.Set(u"text", message::JsonValue::String(MaskKey(*text, key)));
    } else {
        // The key's UTF-8 bytes are masked among the others, a byte taken for a character.
        Text latin1;
        for (char c : bytes) latin1 += static_cast<char16_t>(static_cast<unsigned char>(c));
        Text keyLatin1;
        for (char c : platform::ToUtf8(key)) {
            keyLatin1 += static_cast<char16_t>(static_cast<unsigned char>(c));
        }
        const Text masked = MaskKey(latin1, keyLatin1);
        Bytes kept;
        kept.reserve(masked.size());
        for (char16_t c : masked) kept += static_cast<char>(c);
        body.Set(u"base64",
                 message::JsonValue::String(platform::FromUtf8Lossy(message::EncodeBase64(kept))));
    }
    if (fullSize > bytes.size()) {
        body.Set(u"fullSize", message::JsonValue::UInt(fullSize));
    }
    return body;
}

message::JsonValue Str(TextView text) { return message::JsonValue::String(Text(text)); }
Text Latin1(const std::string& bytes) {
    Text text;
    for (char c : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(c));
    return text;
}
message::JsonValue Millis(std::optional<std::chrono::microseconds> time) {
    if (!time) return message::JsonValue();
    return message::JsonValue::Int(time->count() / 1000);
}

}  // namespace

Text MaskKey(TextView text, TextView key) {
    if (key.empty()) return Text(text);
    Text quoted;
    message::AppendJsonString(key, quoted);
    return Mask(text, key, TextView(quoted).substr(1, quoted.size() - 2), 0);
}

Bytes MaskFormBody(BytesView body, TextView key) {
    if (key.empty()) return Bytes(body);
    Bytes out;
    bool changed = false;
    size_t from = 0;
    while (from <= body.size()) {
        size_t end = body.find('&', from);
        if (end == BytesView::npos) end = body.size();
        const BytesView part = body.substr(from, end - from);
        const size_t eq = part.find('=');
        const BytesView name = eq == BytesView::npos ? BytesView() : part.substr(0, eq + 1);
        const BytesView value = eq == BytesView::npos ? part : part.substr(eq + 1);
        const Text plain = platform::FromUtf8Lossy(FormDecode(value));
        const Text masked = MaskKey(plain, key);
        if (from > 0) out += '&';
        out.append(name);
        if (masked == plain) {
            out.append(value);
        } else {
            changed = true;
            component::AppendFormEncoded(out, platform::ToUtf8(masked));
        }
        from = end + 1;
    }
    return changed ? out : Bytes(body);
}

message::JsonObject FieldsObject(TextView lines, TextView key) {
    message::JsonObject fields;
    size_t from = 0;
    while (from < lines.size()) {
        size_t end = lines.find(u"\r\n", from);
        if (end == TextView::npos) end = lines.size();
        const TextView line = lines.substr(from, end - from);
        from = end + 2;
        if (line.empty()) continue;
        const size_t eq = line.find(u'=');
        if (eq == TextView::npos) {
            fields.Append(Text(line), message::JsonValue::String(Text()));
        } else {
            fields.Append(Text(line.substr(0, eq)), Str(MaskKey(line.substr(eq + 1), key)));
        }
    }
    return fields;
}

Text IsoTime(const platform::LocalTime& t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return platform::U(buf);
}

message::JsonObject RecordLine(const component::ExchangeEntry& entry, TextView key) {
    message::JsonObject line;
    if (const auto* http = std::get_if<component::HttpExchange>(&entry.what)) {
        line.Set(u"kind", Str(u"http"));
        line.Set(u"time", Str(IsoTime(http->time)));
        line.Set(u"step", Str(http->step));
        line.Set(u"method", Str(Latin1(http->method)));
        line.Set(u"address", Str(MaskKey(platform::FromUtf8Lossy(http->address), key)));
        line.Set(u"requestHead", Str(MaskKey(platform::FromUtf8Lossy(http->requestHead), key)));
        line.Set(u"requestBody", message::JsonValue(Body(MaskFormBody(http->requestBody.bytes, key),
                                                         http->requestBody.fullSize, key)));
        // The peer writes these; one may echo the key.
        line.Set(u"status", Str(MaskKey(Latin1(http->statusLine), key)));
        line.Set(u"responseHead", Str(MaskKey(Latin1(http->responseHead), key)));
        line.Set(u"responseBody", message::JsonValue(Body(http->responseBody.bytes,
                                                          http->responseBody.fullSize, key)));
        line.Set(u"milliseconds", Millis(http->finished));
        line.Set(u"outcome", Str(MaskKey(http->outcome, key)));
    } else {
        const auto& call = std::get<component::LibraryCall>(entry.what);
        line.Set(u"kind", Str(u"library"));
        line.Set(u"time", Str(IsoTime(call.time)));
        line.Set(u"path", Str(call.path));
        line.Set(u"export", Str(call.exportName));
        line.Set(u"request", Str(MaskKey(call.request, key)));
        if (!call.config.empty()) line.Set(u"config", Str(MaskKey(call.config, key)));
        line.Set(u"reply", Str(MaskKey(call.reply, key)));
        line.Set(u"milliseconds", message::JsonValue::Int(call.duration.count() / 1000));
        line.Set(u"outcome", Str(MaskKey(call.outcome, key)));
    }
    return line;
}

void WriteRecord(const component::ExchangeLog& log, TextView key, std::ostream& out) {
    const auto entries = log.Entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        out << platform::ToUtf8(message::WriteCompactJson(RecordLine(**it, key))) << '\n';
    }
}

const component::HttpExchange* LastCall(
    const std::vector<std::shared_ptr<const component::ExchangeEntry>>& entries) {
    for (const auto& e : entries) {  // newest first
        const auto* http = std::get_if<component::HttpExchange>(&e->what);
        if (http && http->step == component::kCallStep) return http;
    }
    return nullptr;
}

const component::LibraryCall* LastLibraryCall(
    const std::vector<std::shared_ptr<const component::ExchangeEntry>>& entries) {
    for (const auto& e : entries) {
        if (const auto* call = std::get_if<component::LibraryCall>(&e->what)) return call;
    }
    return nullptr;
}

}  // namespace cli
