#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <mutex>
#include <stdexcept>

#include "platform/Ansi.h"
#include "platform/Utf.h"

namespace platform {
namespace {

std::string DetectSystemCodeset() {
    // Read the user's locale without leaving the process switched to it.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = current ? current : "C";
    std::string codeset = "UTF-8";
    if (std::setlocale(LC_CTYPE, "")) {
        const char* cs = nl_langinfo(CODESET);
        if (cs && *cs) codeset = cs;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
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

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

struct Replacement {
    BytesView bytes;  // written in place of what could not be converted
    size_t skip;      // input bytes passed over
};

// Runs the whole input through the converter, growing the output as needed. Where the converter
// stops at input it cannot convert, onBad says what to write and how far to skip, and the
// converter starts afresh after it.
template <class OnBad>
Bytes Convert(const Converter& conv, BytesView input, OnBad onBad) {
    Bytes out(input.size() * 2 + 16, '\0');
    char* inp = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t done = 0;
    for (bool flushed = false; !flushed;) {
        char* outp = out.data() + done;
        size_t outLeft = out.size() - done;
        // Once the input is used up, one more call writes out any pending shift state.
        const bool flush = inLeft == 0;
        const size_t r = flush ? iconv(conv.get(), nullptr, nullptr, &outp, &outLeft)
                               : iconv(conv.get(), &inp, &inLeft, &outp, &outLeft);
        done = out.size() - outLeft;
        if (r != static_cast<size_t>(-1) || (flush && errno != E2BIG)) {
            flushed = flush;
        } else if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            const Replacement replacement = onBad(BytesView(inp, inLeft));
            if (out.size() - done < replacement.bytes.size()) out.resize(out.size() * 2);
            out.replace(done, replacement.bytes.size(), replacement.bytes);
            done += replacement.bytes.size();
            const size_t skip = std::min(replacement.skip, inLeft);
            inp += skip;
            inLeft -= skip;
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    out.resize(done);
    return out;
}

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
    return Convert(Converter(codeset.c_str(), "UTF-16LE"), in, [](BytesView rest) {
        if (rest.size() >= 4) {
            auto unit =
                static_cast<unsigned char>(rest[0]) | (static_cast<unsigned char>(rest[1]) << 8);
            auto next =
                static_cast<unsigned char>(rest[2]) | (static_cast<unsigned char>(rest[3]) << 8);
            if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                return Replacement{"?", 4};
            }
        }
        return Replacement{"?", 2};
    });
}

Text Ansi::Decode(BytesView bytes) {
    const std::string codeset = CurrentCodeset();
    if (codeset == "UTF-8") return FromUtf8Lossy(bytes);

    // EILSEQ or a sequence cut off at the end: one U+FFFD, then resync a byte later.
    const Bytes out = Convert(Converter("UTF-16LE", codeset.c_str()), bytes, [](BytesView) {
        return Replacement{"\xFD\xFF", 1};
    });
    Text text;
    text.resize(out.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                        (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    }
    return text;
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
