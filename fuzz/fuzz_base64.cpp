// Base64 decoding of arbitrary text never fails; bytes survive an encode and decode unchanged.
#include "fuzz/FuzzSupport.h"
#include "message/EncryptUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text decoded = message::DecodeBase64Text(fuzz::TextFrom(data, size));
    (void)decoded;
    const BytesView bytes(reinterpret_cast<const char*>(data), size);
    const Bytes encoded = message::EncodeBase64(bytes);
    if (message::DecodeBase64(encoded) != bytes) fuzz::Fail("byte round trip");
    const Text text = fuzz::TextFrom(data, size);
    const Text viaText = message::DecodeBase64Text(message::EncodeBase64Text(text));
    // The text comes back unless it held lone surrogates (written as U+FFFD) or CR LF pairs.
    if (text.find(u"\r\n") == Text::npos &&
        platform::FromUtf8Strict(platform::ToUtf8(text)) == text && viaText != text) {
        fuzz::Fail("text round trip");
    }
    return 0;
}
