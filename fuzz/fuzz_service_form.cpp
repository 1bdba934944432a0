// The reference service's form decoding: any body decodes to fields or is refused; decoded
// fields encode and decode to the same fields; a decoding that keeps only some names keeps the
// same values and refuses the same bodies; the print reply built from them is the form encoding
// of a JSON object.
#include <map>

#include "ServiceRoutes.h"
#include "access/HttpForm.h"
#include "fuzz/FuzzSupport.h"
#include "message/Envelope.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::optional<std::map<Text, Text>> fields = service::DecodeForm(body);
    // The names the service's routes read.
    static constexpr TextView kWanted[] = {u"jsonp", u"id", u"func", u"payload", u"dllName"};
    const std::optional<std::map<Text, Text>> kept = service::DecodeForm(body, kWanted);
    if (kept.has_value() != fields.has_value()) fuzz::Fail("kept names refuse other bodies");
    if (!fields) return 0;
    std::map<Text, Text> expected;
    for (TextView name : kWanted) {
        if (const auto it = fields->find(Text(name)); it != fields->end()) expected.insert(*it);
    }
    if (*kept != expected) fuzz::Fail("kept names decode to other values");

    Bytes again;
    for (const auto& [name, value] : *fields) {
        if (!again.empty()) again.push_back('&');
        component::AppendFormEncoded(again, platform::ToUtf8(name));
        again.push_back('=');
        component::AppendFormEncoded(again, platform::ToUtf8(value));
    }
    if (service::DecodeForm(again) != fields) fuzz::Fail("fields changed on a second round");

    // The reply is one encoded text, not name=value pairs: decode it as a single value.
    const std::optional<std::map<Text, Text>> reply =
        service::DecodeForm("r=" + service::PrintReply(*fields));
    if (!reply || reply->size() != 1) fuzz::Fail("print reply is not one encoded text");
    try {
        if (!message::CompactJson(reply->begin()->second)) fuzz::Fail("print reply is empty");
    } catch (const BenchError&) {
        fuzz::Fail("print reply is no JSON object");
    }
    return 0;
}
