// The two component service pages (tabs hidden): re-signed and wrapped requests sent to named
// endpoints, and their replies decoded.
#include <QLineEdit>
#include <QPlainTextEdit>

#include "access/ComponentService.h"
#include "environment/Installation.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Reply.h"
#include "platform/BenchError.h"
#include "ui/UiText.h"
#include "ui/Unit2.h"

using ui::ReadText;
using ui::WriteText;

namespace {

// Shown both for a blank request and for one that EncodePayload or WrapWithConfig gives back as
// nullopt.
const Text kNoRequest = u"请填写请求参数！";

// Reports by throwing, so a click handler that calls this ends before it creates its HttpClient.
void RequireAssistant() {
    if (!environment::AssistantInstalled()) {
        throw BenchError(u"未找到Quillmark客户端助手，请安装");
    }
}

// Drops tabs and CR LF pairs; a CR or LF standing alone is kept. For example, "a", CR LF, tab,
// "b", LF, "c" becomes "ab", LF, "c".
Text WithoutLineBreaksAndTabs(TextView text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The length test comes before the look-ahead, so a CR at the very end is not paired and
        // is copied like an ordinary character.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        } else if (text[i] != u'\t') {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

void TfrmDemo::Button5Click() { WriteText(edtID, message::NewRequestId()); }

void TfrmDemo::Button9Click() {
    const Text appKey = ReadText(edtAppKey);
    if (appKey.empty()) {
        ShowNotice(u"请输入APPKEY值。");
        edtAppKey->setFocus();
        return;
    }
    // The signature is made over the flattened text, so layout tabs and CR LF breaks in mmParams
    // never reach it. On nullopt mmDes keeps its earlier content.
    const std::optional<Text> resigned =
        message::ResignRequest(WithoutLineBreaksAndTabs(ReadText(mmParams)), appKey);
    if (!resigned) {
        ShowNotice(u"初始化参数失败:解析参数失败");
        return;
    }
    WriteText(mmDes, *resigned);
}

void TfrmDemo::Button4Click() {
    // Cleared before anything can throw, so a failed call leaves an empty box and not the previous
    // reply.
    mmReslut->clear();
    RequireAssistant();
    const Text baseAddress = ReadText(edtUrl);
    component::HttpClient client;
    // The heartbeat goes out before the request is read, so a blank request is reported only once
    // this call has returned. The same client then carries the request itself.
    component::CheckHeartbeat(client, baseAddress);

    const Text request = ReadText(mmDes);
    // Trim only decides whether the text is blank; the untrimmed text is what gets encoded.
    if (ui::Trim(request).empty()) throw BenchError(kNoRequest);
    const std::optional<Text> payload = message::EncodePayload(request);
    if (!payload) throw BenchError(kNoRequest);
    const std::vector<Text> fields =
        message::BuildExtendFields(ReadText(edtID), u"CallVantrel", *payload, Text(u"Vantrel"));

    const component::ServiceReply answer =
        component::CallComponentService(client, baseAddress + u"/" + ReadText(edtType), fields,
                                        u"application/x-www-form-urlencoded", false);
    if (!answer.reply) {
        ShowNotice(answer.notice);
        return;
    }
    WriteText(mmReslut, *answer.reply);
}

// Decodes in place: the raw reply is overwritten, and a second click decodes the already decoded
// text.
void TfrmDemo::Button6Click() { WriteText(mmReslut, message::DecodeReplyData(ReadText(mmReslut))); }

void TfrmDemo::Button7Click() {
    // Memo4 holds the reply to an earlier send, so it is emptied before a new request is put into
    // Memo3.
    Memo4->clear();
    const Text text = ReadText(Memo2);
    if (ui::Trim(text).empty()) throw BenchError(kNoRequest);
    const std::optional<Text> wrapped = message::WrapWithConfig(text);
    if (!wrapped) throw BenchError(kNoRequest);
    WriteText(Memo3, *wrapped);
}

// Sends what Memo3 holds, normally the output of Button7Click. Unlike Button4Click it takes the
// method name from edtMethod, passes nullopt as the last extend field and names a charset in the
// content type.
void TfrmDemo::SendTestRequest(const Text& baseAddress) {
    Memo4->clear();
    RequireAssistant();
    component::HttpClient client;
    component::CheckHeartbeat(client, baseAddress);

    // There is no separate blank check here: whatever EncodePayload rejects ends in the JSON
    // message.
    const std::optional<Text> payload = message::EncodePayload(ReadText(Memo3));
    if (!payload) throw BenchError(u"请填写正确JSON格式请求参数！");
    const std::vector<Text> fields =
        message::BuildExtendFields(ReadText(edtID), ReadText(edtMethod), *payload, std::nullopt);

    const component::ServiceReply answer =
        component::CallComponentService(client, baseAddress + u"/" + ReadText(Edit3), fields,
                                        u"application/x-www-form-urlencoded; charset=UTF-8", true);
    if (!answer.reply) {
        ShowNotice(answer.notice);
        return;
    }
    WriteText(Memo4, *answer.reply);
}

// Button10Click and Button12Click differ only in the base address they send to.
void TfrmDemo::Button10Click() { SendTestRequest(ReadText(Edit2)); }

void TfrmDemo::Button12Click() { SendTestRequest(ReadText(edtUrl)); }

// The raw reply stays in Memo4, so decoding can be repeated.
void TfrmDemo::Button11Click() { WriteText(Memo5, message::DecodeRetReply(ReadText(Memo4))); }
