#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>

#include "platform/Ansi.h"
#include "platform/Iconv_p.h"
#include "platform/Utf.h"

namespace platform {
namespace {

std::string DetectSystemCodeset() {
    // The user's locale is read into a locale object of its own: switching the process's locale
    // and back would change it under every other thread that reads characters meanwhile.
    std::string codeset = "UTF-8";
    if (locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t{})) {
        const char* cs = nl_langinfo_l(CODESET, user);
        if (cs && *cs) codeset = cs;
        freelocale(user);
    }
    if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII" ||
        codeset == "utf8" || codeset == "UTF8") {
        codeset = "UTF-8";
    }
    return codeset;
}

std::mutex g_mutex;
std::string g_override;

std::string CurrentCodeset() {
    static const std::string system = DetectSystemCodeset();
    std::lock_guard lock(g_mutex);
    return g_override.empty() ? system : g_override;
}

using detail::IconvConverter;
using detail::IconvReplacement;

// The code page's converter; an unknown name is a fault of the caller's setup.
class Converter : public IconvConverter {
  public:
    Converter(const char* to, const char* from) : IconvConverter(to, from) {
        if (!valid()) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
};

}  // namespace

Bytes Ansi::Encode(TextView text) {
    const std::string codeset = CurrentCodeset();
    if (codeset == "UTF-8") {
        // A lone surrogate has no UTF-8 form: the code page calls it unmappable.
        Text copy;
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (pair) {
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                if (copy.empty()) copy.assign(text);
                copy[i] = u'?';
            }
        }
        return ToUtf8(copy.empty() ? text : TextView(copy));
    }

    Bytes in;
    in.resize(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        in[2 * i] = static_cast<char>(text[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    // Unmappable or broken: one "?" for the character, a surrogate pair being one character.
    return detail::IconvConvert(Converter(codeset.c_str(), "UTF-16LE"), in, [](BytesView rest) {
        if (rest.size() >= 4) {
            auto unit =
                static_cast<unsigned char>(rest[0]) | (static_cast<unsigned char>(rest[1]) << 8);
            auto next =
                static_cast<unsigned char>(rest[2]) | (static_cast<unsigned char>(rest[3]) << 8);
            if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                return IconvReplacement{"?", 4};
            }
        }
        return IconvReplacement{"?", 2};
    });
}

Text Ansi::Decode(BytesView bytes) {
    const std::string codeset = CurrentCodeset();
    if (codeset == "UTF-8") return FromUtf8Lossy(bytes);

    return detail::IconvDecode(Converter("UTF-16LE", codeset.c_str()), bytes);
}

std::string Ansi::CodePage() { return CurrentCodeset(); }

void Ansi::SetCodePageForTesting(const std::string& name) {
    std::string normalized = name;
    if (normalized == "utf8" || normalized == "UTF8" || normalized == "utf-8") normalized = "UTF-8";
    if (!normalized.empty() && normalized != "UTF-8") {
        Converter probe(normalized.c_str(), "UTF-16LE");  // throws for an unknown name
    }
    std::lock_guard lock(g_mutex);
    g_override = normalized;
}

}  // namespace platform
