/*
 * Brings text to the CR LF form a memo gives back. AsMemoText first asks IsMemoText and returns a
 * conforming text without rebuilding it; otherwise it copies the runs between breaks. Both step
 * through the text with FindLineBreak, which compares blocks of units and leaves the last few to a
 * plain loop.
 */
#include "pages/MemoText.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pages {

std::size_t FindLineBreak(TextView text, std::size_t from) {
    const char16_t* p = text.data() + from;
    const char16_t* const end = text.data() + text.size();
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    while (end - p >= 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, cr), _mm_cmpeq_epi16(x, lf)));
        // The mask has two bits per unit, so the lowest set bit is halved: bit 6 means unit 3.
        if (mask != 0) return static_cast<std::size_t>(p - text.data()) + (__builtin_ctz(mask) >> 1);
        p += 8;
    }
#else
    constexpr std::uint64_t kOnes = 0x0001000100010001ull;
    constexpr std::uint64_t kHigh = 0x8000800080008000ull;
    // Nonzero exactly when some lane is zero. Higher lanes may be flagged falsely, so the plain
    // loop finds the position.
    auto zeroLane = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (end - p >= 4) {
        std::uint64_t x;
        std::memcpy(&x, p, sizeof x);
        if (zeroLane(x ^ (0x0D * kOnes)) | zeroLane(x ^ (0x0A * kOnes))) break;
        p += 4;
    }
#endif
    while (p != end && *p != u'\r' && *p != u'\n') ++p;
    return static_cast<std::size_t>(p - text.data());
}

bool IsMemoText(TextView text) {
    const std::size_t n = text.size();
    for (std::size_t i = FindLineBreak(text, 0); i < n; i = FindLineBreak(text, i + 2)) {
        if (text[i] != u'\r' || i + 1 >= n || text[i + 1] != u'\n') return false;
    }
    return true;
}

Text AsMemoText(Text text) {
    if (IsMemoText(text)) return text;
    const std::size_t n = text.size();
    Text out;
    out.reserve(n + 16);
    for (std::size_t run = 0;;) {
        std::size_t at = FindLineBreak(text, run);
        out.append(text, run, at - run);
        if (at == n) break;
        // Steps over the LF of a pair so that it yields one break; "a\nb\r" becomes "a\r\nb\r\n".
        if (text[at] == u'\r' && at + 1 < n && text[at + 1] == u'\n') ++at;
        out += u"\r\n";
        run = at + 1;
    }
    return out;
}

}  // namespace pages
