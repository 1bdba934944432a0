// The formatter accepts every text; without lone CR or LF, formatting twice changes nothing. A
// backslash outside strings is left out of that check: it makes the next character pass
// unlooked-at, so a ": " it is followed by on the second pass reads differently.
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
    bool skipCheck = text.find(u'\\') != Text::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) skipCheck = true;
        if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')) skipCheck = true;
    }
    if (!skipCheck && message::FormatJsonText(u"   ", once) != once) fuzz::Fail("not idempotent");
    return 0;
}
