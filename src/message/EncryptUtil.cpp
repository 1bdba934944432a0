#include "message/EncryptUtil.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Ansi.h"
#include "platform/BenchError.h"
#include "platform/Clock.h"
#include "platform/Guid.h"
#include "platform/Md5.h"
#include "platform/TextTrim.h"
#include "platform/Utf.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#endif

namespace message {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Two alphabet characters for every 12-bit value, laid out in memory order so one 16-bit store
// writes both: one table look-up per half of a group.
struct PairTable {
    std::array<std::uint16_t, 4096> pairs{};
    constexpr PairTable() {
        for (int i = 0; i < 4096; ++i) {
            const auto first = static_cast<std::uint16_t>(kAlphabet[i >> 6] & 0xFF);
            const auto second = static_cast<std::uint16_t>(kAlphabet[i & 63] & 0xFF);
            pairs[i] = std::endian::native == std::endian::little
                           ? static_cast<std::uint16_t>(first | (second << 8))
                           : static_cast<std::uint16_t>((first << 8) | second);
        }
    }
};
constexpr PairTable kPairs;

inline std::uint64_t LoadBigEndian64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

constexpr std::uint8_t kSkip = 0xFF;  // not part of the alphabet
constexpr std::uint8_t kPad = 0xFE;   // "="

struct DecodeTable {
    std::array<std::uint8_t, 256> value{};
    // The three bytes of a group, pre-shifted per position and OR-ed together in memory order;
    // a character outside the alphabet sets bit 24 or above.
    std::array<std::uint32_t, 256> at[4]{};
    constexpr DecodeTable() {
        for (auto& v : value) v = kSkip;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
        value['='] = kPad;
        for (int c = 0; c < 256; ++c) {
            const std::uint32_t v = value[c];
            if (v >= 64) {
                for (auto& table : at) table[c] = 0xFF000000u;
                continue;
            }
            const std::uint32_t group[4] = {v << 18, v << 12, v << 6, v};
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t g = group[k];
                // Bytes of the 24-bit group in memory order: high byte first.
                at[k][c] = ((g >> 16) & 0xFF) | (g & 0xFF00) | ((g & 0xFF) << 16);
            }
        }
    }
};
constexpr DecodeTable kDecode;
static_assert(std::endian::native == std::endian::little, "the decode tables assume little-endian");

// Wide paths for x86-64 machines with AVX2, chosen at run time: 24 bytes to 32 characters per step
// and back. Only where the stack is kept 32-byte aligned for the spills of 256-bit values, which
// the Windows compilers of this project do not guarantee.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define BENCH_BASE64_AVX2 1
#endif

#ifdef BENCH_BASE64_AVX2
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Encodes whole steps of 24 bytes while 28 can be read; returns the bytes consumed.
__attribute__((target("avx2"))) std::size_t EncodeBase64Avx2(const unsigned char* in,
                                                             std::size_t n, char* out) {
    const __m256i shuffle = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                             1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    // Added to each index after the reduction below: 'a'-26, '0'-52 (ten times), '+'-62, '/'-63,
    // 'A'.
    const __m256i shift = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65,
                                           0, 0, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19,
                                           -16, 65, 0, 0);
    std::size_t i = 0;
    for (; i + 28 <= n; i += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        v = _mm256_shuffle_epi8(v, shuffle);
        // The four 6-bit fields of each group, one per byte, in output order.
        const __m256i a = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                             _mm256_set1_epi32(0x04000040));
        const __m256i b = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                             _mm256_set1_epi32(0x01000010));
        const __m256i idx = _mm256_or_si256(a, b);
        __m256i reduced = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
        const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
        reduced = _mm256_or_si256(reduced, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
        const __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(shift, reduced), idx);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
    }
    return i;
}

// All ones in the bytes of c from low to high (all below 0x80).
__attribute__((target("avx2"))) inline __m256i WithinAvx2(__m256i c, char low, char high) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), c));
}

// The values of 32 alphabet characters, or false when one of them is anything else.
__attribute__((target("avx2"))) inline bool ValuesAvx2(__m256i c, __m256i& values) {
    const __m256i upper = WithinAvx2(c, 'A', 'Z');
    const __m256i lower = WithinAvx2(c, 'a', 'z');
    const __m256i digit = WithinAvx2(c, '0', '9');
    const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
    const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
    const __m256i valid = _mm256_or_si256(_mm256_or_si256(upper, lower),
                                          _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
    if (_mm256_movemask_epi8(valid) != -1) return false;
    const __m256i offset = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(upper, _mm256_set1_epi8(-65)),
                        _mm256_and_si256(lower, _mm256_set1_epi8(-71))),
        _mm256_or_si256(_mm256_and_si256(digit, _mm256_set1_epi8(4)),
                        _mm256_or_si256(_mm256_and_si256(plus, _mm256_set1_epi8(19)),
                                        _mm256_and_si256(slash, _mm256_set1_epi8(16)))));
    values = _mm256_add_epi8(c, offset);
    return true;
}

