// The formatter accepts every text and gives what its rules give when followed one character at a
// time; without lone CR or LF, formatting twice changes nothing. A backslash outside strings is
// left out of that check: it makes the next character pass unlooked-at, so a ": " it is followed
// by on the second pass reads differently.
#include "fuzz/FuzzSupport.h"
#include "message/Formatter.h"
#include "platform/BenchError.h"

namespace {

// The rules as they are written: clean the text first, then one step per character with the
// depth and the three flags.
Text FormatByTheRules(TextView unit, TextView text) {
    Text pairsGone;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
            continue;
        }
        pairsGone.push_back(text[i]);
    }
    Text cleaned;
    for (char16_t c : pairsGone) {
        if (c != u'\t') cleaned.push_back(c);
    }
    const std::size_t brace = cleaned.find(u'{');
    if (brace == Text::npos) return cleaned;
    Text out = cleaned.substr(0, brace);
    out.reserve(cleaned.size() * 4);
    long long depth = 0;
    bool inString = false, afterColon = false, escapeNext = false;
    auto indent = [&](long long n) {
        for (long long k = 0; k < n; ++k) out.append(unit);
    };
    for (std::size_t i = brace; i < cleaned.size(); ++i) {
        const char16_t c = cleaned[i];
        if (escapeNext) {
            escapeNext = false;
            if (c != u' ') out += c;
            continue;
        }
        if (inString && c != u'"' && c != u'\\') {
            out += c;
            continue;
        }
        switch (c) {
            case u'\\':
                out += c;
                escapeNext = true;
                break;
            case u'"':
                if (!inString && !afterColon) indent(depth);
                out += c;
                inString = !inString;
                afterColon = false;
                break;
            case u',':
                out += u",\r\n";
                afterColon = false;
                break;
            case u':':
                out += u": ";
                afterColon = true;
                break;
            case u'{':
            case u'[':
                if (!afterColon) indent(depth);
                out += c;
                out += u"\r\n";
                ++depth;
                afterColon = false;
                break;
            case u'}':
            case u']':
                out += u"\r\n";
                indent(depth - 1);
                out += c;
                --depth;
                break;
            case u' ':
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text text = fuzz::TextFrom(data, size);
    Text once;
    try {
        once = message::FormatJsonText(u"   ", text);
    } catch (const BenchError&) {
        return 0;  // runaway indentation is refused
    }
    if (once != FormatByTheRules(u"   ", text)) fuzz::Fail("differs from the rules");
    bool skipCheck = text.find(u'\\') != Text::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) skipCheck = true;
        if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')) skipCheck = true;
    }
    if (!skipCheck && message::FormatJsonText(u"   ", once) != once) fuzz::Fail("not idempotent");
    return 0;
}
