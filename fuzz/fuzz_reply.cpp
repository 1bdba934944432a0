// Reply decoding ends in a text or an error message, the same from the streaming path as from the
// document path. The input is used as a whole reply, or (first byte 0x02) as the message inside a
// well-formed envelope, so the nested parse is reached. The status reply decoders run on it too.
#include "fuzz/FuzzSupport.h"
#include "message/EncryptUtil.h"
#include "message/Reply.h"
#include "message/Reply_p.h"
#include "platform/BenchError.h"

namespace {

// "=" and the text, or "!" and the error message.
template <class F>
Text Outcome(F&& call) {
    try {
        return u"=" + call();
    } catch (const BenchError& e) {
        return u"!" + e.message();
    }
}

}  // namespace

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
    const Text document =
        Outcome([&] { return message::detail::DecodeReplyDataByDocument(reply); });
    const Text streamed = Outcome([&] {
        std::optional<Text> out = message::detail::DecodeReplyDataStreamed(reply);
        return out ? *out : message::detail::DecodeReplyDataByDocument(reply);
    });
    if (streamed != document) fuzz::Fail("DecodeReplyData: the two paths disagree");

    const Text dataText = Outcome([&] { return message::detail::DecodeDataTextByDocument(reply); });
    if (Outcome([&] { return message::detail::DecodeDataTextStreamed(reply); }) != dataText)
        fuzz::Fail("DecodeDataText: the two paths disagree");
    if (dataText[0] == u'=') {
        const TextView text = TextView(dataText).substr(1);
        if (Outcome([&] { return message::detail::DecodeReplySummaryStreamed(text); }) !=
            Outcome([&] { return message::detail::DecodeReplySummaryByDocument(text); }))
            fuzz::Fail("DecodeReplySummary: the two paths disagree");
    }
    try {
        (void)message::ExtractRetMsg(reply);
    } catch (const BenchError&) {
    }
    try {
        (void)message::DecodeRetReply(reply);
    } catch (const BenchError&) {
    }
    return 0;
}
