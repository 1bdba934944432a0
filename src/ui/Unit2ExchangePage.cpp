// The exchange page: init configuration, method request, call and decoding of the reply.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "access/ComponentService.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Formatter.h"
#include "message/Reply.h"
#include "platform/BenchError.h"
#include "ui/UiText.h"
#include "ui/Unit2.h"

using ui::ReadText;
using ui::WriteText;

namespace {

const Text kFormContentType = u"application/x-www-form-urlencoded";
const Text kNoAddress = u"请填写客户端组件地址!";
const Text kNoData = u"无数据";
// The pages' own wording where a JSON value is needed and the text holds only blanks.
const Text kNoJsonContent = u"没有可解析的JSON内容";

}  // namespace

// Sets up the component: check the address, test the heartbeat, build the init texts, show them,
// then post them to "/extend". The reply stays encoded in Memo10 until Button21Click decodes it.
void TfrmDemo::btn3Click() {
    if (ReadText(edtExeIp).empty()) {
        ShowNotice(kNoAddress);
        return;
    }
    const Text baseAddress = ui::Trim(ReadText(edtExeIp));
    component::HttpClient client;
    // No result is looked at, so only an exception from the heartbeat keeps the request from being
    // sent.
    component::CheckHeartbeat(client, baseAddress);

    message::InitRequestInput in;
    in.withRegion = chk1->isChecked();
    in.printPreview = chk2->isChecked();
    in.url = ReadText(edturlp);
    in.appkey = ReadText(edtappkeyp);
    in.type = ReadText(edtTypep);
    in.region = ReadText(edtregionp);
    in.deptcode = ReadText(edtdeptp);
    in.appid = ReadText(edtappidp);
    in.noise = ReadText(edtNoisep);
    in.version = ReadText(edtverp);
    // A new value for each click, separate from the noise the page shows.
    in.fieldId = message::NewNoise();
    const message::InitRequestTexts built = message::BuildInitRequest(in);

    Text record = u"======以下是初始化原串=====\r\n" + built.config;
    // The memo is rewritten after each part, so when a later step throws, the parts already built
    // can still be read.
    WriteText(mmoInit, record);
    record += u"\r\n======以下是初始化参数=====\r\n" + built.request;
    WriteText(mmoInit, record);
    record += u"\r\n======以下是调用EXE参数=====\r\n" + message::JoinFieldLines(built.extendFields);
    WriteText(mmoInit, record);

    const component::ServiceReply answer = component::CallComponentService(
        client, baseAddress + u"/extend", built.extendFields, kFormContentType, false);
    if (!answer.reply) {
        ShowNotice(answer.notice);
        return;
    }
    WriteText(Memo10, *answer.reply);
}

// The noise is renewed before the data is checked, so it changes even when the notice ends the
// handler. The request then reads it back from the field, which keeps the noise on the page equal
// to the one used.
void TfrmDemo::Button19Click() {
    WriteText(edtNoisep, message::NewNoise());
    const Text dataText = ReadText(mmodatap);
    if (dataText.empty()) {
        ShowNotice(kNoData);
        return;
    }
    message::MethodRequestInput in;
    in.method = ReadText(edt2);
    in.withRegion = chk1->isChecked();
    in.region = ReadText(edtregionp);
    in.deptcode = ReadText(edtdeptp);
    in.appid = ReadText(edtappidp);
    in.dataText = dataText;
    in.noise = ReadText(edtNoisep);
    in.appkey = ReadText(edtappkeyp);
    in.version = ReadText(edtverp);
    WriteText(mmodatamp, message::BuildMethodRequest(in).request);
}

// Sends mmodatamp as it stands, including changes made by hand or by Button20Click. The reply goes
// to mmortnp for btn6Click.
void TfrmDemo::btn5Click() {
    const Text request = ReadText(mmodatamp);
    if (request.empty()) {
        ShowNotice(kNoData);
        return;
    }
    if (ReadText(edtExeIp).empty()) {
        ShowNotice(kNoAddress);
        return;
    }
    const Text baseAddress = ui::Trim(ReadText(edtExeIp));
    component::HttpClient client;
    component::CheckHeartbeat(client, baseAddress);

    const std::optional<Text> payload = message::EncodePayload(request);
    // Thrown rather than shown as a notice, so RunHandler ends the handler with the error box.
    if (!payload) throw BenchError(kNoJsonContent);
    const std::vector<Text> fields =
        message::BuildExtendFields(message::NewNoise(), u"CallVantrel", *payload, Text(u"Vantrel"));
    // Shown before the call, so the fields can be read even when the call fails.
    WriteText(mmoRequest, message::JoinFieldLines(fields));

    const component::ServiceReply answer = component::CallComponentService(
        client, baseAddress + u"/extend", fields, kFormContentType, false);
    if (!answer.reply) {
        ShowNotice(answer.notice);
        return;
    }
    WriteText(mmortnp, *answer.reply);
}

void TfrmDemo::btn6Click() {
    // The reply data as mmo1 would hold it. It is put into mmo1 only when the summary fails:
    // on success the summary replaces it before any repaint.
    const Text data = ui::AsMemoText(message::DecodeDataText(ReadText(mmortnp)));
    Text summary;
    try {
        summary = message::DecodeReplySummary(data);
    } catch (...) {
        WriteText(mmo1, data);
        // Passed on so that RunHandler shows the error while the decoded data stays in mmo1.
        throw;
    }
    WriteText(mmo1, summary);
}

// Decodes in place: the summary replaces the encoded reply, so a second press takes the summary as
// its input. If decoding throws, Memo10 is unchanged.
void TfrmDemo::Button21Click() {
    WriteText(Memo10, message::DecodeReplySummary(message::DecodeDataText(ReadText(Memo10))));
}

// The value holds for btn3Click, but Button19Click overwrites it with a new noise before building.
void TfrmDemo::Button18Click() { WriteText(edtNoisep, message::NewRequestId()); }

// Works on the built request that btn5Click sends, not on the data in mmodatap. Text that makes
// the formatter throw stays as it was.
void TfrmDemo::Button20Click() {
    WriteText(mmodatamp, message::FormatJsonText(u"   ", ReadText(mmodatamp)));
}

void TfrmDemo::btn4Click() { WriteText(mmodatamp, message::EncodeBase64Text(ReadText(mmodatap))); }
