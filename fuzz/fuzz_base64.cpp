// Base64 decoding of arbitrary text never fails and gives what its steps give one after the other
// (bytes, strict UTF-8, CR LF pairs removed); bytes survive an encode and decode unchanged.
#include "fuzz/FuzzSupport.h"
#include "message/EncryptUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text input = fuzz::TextFrom(data, size);
    const Text decoded = message::DecodeBase64Text(input);
    auto stepwise = platform::FromUtf8Strict(message::DecodeBase64(platform::ToUtf8(input)));
    Text expected;
    if (stepwise) {
        for (std::size_t i = 0; i < stepwise->size(); ++i) {
            if ((*stepwise)[i] == u'\r' && i + 1 < stepwise->size() &&
                (*stepwise)[i + 1] == u'\n') {
                ++i;
                continue;
            }
            expected.push_back((*stepwise)[i]);
        }
    }
    if (decoded != expected) fuzz::Fail("text decoder differs from its steps");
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
