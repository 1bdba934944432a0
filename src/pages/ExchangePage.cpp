// The exchange page: init configuration, method request, call and decoding of the reply.
#include "access/ComponentService.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Formatter.h"
#include "message/Reply.h"
#include "pages/DemoPages.h"
#include "pages/MemoText.h"
#include "pages/PageTexts.h"
#include "platform/BenchError.h"
#include "platform/TextTrim.h"

namespace pages {

// An empty result means the notice has already been shown, so callers just return. The heartbeat
// runs before any request is built.
std::optional<Text> DemoPages::ExchangeAddress(component::HttpClient& client) {
    if (text("edtExeIp").empty()) {
        view().Notice(texts::kNoAddress);
        return std::nullopt;
    }
    Text baseAddress = platform::Trim(text("edtExeIp"));
    component::CheckHeartbeat(client, baseAddress);
    return baseAddress;
}

void DemoPages::btn3Click() {
    component::HttpClient client = NewClient();
    const std::optional<Text> baseAddress = ExchangeAddress(client);
    if (!baseAddress) return;

    message::InitRequestInput in;
    in.withRegion = checked("chk1");
    in.printPreview = checked("chk2");
    in.url = text("edturlp");
    in.appkey = text("edtappkeyp");
    in.type = text("edtTypep");
    in.region = text("edtregionp");
    in.deptcode = text("edtdeptp");
    in.appid = text("edtappidp");
    in.noise = text("edtNoisep");
    in.version = text("edtverp");
    in.fieldId = newFieldId();
    const message::InitRequestTexts built = message::BuildInitRequest(in);

    // Each setText replaces the whole memo, so record keeps growing and the third write holds all
    // three sections.
    Text record = u"======以下是初始化原串=====\r\n" + built.config;
    setText("mmoInit", record);
    record += u"\r\n======以下是初始化参数=====\r\n" + built.request;
    setText("mmoInit", record);
    record += u"\r\n======以下是调用EXE参数=====\r\n" + message::JoinFieldLines(built.extendFields);
    setText("mmoInit", record);

    const component::ServiceReply answer = component::CallComponentService(
        client, *baseAddress + u"/extend", built.extendFields, texts::kFormContentType, false);
    // Without a reply only the notice appears, and Memo10 keeps what it held before.
    if (!answer.reply) {
        view().Notice(answer.notice);
        return;
    }
    setText("Memo10", *answer.reply);
}

void DemoPages::Button19Click() {
    // The noise goes into its field first because ReadMethodRequest takes it from there by name;
    // field and built request then agree. With empty data the field still changes, though no
    // request is built.
    setText("edtNoisep", newRequestNoise());
    Text dataText = text("mmodatap");
    if (dataText.empty()) {
        view().Notice(texts::kNoData);
        return;
    }
    // The values are matched to MethodFields by position, and all nine are const char*, so the
    // compiler would not notice two swapped names.
    const MethodFields fields{"edt2",       "chk1",      "edtregionp", "edtdeptp", "edtappidp",
                              "mmodatap",   "edtNoisep", "edtappkeyp", "edtverp"};
    setText("mmodatamp",
            message::BuildMethodRequest(ReadMethodRequest(fields, std::move(dataText))).request);
}

// Sends mmodatamp as it stands, including edits made after Button19Click built it. The empty check
// comes first, so no heartbeat goes out for nothing.
void DemoPages::btn5Click() {
    const Text request = text("mmodatamp");
    if (request.empty()) {
        view().Notice(texts::kNoData);
        return;
    }
    component::HttpClient client = NewClient();
    const std::optional<Text> baseAddress = ExchangeAddress(client);
    if (!baseAddress) return;

    const std::optional<Text> payload = message::EncodePayload(request);
    // This throw leaves for the error boundary, before mmoRequest is touched.
    if (!payload) throw BenchError(texts::kNoJsonContent);
    const std::vector<Text> fields =
        message::BuildExtendFields(newFieldId(), u"CallVantrel", *payload, Text(u"Vantrel"));
    // Shown before the call, so the sent fields stay readable when the call fails.
    setText("mmoRequest", message::JoinFieldLines(fields));

    const component::ServiceReply answer = component::CallComponentService(
        client, *baseAddress + u"/extend", fields, texts::kFormContentType, false);
    if (!answer.reply) {
        view().Notice(answer.notice);
        return;
    }
    setText("mmortnp", *answer.reply);
}

void DemoPages::btn6Click() {
    // The reply data as mmo1 would give it back.
    const Text data = AsMemoText(message::DecodeDataText(text("mmortnp")));
    Text summary;
    try {
        summary = message::DecodeReplySummary(data);
    } catch (...) {
        // The reply data stays in mmo1 when the summary cannot be made of it.
        setText("mmo1", data);
        // Rethrown so that the boundary still reports the error.
        throw;
    }
    // On success the summary replaces the reply data before the window draws again, so the data is
    // not written first.
    setText("mmo1", summary);
}

// Decodes in place the reply btn3Click put there. Both decoding steps finish before setText, so an
// exception leaves the reply intact; after success the field holds the summary instead.
void DemoPages::Button21Click() {
    setText("Memo10", message::DecodeReplySummary(message::DecodeDataText(text("Memo10"))));
}

// Button19Click overwrites this value with its own noise when it builds a request.
void DemoPages::Button18Click() { setText("edtNoisep", message::NewRequestId()); }

void DemoPages::Button20Click() {
    setText("mmodatamp", message::FormatJsonText(u"   ", text("mmodatamp")));
}

// Replaces any request built in mmodatamp, the field btn5Click sends.
void DemoPages::btn4Click() { setText("mmodatamp", message::EncodeBase64Text(text("mmodatap"))); }

}  // namespace pages
