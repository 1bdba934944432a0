#include <windows.h>

#include <cctype>
#include <climits>
#include <string>

#include "platform/Charset.h"
#include "platform/Charset_p.h"

namespace platform {
namespace detail {
namespace {

struct NamedCodePage {
    std::string_view name;
    unsigned codePage;
};

// The names HTTP servers put in a charset parameter, with the code pages Windows decodes them by.
// GB2312 answers are in practice GBK, its superset, which is code page 936.
constexpr NamedCodePage kNames[] = {
    {"utf-8", 65001},        {"utf8", 65001},        {"gbk", 936},          {"gb2312", 936},
    {"cp936", 936},          {"x-gbk", 936},         {"gb18030", 54936},    {"big5", 950},
    {"cp950", 950},          {"shift_jis", 932},     {"shift-jis", 932},    {"sjis", 932},
    {"windows-31j", 932},    {"cp932", 932},         {"euc-jp", 20932},     {"euc-kr", 949},
    {"ks_c_5601-1987", 949}, {"cp949", 949},         {"koi8-r", 20866},     {"koi8-u", 21866},
    {"iso-8859-1", 28591},   {"iso-8859-2", 28592},  {"iso-8859-5", 28595}, {"iso-8859-7", 28597},
    {"iso-8859-9", 28599},   {"iso-8859-15", 28605}, {"us-ascii", 20127},
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "windows-1252" and "cp1252" spell the code page's number.
std::optional<unsigned> NumberedName(const std::string& name) {
    for (std::string_view prefix : {std::string_view("windows-"), std::string_view("cp")}) {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string digits = name.substr(prefix.size());
        if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return static_cast<unsigned>(std::stoul(digits));
    }
    return std::nullopt;
}

int Convert(BytesView bytes, unsigned codePage, wchar_t* out, int capacity) {
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), out, capacity);
}

// Whole runs in one call; only where a run holds an undefined sequence does the text go
// character by character, the longest defined sequence first (at most four bytes).
void DecodeRun(BytesView bytes, unsigned codePage, Text& out) {
    if (bytes.empty()) return;
    const int need = Convert(bytes, codePage, nullptr, 0);
    if (need > 0) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(need));
        Convert(bytes, codePage, reinterpret_cast<wchar_t*>(out.data() + at), need);
        return;
    }
    // GB18030's four-byte form has bytes below 0x80 inside a character; other code pages end a
    // character at any such byte, so a long run is halved there and only the half that holds
    // the undefined sequence goes character by character.
    if (bytes.size() > 64 && codePage != 54936) {
        size_t cut = bytes.size() / 2;
        while (cut < bytes.size() && static_cast<unsigned char>(bytes[cut - 1]) >= 0x80) ++cut;
        if (cut < bytes.size()) {
            DecodeRun(bytes.substr(0, cut), codePage, out);
            DecodeRun(bytes.substr(cut), codePage, out);
            return;
        }
    }
    size_t i = 0;
    while (i < bytes.size()) {
        wchar_t units[4];
        int got = 0;
        size_t used = 0;
        for (size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
            got = Convert(bytes.substr(i, length), codePage, units, 4);
            if (got > 0) {
                used = length;
                break;
            }
        }
        if (got > 0) {
            out.append(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(got));
            i += used;
        } else {
            out.push_back(0xFFFD);
            ++i;
        }
    }
}

}  // namespace

std::optional<unsigned> CodePageOfCharset(std::string_view name) {
    const std::string lower = Lower(name);
    for (const NamedCodePage& entry : kNames) {
        if (entry.name == lower) return entry.codePage;
    }
    std::optional<unsigned> number = NumberedName(lower);
    if (number && IsValidCodePage(*number)) return number;
    return std::nullopt;
}

Text DecodeCodePage(BytesView bytes, unsigned codePage) {
    Text out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        // MultiByteToWideChar takes an int length.
        const size_t chunk = bytes.size() > INT_MAX / 4 ? INT_MAX / 4 : bytes.size();
        DecodeRun(bytes.substr(0, chunk), codePage, out);
        bytes.remove_prefix(chunk);
    }
    return out;
}

}  // namespace detail

namespace {

// UTF-16 has code pages (1200, 1201) that MultiByteToWideChar does not take, so it is read here,
// as iconv reads it on POSIX: "utf-16le" and "utf-16be" as named, a byte order mark kept as a
// character; "utf-16" by its byte order mark, which is dropped, else big-endian. A surrogate
// without its other half and a last odd byte become U+FFFD.
std::optional<Text> DecodeUtf16(BytesView bytes, std::string_view name) {
    const std::string lower = detail::Lower(name);
    bool bigEndian;
    if (lower == "utf-16le") {
        bigEndian = false;
    } else if (lower == "utf-16be") {
        bigEndian = true;
    } else if (lower == "utf-16") {
        bigEndian = true;
        if (bytes.size() >= 2) {
            const auto b0 = static_cast<unsigned char>(bytes[0]);
            const auto b1 = static_cast<unsigned char>(bytes[1]);
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
                bigEndian = b0 == 0xFE;
                bytes.remove_prefix(2);
            }
        }
    } else {
        return std::nullopt;
    }
    auto unit = [&](size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    auto isHigh = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    Text out;
    out.reserve(bytes.size() / 2 + 1);
    const size_t units = bytes.size() / 2;
    for (size_t k = 0; k < units; ++k) {
        const char16_t c = unit(2 * k);
        if (isHigh(c) && k + 1 < units && isLow(unit(2 * k + 2))) {
            out.push_back(c);
            out.push_back(unit(2 * ++k));
        } else {
            // A surrogate without its other half is no character.
            out.push_back(isHigh(c) || isLow(c) ? char16_t{0xFFFD} : c);
        }
    }
    if (bytes.size() % 2 != 0) out.push_back(0xFFFD);
    return out;
}

}  // namespace

std::optional<Text> DecodeCharset(BytesView bytes, std::string_view name) {
    if (std::optional<Text> utf16 = DecodeUtf16(bytes, name)) return utf16;
    std::optional<unsigned> codePage = detail::CodePageOfCharset(name);
    if (!codePage || !IsValidCodePage(*codePage)) return std::nullopt;
    return detail::DecodeCodePage(bytes, *codePage);
}

}  // namespace platform
