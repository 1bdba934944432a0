/*
 * Converts between UTF-16 and UTF-8. ASCII takes short paths, and the rest goes one code point at
 * a time. ToUtf8 and FromUtf8Strict size the output for the worst case, write through a raw
 * pointer and cut the string to the length used. Both decoders leave the question of what is
 * well-formed to DecodeOne and differ in how they take its nullopt: the strict one gives up, the
 * lossy one puts in U+FFFD.
 */
#include "platform/Utf.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Has no one-byte form, so cp must be at least 0x80; the caller deals with ASCII and provides the
// room. U+20AC becomes E2 82 AC.
char* AppendUtf8(char* d, char32_t cp) {
    if (cp < 0x800) {
        *d++ = static_cast<char>(0xC0 | (cp >> 6));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *d++ = static_cast<char>(0xE0 | (cp >> 12));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *d++ = static_cast<char>(0xF0 | (cp >> 18));
        *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return d;
}

char16_t* AppendUtf16(char16_t* d, char32_t cp) {
    if (cp < 0x10000) {
        *d++ = static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600 here; the upper ten bits give D83D and the lower ten DE00.
        cp -= 0x10000;
        *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return d;
}

// The same split for a string that grows as it goes, as the lossy decoder needs.
void AppendUtf16(Text& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one sequence at bytes[i]. Returns the code point and advances i past it, or returns
// nothing and advances i past the maximal ill-formed subpart (Unicode's "substitution of
// maximal subparts" practice), so the lossy decoder emits one U+FFFD per broken piece.
std::optional<char32_t> DecodeOne(BytesView bytes, size_t& i) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int need;
    char32_t cp;
    // The range allowed for the next continuation byte. Some lead bytes narrow it, for the first
    // one only.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // A lower second byte would encode a value below 0x800, which fits in two bytes.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // Below 0x90 the value would fit in three bytes; after F4, anything above 0x8F would pass
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return std::nullopt;
    }
    size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= bytes.size()) {
            i = j;
            return std::nullopt;
        }
        const auto b = static_cast<unsigned char>(bytes[j]);
        if (b < lo || b > hi) {
            // The offending byte is not consumed, as it may start a sequence: in E2 82 41 the
            // first two bytes fail together and 41 is then read as "A".
            i = j;
            return std::nullopt;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    i = j;
    return cp;
}

}  // namespace

// Most texts of the bench are ASCII (Base64, JSON names, digits): eight code units are checked
// and narrowed at a time before falling back to the general case.
Bytes ToUtf8(TextView text) {
    const char16_t* s = text.data();
    const std::size_t n = text.size();
    // Upper bound: one byte per unit, one more from U+0080, one more from U+0800 (a surrogate
    // pair takes six by this count and needs four).
    std::size_t bound = n;
    // A unit from U+0800 counts three in all. The loop below writes without checks and relies on
    // this bound.
    for (std::size_t i = 0; i < n; ++i) bound += (s[i] >= 0x80) + (s[i] >= 0x800);
    Bytes out(bound, '\0');
    char* d = out.data();
    std::size_t i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            std::uint64_t a, b;
            std::memcpy(&a, s + i, 8);
            std::memcpy(&b, s + i + 4, 8);
            // The mask covers the bits above 0x7F in each of the eight units, so one test finds
            // any that is not ASCII.
            if ((a | b) & 0xFF80FF80FF80FF80ull) break;
            for (int k = 0; k < 8; ++k) d[k] = static_cast<char>(s[i + k]);
            d += 8;
            i += 8;
        }
        // The fast loop may have used up the text, and s[i] would then lie past its end.
        if (i == n) break;
        char32_t c = s[i];
        if (c < 0x80) {
            *d++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips
            // the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        ++i;
        d = AppendUtf8(d, c);
    }
    out.resize(static_cast<std::size_t>(d - out.data()));
    return out;
}

std::optional<Text> FromUtf8Strict(BytesView bytes) {
    Text out(bytes.size(), u'\0');  // never more units than bytes
    char16_t* d = out.data();
    const char* s = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        while (i + 16 <= n) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            // Collects the top bit of each byte; any bit set means a byte that is not ASCII.
            if (_mm_movemask_epi8(bytes) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            // Interleaving with zeros widens each byte to a 16-bit unit, eight from each half.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(bytes, zero));
            d += 16;
            i += 16;
        }
#endif
        // Takes stretches too short for sixteen bytes, and is the only fast path where SSE2 is
        // missing.
        while (i + 8 <= n) {
            std::uint64_t a;
            std::memcpy(&a, s + i, 8);
            if (a & 0x8080808080808080ull) break;
            for (int k = 0; k < 8; ++k) d[k] = static_cast<unsigned char>(s[i + k]);
            d += 8;
            i += 8;
        }
        if (i == n) break;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            *d++ = b;
            ++i;
            continue;
        }
        auto cp = DecodeOne(bytes, i);
        if (!cp) return std::nullopt;
        d = AppendUtf16(d, *cp);
    }
    out.resize(static_cast<std::size_t>(d - out.data()));
    return out;
}

Text FromUtf8Lossy(BytesView bytes) {
    Text out;
    // Enough for any input: a broken piece uses up at least one byte and adds one unit.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Moves i forward on failure too, so the loop ends on any input.
        auto cp = DecodeOne(bytes, i);
        if (cp) {
            AppendUtf16(out, *cp);
        } else {
            out.push_back(kReplacement);
        }
    }
    return out;
}

}  // namespace platform
