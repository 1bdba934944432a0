// Reply decoding ends in a text or an error message. The input is used as a whole reply, or
// (first byte 0x02) as the message inside a well-formed envelope, so the nested parse is reached.
#include "fuzz/FuzzSupport.h"
#include "message/EncryptUtil.h"
#include "message/Reply.h"
#include "platform/BenchError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Text reply;
    if (size > 0 && data[0] == 0x02) {
        const Text message = fuzz::TextFrom(data + 1, size - 1);
        const Text replyData =
            u"{\"result\":0,\"message\":\"" + message::EncodeBase64Text(message) + u"\"}";
        reply = u"{\"code\":0,\"data\":\"" + message::EncodeBase64Text(replyData) + u"\"}";
    } else {
        reply = fuzz::TextFrom(data, size);
    }
    try {
        (void)message::DecodeReplyData(reply);
    } catch (const BenchError&) {
    }
    try {
        (void)message::DecodeReplySummary(message::DecodeDataText(reply));
    } catch (const BenchError&) {
    }
    try {
        (void)message::ExtractRetMsg(reply);
    } catch (const BenchError&) {
    }
    return 0;
}
