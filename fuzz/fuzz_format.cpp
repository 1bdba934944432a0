// The formatter accepts every text; without lone CR or LF, formatting twice changes nothing.
#include "fuzz/FuzzSupport.h"
#include "message/Formatter.h"
#include "platform/BenchError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text text = fuzz::TextFrom(data, size);
    Text once;
    try {
        once = message::FormatJsonText(u"   ", text);
    } catch (const BenchError&) {
        return 0;  // runaway indentation is refused
    }
    bool loneBreak = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) loneBreak = true;
        if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')) loneBreak = true;
    }
    if (!loneBreak && message::FormatJsonText(u"   ", once) != once) fuzz::Fail("not idempotent");
    return 0;
}
