#pragma once

// POSIX only: the one loop through iconv, for the ANSI code page and for named charsets.

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>

#include "platform/Text.h"

namespace platform::detail {

class IconvConverter {
  public:
    IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvConverter() {
        if (valid()) iconv_close(cd_);
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;
    // False when iconv does not know one of the names.
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

struct IconvReplacement {
    BytesView bytes;  // written in place of what could not be converted
    size_t skip;      // input bytes passed over
};

// Runs the whole input through a valid converter, growing the output as needed. Where the
// converter stops at input it cannot convert, onBad says what to write and how far to skip, and
// the converter starts afresh after it.
template <class OnBad>
Bytes IconvConvert(const IconvConverter& conv, BytesView input, OnBad onBad) {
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
            const IconvReplacement replacement = onBad(BytesView(inp, inLeft));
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

// Bytes in the converter's source charset to text (the converter writes UTF-16LE): an undefined
// sequence, or one cut off at the end, becomes one U+FFFD, and reading resumes a byte later.
inline Text IconvDecode(const IconvConverter& toUtf16, BytesView bytes) {
    const Bytes out = IconvConvert(toUtf16, bytes, [](BytesView) {
        return IconvReplacement{"\xFD\xFF", 1};
    });
    Text text(out.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                        (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    }
    return text;
}

}  // namespace platform::detail
