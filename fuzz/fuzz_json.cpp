// The JSON reader and both compact writers: no crash, the same result from the document and from
// the streaming writer, and a compact text that is stable from its second pass on (the first may
// still turn a double -0, written "-0", into the integer 0).
#include "fuzz/FuzzSupport.h"
#include "message/Envelope.h"
#include "message/Json.h"
#include "platform/BenchError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text text = fuzz::TextFrom(data, size);
    std::optional<Text> streamed;
    std::string streamError;
    try {
        streamed = message::CompactJson(text);
    } catch (const BenchError& e) {
        streamError = e.what();
    }
    std::optional<message::JsonObject> document;
    std::string documentError;
    try {
        document = message::ParseJsonObject(text);
    } catch (const BenchError& e) {
        documentError = e.what();
    }
    if (streamError != documentError) fuzz::Fail("the two readers disagree on the error");
    if (!streamError.empty()) return 0;
    if (streamed.has_value() != document.has_value()) fuzz::Fail("the two readers disagree");
    if (!streamed) return 0;
    if (message::WriteCompactJson(*document) != *streamed) fuzz::Fail("the two writers disagree");
    const Text twice = *message::CompactJson(*streamed);
    if (*message::CompactJson(twice) != twice) fuzz::Fail("compact text is not stable");
    return 0;
}
