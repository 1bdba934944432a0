// URL-form decoding ends in a text or in its own error message, never in a crash; the text ends at
// its first zero, so no message quotes one.
#include "fuzz/FuzzSupport.h"
#include "message/EncryptUtil.h"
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
    return 0;
}
