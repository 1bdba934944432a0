// The industry library page: a method request handed straight to the library, and its reply.
#include "access/LibraryInvoker.h"
#include "environment/PubStr.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Reply.h"
#include "pages/DemoPages.h"
#include "pages/PageTexts.h"
#include "platform/BenchError.h"

namespace pages {

// The noise is renewed first, so the request built below uses the new value; it changes even when
// the data turns out empty and nothing is built.
void DemoPages::Button8Click() {
    setText("edtNois", newRequestNoise());
    Text dataText = text("Memo11");
    if (dataText.empty()) {
        view().Notice(texts::kNoData);
        return;
    }
    const MethodFields fields{"Edit7",  "CheckBox1", "edtRgn", "edtDept", "edtappid",
                              "Memo11", "edtNois",   "edtKey", "edtVersion"};
    setText("Memo12",
            message::BuildMethodRequest(ReadMethodRequest(fields, std::move(dataText))).request);
}

void DemoPages::Button23Click() {
    // Without a payload the exception leaves Memo1 as it was.
    const std::optional<Text> payload = message::EncodePayload(text("Memo12"));
    if (!payload) throw BenchError(texts::kNoJsonContent);
    setText("Memo1", *payload);
}

void DemoPages::Button1Click() {
    const Text reply =
        component::CallIndustryLibrary(text("Edit1"), text("Memo1"), record_.get(), transport_);
    setText("mmOut", reply);
}

// Decodes in place: the encoded reply is overwritten, and a second click starts from the decoded
// text.
void DemoPages::Button3Click() { setText("mmOut", message::DecodeReplyData(text("mmOut"))); }

void DemoPages::Button24Click() { setText("edtNois", message::NewRequestId()); }

// Takes the same path and request as Button1Click, but a call without a reply ends in a notice and
// leaves mmOut untouched.
void DemoPages::btn2Click() {
    const component::TryCallResult result =
        component::TryCallIndustryLibrary(text("Edit1"), text("Memo1"), record_.get(), transport_);
    if (!result.reply) {
        view().Notice(result.notice);
        return;
    }
    setText("mmOut", *result.reply);
}

// Works on a fixed string, so the page's fields do not affect the result.
void DemoPages::Button26Click() {
    setText("Edit8", environment::RightTextBefore(u"21090110", 2, 6));
}

}  // namespace pages
