/*
 * Picks a decoder for an answer body from the charset in its Content-Type. CharsetOf() extracts
 * the name in lower case, and DecodeBody() compares it with the names handled here before handing
 * the rest to the system's converter. Latin1() is the common fallback, as it maps each byte to one
 * character and has no undefined bytes.
 */
#include "access/HttpCharset.h"

#include <algorithm>
#include <cctype>

#include "platform/Charset.h"
#include "platform/Utf.h"

namespace component {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

Text Latin1(BytesView body) {
    Text out(body.size(), u'\0');
    // The cast through unsigned char keeps 0xE9 at U+00E9; a signed char would widen to U+FFE9.
    std::transform(body.begin(), body.end(), out.begin(),
                   [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    return out;
}

Text Ascii(BytesView body) {
    Text out = Latin1(body);
    for (char16_t& c : out) {
        // Byte 0xE9, for instance, becomes U+FFFD here instead of U+00E9.
        if (c > 0x7F) c = 0xFFFD;
    }
    return out;
}

}  // namespace

std::string CharsetOf(std::string_view contentType) {
    size_t pos = 0;
    while ((pos = contentType.find(';', pos)) != std::string_view::npos) {
        ++pos;
        size_t end = contentType.find(';', pos);
        // For the last parameter end is npos, and end - pos is still at least the length left, so
        // substr takes the rest.
        std::string_view param = Trim(contentType.substr(pos, end - pos));
        size_t eq = param.find('=');
        if (eq == std::string_view::npos || Lower(Trim(param.substr(0, eq))) != "charset") {
            continue;
        }
        std::string_view value = Trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // The first charset parameter decides, even an empty one: text/html; Charset="UTF-8" gives
        // utf-8.
        return Lower(value);
    }
    return {};
}

Text DecodeBody(BytesView body, const std::optional<std::string>& contentType) {
    if (!contentType) return Latin1(body);
    const std::string charset = CharsetOf(*contentType);
    if (charset.empty()) return Latin1(body);
    if (charset == "utf-8" || charset == "utf8") return platform::FromUtf8Lossy(body);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1" ||
        charset == "l1") {
        return Latin1(body);
    }
    if (charset == "us-ascii" || charset == "ascii") return Ascii(body);
    // Only plain names reach the system's converter: "//" suffixes and the like would change
    // what iconv does.
    bool plain = std::all_of(charset.begin(), charset.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
               c == ':';
    });
    // A name such as gbk//ignore stops here and is read as ISO-8859-1.
    if (!plain) return Latin1(body);
    // GB2312 answers are in practice GBK, its superset; CP936 is the same table.
    std::string name = charset;
    if (name == "gb2312" || name == "cp936" || name == "x-gbk") name = "GBK";
    if (std::optional<Text> text = platform::DecodeCharset(body, name)) return *text;
    return Latin1(body);
}

}  // namespace component
