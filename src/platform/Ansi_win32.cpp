#include <windows.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/Ansi.h"
#include "platform/Charset_p.h"

namespace platform {
namespace {

std::mutex g_mutex;
unsigned g_override = 0;  // 0: the system's ANSI code page

unsigned CurrentCodePage() {
    std::lock_guard lock(g_mutex);
    return g_override != 0 ? g_override : GetACP();
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// No best-fit: a character the code page cannot hold becomes "?", never a look-alike ("é" stays
// unmappable in a code page without it instead of turning into "e"). UTF-8 takes neither flag
// nor default character. usedDefault tells whether a "?" was put in.
void AppendEncoded(TextView text, unsigned codePage, Bytes& out, bool* usedDefault) {
    if (text.empty()) return;
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = utf8 ? nullptr : "?";
    BOOL defaulted = FALSE;
    BOOL* defaultedOut = utf8 ? nullptr : &defaulted;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    const int need =
        WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, fallback, defaultedOut);
    if (need <= 0) {
        if (usedDefault) *usedDefault = true;
        return;
    }
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(need));
    WideCharToMultiByte(codePage, flags, wide, length, out.data() + at, need, fallback,
                        defaultedOut);
    if (usedDefault) *usedDefault = defaulted != FALSE;
}

}  // namespace

Bytes Ansi::Encode(TextView text) {
    const unsigned codePage = CurrentCodePage();
    Bytes out;
    // The system writes one "?" per UTF-16 unit, so a character beyond U+FFFF that the code page
    // cannot hold would come out as "??", and a lone surrogate as U+FFFD in UTF-8. Surrogates go
    // one character at a time, so each such character is one "?".
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsHigh(text[i]) && !IsLow(text[i])) continue;
        AppendEncoded(text.substr(runStart, i - runStart), codePage, out, nullptr);
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            Bytes pair;
            bool defaulted = false;
            AppendEncoded(text.substr(i, 2), codePage, pair, &defaulted);
            out += defaulted ? Bytes("?") : pair;
            ++i;
        } else {
            out += '?';
        }
        runStart = i + 1;
    }
    AppendEncoded(text.substr(std::min(runStart, text.size())), codePage, out, nullptr);
    return out;
}

Text Ansi::Decode(BytesView bytes) { return detail::DecodeCodePage(bytes, CurrentCodePage()); }

std::string Ansi::CodePage() {
    const unsigned codePage = CurrentCodePage();
    return codePage == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

void Ansi::SetCodePageForTesting(const std::string& name) {
    unsigned codePage = 0;
    if (!name.empty()) {
        std::optional<unsigned> known = detail::CodePageOfCharset(name);
        if (!known || !IsValidCodePage(*known)) {
            throw std::runtime_error("no code page is named " + name);
        }
        codePage = *known;
    }
    std::lock_guard lock(g_mutex);
    g_override = codePage;
}

}  // namespace platform
