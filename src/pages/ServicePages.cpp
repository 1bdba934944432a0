// The two component service pages (tabs hidden): re-signed and wrapped requests sent to named
// endpoints, and their replies decoded.
#include "access/ComponentService.h"
#include "environment/Installation.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Reply.h"
#include "pages/DemoPages.h"
#include "pages/PageTexts.h"
#include "platform/BenchError.h"
#include "platform/TextTrim.h"

namespace pages {
namespace {

void RequireAssistant() {
    if (!environment::AssistantInstalled()) throw BenchError(texts::kNoAssistant);
}

// Joins lines by removing CR LF pairs and tabs; a CR or LF standing alone is kept. "a", CR LF,
// tab, "b" becomes "ab".
Text WithoutLineBreaksAndTabs(TextView text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        } else if (text[i] != u'\t') {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

void DemoPages::Button5Click() { setText("edtID", message::NewRequestId()); }

// Signs the parameters in mmParams with the key and puts the result into mmDes, which Button4Click
// sends. Both early returns leave the previous mmDes in place.
void DemoPages::Button9Click() {
    const Text appKey = text("edtAppKey");
    if (appKey.empty()) {
        view().Notice(texts::kNoAppKey);
        view().Focus("edtAppKey");
        return;
    }
    const std::optional<Text> resigned =
        message::ResignRequest(WithoutLineBreaksAndTabs(text("mmParams")), appKey);
    if (!resigned) {
        view().Notice(texts::kResignFailed);
        return;
    }
    setText("mmDes", *resigned);
}

void DemoPages::Button4Click() {
    // Cleared before anything can throw, so a failed call never leaves an earlier reply looking
    // like its own.
    setText("mmReslut", u"");
    RequireAssistant();
    const Text baseAddress = text("edtUrl");
    component::HttpClient client = NewClient();
    component::CheckHeartbeat(client, baseAddress);

    const Text request = text("mmDes");
    // Trimming serves only this test for blank text; the request is encoded with its outer spaces.
    if (platform::Trim(request).empty()) throw BenchError(texts::kNoRequest);
    const std::optional<Text> payload = message::EncodePayload(request);
    if (!payload) throw BenchError(texts::kNoRequest);
    const std::vector<Text> fields =
        message::BuildExtendFields(text("edtID"), u"CallVantrel", *payload, Text(u"Vantrel"));

    const component::ServiceReply answer = component::CallComponentService(
        client, baseAddress + u"/" + text("edtType"), fields, texts::kFormContentType, false);
    if (!answer.reply) {
        view().Notice(answer.notice);
        return;
    }
    setText("mmReslut", *answer.reply);
}

// Decodes in place: the raw reply is overwritten, so a second click works on text already decoded.
void DemoPages::Button6Click() { setText("mmReslut", message::DecodeReplyData(text("mmReslut"))); }

// Wraps Memo2 into Memo3, the text SendTestRequest sends. Memo4 is emptied first because a reply
// there would belong to an earlier request.
void DemoPages::Button7Click() {
    setText("Memo4", u"");
    const Text source = text("Memo2");
    if (platform::Trim(source).empty()) throw BenchError(texts::kNoRequest);
    const std::optional<Text> wrapped = message::WrapWithConfig(source);
    if (!wrapped) throw BenchError(texts::kNoRequest);
    setText("Memo3", *wrapped);
}

// Button10Click and Button12Click differ only in the base address they send to.
void DemoPages::SendTestRequest(const char* baseAddressField) {
    setText("Memo4", u"");
    RequireAssistant();
    const Text baseAddress = text(baseAddressField);
    component::HttpClient client = NewClient();
    component::CheckHeartbeat(client, baseAddress);

    // Memo3 has no blank test of its own here; only a payload that cannot be encoded stops the
    // send.
    const std::optional<Text> payload = message::EncodePayload(text("Memo3"));
    if (!payload) throw BenchError(texts::kNoJsonRequest);
    // Unlike Button4Click, the method comes from a field and the last argument is left out.
    const std::vector<Text> fields =
        message::BuildExtendFields(text("edtID"), text("edtMethod"), *payload, std::nullopt);

    const component::ServiceReply answer = component::CallComponentService(
        client, baseAddress + u"/" + text("Edit3"), fields, texts::kUtf8FormContentType, true);
    if (!answer.reply) {
        view().Notice(answer.notice);
        return;
    }
    setText("Memo4", *answer.reply);
}

void DemoPages::Button10Click() { SendTestRequest("Edit2"); }

void DemoPages::Button12Click() { SendTestRequest("edtUrl"); }

// Writes to a memo of its own, so the raw reply in Memo4 stays and can be decoded again.
void DemoPages::Button11Click() { setText("Memo5", message::DecodeRetReply(text("Memo4"))); }

}  // namespace pages
