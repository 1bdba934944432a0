/*
 * Turns a key text into a prefixed Base64 string that can be stored as text, and back. Protecting
 * converts the text to UTF-8, has the platform protect the bytes, encodes them and puts the prefix
 * in front; unprotecting undoes these steps in reverse order. The prefix decides whether decoding
 * is tried at all, and a failure at any later step hands the stored text back as it came.
 */
#include "environment/KeyProtection.h"

#include <exception>

#include "platform/DataProtection.h"
#include "platform/Utf.h"

namespace environment {
namespace {

// Marks the stored form, so a later scheme can tell its own values from these.
constexpr TextView kPrefix = u"qmp1:";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Text Base64(BytesView bytes) {
    Text out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The casts to unsigned char keep a byte of 0x80 or more from sign-extending into the
        // other bits of n. A lone byte 0x4D gives n = 0x4D0000 and the sextets 19 and 16, so
        // "TQ==".
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(static_cast<char16_t>(kAlphabet[n >> 18 & 63]));
        out.push_back(static_cast<char16_t>(kAlphabet[n >> 12 & 63]));
        out.push_back(i + 1 < bytes.size() ? static_cast<char16_t>(kAlphabet[n >> 6 & 63]) : u'=');
        out.push_back(i + 2 < bytes.size() ? static_cast<char16_t>(kAlphabet[n & 63]) : u'=');
    }
    return out;
}

int Sextet(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

// Strict: only whole, correctly padded groups; anything else is not our stored form.
std::optional<Bytes> DecodeBase64(TextView text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Padding counts in the last group only; elsewhere "=" reaches Sextet, which returns -1
        // and so rejects the text. "TQ==" has pad 2 and yields one byte, while "TQ=A" has pad 1
        // with "=" in third place and is refused below.
        int pad = last ? (text[i + 3] == u'=') + (text[i + 2] == u'=') : 0;
        if (pad == 1 && text[i + 2] == u'=') return std::nullopt;
        unsigned n = 0;
        for (int k = 0; k < 4; ++k) {
            int v = k >= 4 - pad ? 0 : Sextet(text[i + static_cast<size_t>(k)]);
            if (v < 0) return std::nullopt;
            n = n << 6 | static_cast<unsigned>(v);
        }
        out.push_back(static_cast<char>(n >> 16));
        if (pad < 2) out.push_back(static_cast<char>(n >> 8 & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
    }
    return out;
}

}  // namespace

Text ProtectText(TextView plain) {
    // An empty key stays empty, so a field left blank is stored as a blank entry.
    if (plain.empty()) return Text();
    return Text(kPrefix) + Base64(platform::ProtectData(platform::ToUtf8(plain)));
}

// A text shorter than the prefix compares unequal, as substr stops at its end.
bool LooksProtected(TextView stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

Text UnprotectText(TextView stored) {
    if (!LooksProtected(stored)) return Text(stored);
    try {
        std::optional<Bytes> blob = DecodeBase64(stored.substr(kPrefix.size()));
        if (!blob) return Text(stored);
        std::optional<Bytes> plain = platform::UnprotectData(*blob);
        if (!plain) return Text(stored);
        std::optional<Text> text = platform::FromUtf8Strict(*plain);
        return text ? std::move(*text) : Text(stored);
    } catch (const std::exception&) {
        return Text(stored);
    }
}

}  // namespace environment
