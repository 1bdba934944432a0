// URL-form decoding ends in a text or in its own error message, never in a crash; the text ends at
// its first zero, so no message quotes one. Any bytes written as "%XX" escapes (either letter
// case) decode to those bytes read in the ANSI code page.
#include "fuzz/FuzzSupport.h"
#include "message/EncryptUtil.h"
#include "platform/Ansi.h"
#include "platform/BenchError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)message::UrlDecodeText(fuzz::TextFrom(data, size));
    } catch (const BenchError& e) {
        const std::string message = e.what();
        if (message.rfind("Error decoding URL style", 0) != 0 &&
            message.rfind("Invalid URL encoded character", 0) != 0) {
            fuzz::Fail("unexpected message");
        }
        if (e.message().find(u'\0') != Text::npos) fuzz::Fail("a zero in the message");
    }
    Text escaped;
    const char16_t* hex = size % 2 ? u"0123456789abcdef" : u"0123456789ABCDEF";
    for (std::size_t i = 0; i < size; ++i) {
        escaped += u'%';
        escaped += hex[data[i] >> 4];
        escaped += hex[data[i] & 15];
    }
    const BytesView bytes(reinterpret_cast<const char*>(data), size);
    if (message::UrlDecodeText(escaped) != platform::Ansi::Decode(bytes)) {
        fuzz::Fail("escaped bytes decode to other text");
    }
    return 0;
}
