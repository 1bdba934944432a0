// The industry library page: a method request handed straight to the library, and its reply.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "access/LibraryInvoker.h"
#include "environment/PubStr.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Reply.h"
#include "platform/BenchError.h"
#include "ui/UiText.h"
#include "ui/Unit2.h"

using ui::ReadText;
using ui::WriteText;

// First step of the page: Memo11 becomes a request in Memo12, Button23Click encodes that into
// Memo1, Button1Click hands it to the library and Button3Click decodes the reply. As on the
// exchange page, the noise changes even when there is no data.
void TfrmDemo::Button8Click() {
    WriteText(edtNois, message::NewNoise());
    const Text dataText = ReadText(Memo11);
    if (dataText.empty()) {
        ShowNotice(u"无数据");
        return;
    }
    message::MethodRequestInput in;
    in.method = ReadText(Edit7);
    // CheckBox1 does on this page what chk1 does on the exchange page.
    in.withRegion = CheckBox1->isChecked();
    in.region = ReadText(edtRgn);
    in.deptcode = ReadText(edtDept);
    in.appid = ReadText(edtappid);
    in.dataText = dataText;
    in.noise = ReadText(edtNois);
    in.appkey = ReadText(edtKey);
    in.version = ReadText(edtVersion);
    WriteText(Memo12, message::BuildMethodRequest(in).request);
}

void TfrmDemo::Button23Click() {
    // Without a payload the error box appears and Memo1 keeps its earlier text.
    const std::optional<Text> payload = message::EncodePayload(ReadText(Memo12));
    if (!payload) throw BenchError(u"没有可解析的JSON内容");
    WriteText(Memo1, *payload);
}

void TfrmDemo::Button1Click() {
    // The call comes before the memo is cleared, so when it throws, the previous reply stays
    // visible.
    const Text reply = component::CallIndustryLibrary(ui::Trim(ReadText(Edit1)), ReadText(Memo1));
    mmOut->clear();
    WriteText(mmOut, reply);
}

// The decoded text replaces the reply, so the encoded form is gone after this step.
void TfrmDemo::Button3Click() { WriteText(mmOut, message::DecodeReplyData(ReadText(mmOut))); }

void TfrmDemo::Button24Click() { WriteText(edtNois, message::NewRequestId()); }

// Unlike Button1Click, this takes a missing reply as a result with a notice, and passes the path
// exactly as typed.
void TfrmDemo::btn2Click() {
    const component::TryCallResult result =
        component::TryCallIndustryLibrary(ReadText(Edit1), ReadText(Memo1));
    if (!result.reply) {
        ShowNotice(result.notice);
        return;
    }
    mmOut->clear();
    WriteText(mmOut, *result.reply);
}

void TfrmDemo::Button26Click() {
    WriteText(Edit8, environment::RightTextBefore(u"21090110", 2, 6));
}