// 32 values to 24 bytes; 32 bytes are stored.
__attribute__((target("avx2"))) inline void PackAvx2(__m256i values, char* out) {
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i packed =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

__attribute__((target("avx2"))) inline __m256i Load32Avx2(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// 32 code units narrowed to bytes; a unit above 0xFF becomes 0xFF, which no alphabet holds.
__attribute__((target("avx2"))) inline __m256i Load32Avx2(const char16_t* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Decodes whole runs of 32 alphabet characters while the output has room for a 32-byte store;
// returns the units consumed, with *d moved past what was written.
template <class Unit>
__attribute__((target("avx2"))) std::size_t DecodeBase64Avx2(const Unit* in, std::size_t n,
                                                             char*& d) {
    std::size_t i = 0;
    __m256i values;
    // 32 units give 24 bytes; the store writes 32, so 11 more units must follow (the buffer has
    // three bytes for every four units, plus four).
    for (; i + 48 <= n && ValuesAvx2(Load32Avx2(in + i), values); i += 32, d += 24) {
        PackAvx2(values, d);
    }
    return i;
}
#endif

// The first CR at or after i, or n; four units per step, as most decoded texts hold none.
std::size_t FindCr(const Text& text, std::size_t i) {
    constexpr std::uint64_t kOnes = 0x0001000100010001ull;
    constexpr std::uint64_t kHigh = 0x8000800080008000ull;
    const std::size_t n = text.size();
    for (; i + 4 <= n; i += 4) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        x ^= 0x0D * kOnes;
        if ((x - kOnes) & ~x & kHigh) break;
    }
    while (i < n && text[i] != u'\r') ++i;
    return i;
}

// Removes every CR LF pair in one scan from left to right; a lone CR or LF stays.
Text RemoveCrLf(Text text) {
    std::size_t n = text.size();
    const std::size_t first = FindCr(text, 0);
    if (first == n) return text;
    std::size_t w = first;
    for (std::size_t r = first; r < n; ++r) {
        if (text[r] == u'\r' && r + 1 < n && text[r + 1] == u'\n') {
            ++r;
            continue;
        }
        text[w++] = text[r];
    }
    text.resize(w);
    return text;
}

// Narrows an ASCII-only byte string to text.
Text WidenAscii(BytesView bytes) {
    Text out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

}  // namespace

Bytes EncodeBase64(BytesView bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    Bytes out((n + 2) / 3 * 4, '\0');
    char* d = out.data();
    std::size_t i = 0;
#ifdef BENCH_BASE64_AVX2
    if (HasAvx2()) {
        i = EncodeBase64Avx2(in, n, d);
        d += i / 3 * 4;
    }
#endif
    // Twelve bytes per step through two eight-byte loads (the last two bytes of each are read,
    // not used), the eight characters of each half gathered for one store.
    auto eight = [](std::uint64_t v) {
        return std::uint64_t{kPairs.pairs[(v >> 52) & 0xFFF]} |
               (std::uint64_t{kPairs.pairs[(v >> 40) & 0xFFF]} << 16) |
               (std::uint64_t{kPairs.pairs[(v >> 28) & 0xFFF]} << 32) |
               (std::uint64_t{kPairs.pairs[(v >> 16) & 0xFFF]} << 48);
    };
    for (; i + 14 <= n; i += 12, d += 16) {
        const std::uint64_t a = eight(LoadBigEndian64(in + i));
        const std::uint64_t b = eight(LoadBigEndian64(in + i + 6));
        std::memcpy(d, &a, 8);
        std::memcpy(d + 8, &b, 8);
    }
    for (; i + 8 <= n; i += 6, d += 8) {
        const std::uint64_t a = eight(LoadBigEndian64(in + i));
        std::memcpy(d, &a, 8);
    }
    for (; i + 3 <= n; i += 3, d += 4) {
        std::uint32_t v =
            (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        const std::uint16_t hi = kPairs.pairs[v >> 12];
        const std::uint16_t lo = kPairs.pairs[v & 0xFFF];
        std::memcpy(d, &hi, 2);
        std::memcpy(d + 2, &lo, 2);
    }
    if (n - i == 1) {
        std::uint32_t v = in[i];
        d[0] = kAlphabet[v >> 2];
        d[1] = kAlphabet[(v & 3) << 4];
        d[2] = '=';
        d[3] = '=';
    } else if (n - i == 2) {
        std::uint32_t v = (std::uint32_t{in[i]} << 8) | in[i + 1];
        d[0] = kAlphabet[v >> 10];
        d[1] = kAlphabet[(v >> 4) & 63];
        d[2] = kAlphabet[(v & 15) << 2];
        d[3] = '=';
    }
    return out;
}

namespace {

// One decoder for bytes and for the code units of a text: a unit above U+007F is never part of
// the alphabet, so a text is read as it stands, its non-ASCII characters skipped as their UTF-8
// bytes would be, without a narrowed copy.
inline std::uint8_t ValueOf(unsigned char c) { return kDecode.value[c]; }
inline std::uint8_t ValueOf(char16_t c) { return c < 0x80 ? kDecode.value[c] : kSkip; }

// Four units at p as table indexes, or false when one of them lies outside the tables.
inline bool LoadGroup(const unsigned char* p, unsigned (&c)[4]) {
    for (int k = 0; k < 4; ++k) c[k] = p[k];
    return true;
}
inline bool LoadGroup(const char16_t* p, unsigned (&c)[4]) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if (x & 0xFF00FF00FF00FF00ull) return false;
    for (int k = 0; k < 4; ++k) c[k] = p[k];
    return true;
}

// Groups of four are taken from the alphabet characters and "=" alone, wherever other bytes
// stand. Groups after padding are decoded too. Beyond the defined cases: a "=" where a group
// would begin is stray padding and is skipped; a group with "=" second carries no whole byte and
// yields nothing; a last group of two or three characters decodes as if padded; a single
// leftover character is ignored.
template <class Unit>
Bytes DecodeBase64Units(const Unit* in, std::size_t n) {
    Bytes out(n / 4 * 3 + 4, '\0');
    char* d = out.data();
    std::size_t i = 0;
    std::uint8_t group[4];
    int have = 0;
    auto flush = [&](int count) {
        // count: characters in the group (2 to 4); '=' has the value kPad here.
        if (group[1] == kPad) return;
        std::uint32_t v0 = group[0], v1 = group[1];
        *d++ = static_cast<char>((v0 << 2) | (v1 >> 4));
        if (count < 3 || group[2] == kPad) return;
        std::uint32_t v2 = group[2];
        *d++ = static_cast<char>(((v1 & 15) << 4) | (v2 >> 2));
        if (count < 4 || group[3] == kPad) return;
        *d++ = static_cast<char>(((v2 & 3) << 6) | group[3]);
    };
    while (i < n) {
        // Fast path: four alphabet characters in a row, at a group boundary.
        if (have == 0) {
            // Four bytes are stored and three kept: the buffer has room past its end. Two groups
            // per step while both are whole.
#ifdef BENCH_BASE64_AVX2
            if (HasAvx2()) i += DecodeBase64Avx2(in + i, n - i, d);
#endif
            unsigned c[4], e[4];
            while (i + 8 <= n && LoadGroup(in + i, c) && LoadGroup(in + i + 4, e)) {
                const std::uint32_t v = kDecode.at[0][c[0]] | kDecode.at[1][c[1]] |
                                        kDecode.at[2][c[2]] | kDecode.at[3][c[3]];
                const std::uint32_t w = kDecode.at[0][e[0]] | kDecode.at[1][e[1]] |
                                        kDecode.at[2][e[2]] | kDecode.at[3][e[3]];
                if ((v | w) & 0xFF000000u) break;
                const std::uint64_t both = v | (std::uint64_t{w} << 24);
                std::memcpy(d, &both, 8);
                d += 6;
                i += 8;
            }
            while (i + 4 <= n && LoadGroup(in + i, c)) {
                const std::uint32_t v = kDecode.at[0][c[0]] | kDecode.at[1][c[1]] |
                                        kDecode.at[2][c[2]] | kDecode.at[3][c[3]];
                if (v & 0xFF000000u) break;
                std::memcpy(d, &v, 4);
                d += 3;
                i += 4;
            }
            if (i >= n) break;
        }
        std::uint8_t v = ValueOf(in[i++]);
        if (v == kSkip) continue;
        if (v == kPad && have == 0) continue;  // stray padding
        group[have++] = v;
        if (have == 4) {
            flush(4);
            have = 0;
        }
    }
    if (have >= 2) flush(have);
    out.resize(static_cast<std::size_t>(d - out.data()));
    return out;
}

}  // namespace

Bytes DecodeBase64(BytesView text) {
    return DecodeBase64Units(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

Text EncodeBase64Text(TextView text) { return WidenAscii(EncodeBase64(platform::ToUtf8(text))); }

Text DecodeBase64Text(TextView text) {
    auto decoded = platform::FromUtf8Strict(DecodeBase64Units(text.data(), text.size()));
    if (!decoded) return Text();
    return RemoveCrLf(std::move(*decoded));
}

Text UrlDecodeText(TextView text) {
    Bytes bytes = platform::Ansi::Encode(text);
    // A zero byte ends the text: a "%" before it has nothing after it to consume, and no message
    // may quote the zero (a message box would cut the text there).
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    Bytes out;
    out.reserve(bytes.size());
    auto hexValue = [](unsigned char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '+') {
            out.push_back(' ');
        } else if (c != '%') {
            out.push_back(static_cast<char>(c));
        } else if (i + 1 < bytes.size() && bytes[i + 1] == '%') {
            out.push_back('%');
            ++i;
        } else {
            const std::string position = std::to_string(i + 1);
            if (i + 2 >= bytes.size()) {
                throw BenchError(
                    platform::U("Error decoding URL style (%XX) encoded string at position ") +
                    platform::U(position.c_str()));
            }
            int hi = hexValue(static_cast<unsigned char>(bytes[i + 1]));
            int lo = hexValue(static_cast<unsigned char>(bytes[i + 2]));
            if (hi < 0 || lo < 0) {
                throw BenchError(platform::U("Invalid URL encoded character (") +
                                 platform::Ansi::Decode(BytesView(bytes).substr(i, 3)) +
                                 platform::U(") at position ") + platform::U(position.c_str()));
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        }
    }
    return platform::Ansi::Decode(out);
}

Text Md5Hex(TextView text) {
    // Converted in cache-sized slices so the digest reads bytes that are still in the cache; an
    // ASCII slice is narrowed in place, others go through the general conversion.
    constexpr std::size_t kSlice = 8 * 1024;
    char narrow[kSlice];
    platform::Md5Hasher hasher;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t len = std::min(kSlice, text.size() - pos);
        const char16_t* s = text.data() + pos;
        char16_t seen = 0;
        for (std::size_t i = 0; i < len; ++i) {
            seen |= s[i];
            narrow[i] = static_cast<char>(s[i]);
        }
        if (seen < 0x80) {
            hasher.Update(BytesView(narrow, len));
        } else {
            // Keep a surrogate pair in one slice.
            if (pos + len < text.size() && s[len - 1] >= 0xD800 && s[len - 1] <= 0xDBFF) ++len;
            hasher.Update(platform::ToUtf8(text.substr(pos, len)));
        }
        pos += len;
    }
    const platform::Md5Digest digest = hasher.Finish();
    Text out(32, u'0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = static_cast<char16_t>(kHexUpper[digest[i] >> 4]);
        out[2 * i + 1] = static_cast<char16_t>(kHexUpper[digest[i] & 15]);
    }
    return out;
}

Text SignString(TextView region, TextView deptcode, TextView appid, TextView data, TextView noise,
                TextView appkey, TextView version) {
    const TextView trimmedRegion = platform::Trimmed(region);
    const TextView trimmedDept = platform::Trimmed(deptcode);
    Text s;
    s.reserve(data.size() + appid.size() + noise.size() + appkey.size() + version.size() + 80);
    if (!trimmedRegion.empty() && !trimmedDept.empty()) {
        s.append(u"region=")
            .append(trimmedRegion)
            .append(u"&deptcode=")
            .append(trimmedDept)
            .append(u"&");
    }
    s.append(u"appid=").append(appid);
    s.append(u"&data=").append(data);
    s.append(u"&noise=").append(noise);
    s.append(u"&key=").append(appkey);
    s.append(u"&version=").append(version);
    return s;
}

Text MakeSign(TextView region, TextView deptcode, TextView appid, TextView data, TextView noise,
              TextView appkey, TextView version) {
    return Md5Hex(SignString(region, deptcode, appid, data, noise, appkey, version));
}

namespace {

// Days since 0001-01-01 counted from 1 (proleptic Gregorian).
long long DayNumber(int year, int month, int day) {
    // Shift the year to start in March so the leap day falls last.
    long long y = year - (month <= 2 ? 1 : 0);
    long long m = month <= 2 ? month + 9 : month - 3;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * m + 2) / 5 + day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long daysFromEpoch0000Mar1 = era * 146097 + doe;
    // 0001-01-01 lies 306 days after 0000-03-01.
    return daysFromEpoch0000Mar1 - 306 + 1;
}

}  // namespace

Text NewNoise() {
    // One reading for both parts: two readings could straddle midnight and pair a day with the
    // milliseconds of the next one.
    const platform::LocalTime t = platform::Now();
    const long long day = DayNumber(t.year, t.month, t.day);
    const long long ms =
        ((static_cast<long long>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
    const std::string text = std::to_string(day) + std::to_string(ms);
    return platform::U(text.c_str());
}

Text NewRequestId() {
    const platform::Guid g = platform::NewGuid();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
                  static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                  g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return platform::U(buf);
}

}  // namespace message
