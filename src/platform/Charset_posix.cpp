#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/Charset.h"

namespace platform {

std::optional<Text> DecodeCharset(BytesView body, std::string_view name) {
    iconv_t cd = iconv_open("UTF-16LE", std::string(name).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    Text out;
    out.reserve(body.size());
    char* in = const_cast<char*>(body.data());
    size_t inLeft = body.size();
    char16_t chunk[1024];
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof chunk;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk, (sizeof chunk - outLeft) / sizeof(char16_t));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // An undefined or cut-short sequence: one replacement, then go on with the next byte.
        out.push_back(0xFFFD);
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace platform
