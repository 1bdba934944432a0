#include "pages/MemoText.h"

namespace pages {
namespace {

bool OnlyPairedBreaks(TextView text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 >= text.size() || text[i + 1] != u'\n') return false;
            ++i;
        } else if (text[i] == u'\n') {
            return false;
        }
    }
    return true;
}

}  // namespace

Text AsMemoText(Text text) {
    if (OnlyPairedBreaks(text)) return text;
    Text out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += u"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace pages
