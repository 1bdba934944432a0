#pragma once

// The JSON reader shared by the document builder and the streaming compact writer. Internal to
// the message layer: include Json.h instead.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "message/Json.h"
#include "platform/BenchError.h"
#include "platform/TextTrim.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace message::detail {

[[noreturn]] void ThrowReaderError(TextView text, const char16_t* at, TextView expected,
                                   TextView found);
[[noreturn]] void ThrowReaderEof(TextView text, TextView expected);
[[noreturn]] void ThrowDepthError(TextView text, const char16_t* at);
// "found" for the character the reader stopped at: in quotes (both halves of a surrogate pair), or
// a control character by its code.
Text DescribeFound(const char16_t* at, const char16_t* end);
// "found" for a span such as a number, cut short when long.
Text DescribeSpan(const char16_t* begin, const char16_t* end);

// At the text's start and end everything that trimming drops is skipped.
inline bool IsBlank(char16_t c) { return platform::IsTrimmedAway(c); }
// Between tokens only the four white-space characters of JSON count; a NUL or a form feed there
// is an error.
inline bool IsJsonSpace(char16_t c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; }

// Whether any of the four code units at p is a quote, a backslash or a control character.
inline bool HoldsStringStop(const char16_t* p) {
    constexpr std::uint64_t kOnes = 0x0001000100010001ull;
    constexpr std::uint64_t kHigh = 0x8000800080008000ull;
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    auto zeroLane = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t below20 = (x - 0x20 * kOnes) & ~x & kHigh;
    return (below20 | zeroLane(x ^ (0x22 * kOnes)) | zeroLane(x ^ (0x5C * kOnes))) != 0;
}

// The first quote, backslash or control character from p on, or end. Long strings (Base64 data
// above all) are scanned eight or four units per step.
inline const char16_t* SkipPlainRun(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    while (end - p >= 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Saturating subtraction leaves zero exactly for the units up to U+001F.
        const __m128i control =
            _mm_cmpeq_epi16(_mm_subs_epu16(x, lastControl), _mm_setzero_si128());
        const __m128i stop = _mm_or_si128(
            control, _mm_or_si128(_mm_cmpeq_epi16(x, quote), _mm_cmpeq_epi16(x, backslash)));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
        p += 8;
    }
#endif
    while (end - p >= 4 && !HoldsStringStop(p)) p += 4;
    while (p != end && *p >= 0x20 && *p != u'"' && *p != u'\\') ++p;
    return p;
}

// The value of a number the reader passed on as CanonicalFloat.
inline double ParseCanonicalFloat(TextView written) {
    char buf[32];  // at most 15 digits, a sign, a point and four leading zeros
    std::size_t n = 0;
    for (char16_t c : written) buf[n++] = static_cast<char>(c);
    double v = 0;
    std::from_chars(buf, buf + n, v);
    return v;
}

// Reads one object from text and reports it to the handler as events. Iterative: nesting costs
// one byte of explicit stack per level, never a stack frame. Handler:
//   StartObject() EndObject() StartArray() EndArray()
//   Key(TextView, bool clean) String(TextView, bool clean)  -- clean: no character needs escaping
//   Int(int64_t, TextView) UInt(uint64_t, TextView)   -- with the number as written
//   CanonicalFloat(TextView)  -- written exactly as the compact form writes its value
//   Float(double) Bool(bool) Null()
template <class Handler>
class JsonReader {
  public:
    JsonReader(TextView text, Handler& handler)
        : text_(text), p_(text.data()), end_(text.data() + text.size()), h_(handler) {}

    // The caller has checked that the text is not blank and does not start with "[".
    void ReadObject() {
        SkipBlanks();
        Expect(u'{', u"\"{\"");
        ReadContainers();
        SkipBlanks();
        if (p_ != end_) ThrowReaderError(text_, p_, u"end of text", DescribeFound(p_, end_));
    }

  private:
    enum : std::uint8_t { kInObject, kInArray };

    void SkipBlanks() {
        while (p_ != end_ && IsBlank(*p_)) ++p_;
    }

    void SkipSpace() {
        while (p_ != end_ && IsJsonSpace(*p_)) ++p_;
    }

    void Expect(char16_t c, TextView what) {
        if (p_ == end_) ThrowReaderEof(text_, what);
        if (*p_ != c) ThrowReaderError(text_, p_, what, DescribeFound(p_, end_));
        ++p_;
    }

    // Entered just past the opening brace of the top-level object. Each turn of the loop stands
    // either just inside a container that was opened or just after a value.
    void ReadContainers() {
        stack_.clear();
        Open(kInObject);
        bool justOpened = true;
        for (;;) {
            SkipSpace();
            const bool inObject = stack_.back() == kInObject;
            const char16_t close = inObject ? u'}' : u']';
            if (justOpened) {
                if (p_ != end_ && *p_ == close) {
                    ++p_;
                    if (Close()) return;
                    justOpened = false;
                    continue;
                }
            } else {
                if (p_ == end_) ThrowReaderEof(text_, ExpectedAfterValue(inObject));
                if (*p_ == close) {
                    ++p_;
                    if (Close()) return;
                    continue;
                }
                if (*p_ != u',')
                    ThrowReaderError(text_, p_, ExpectedAfterValue(inObject),
                                     DescribeFound(p_, end_));
                ++p_;
                SkipSpace();
            }
            if (inObject) ReadKey();
            justOpened = ReadValue();
        }
    }

    // Chosen only when it is needed: measuring the chosen literal's length on every value cost
    // a fifth of the loop.
    static TextView ExpectedAfterValue(bool inObject) {
        if (inObject) return u"\",\" or \"}\"";
        return u"\",\" or \"]\"";
    }

    void Open(std::uint8_t kind) {
        if (stack_.size() >= static_cast<std::size_t>(kJsonMaxDepth))
            ThrowDepthError(text_, p_ - 1);
        stack_.push_back(kind);
        if (kind == kInObject) {
            h_.StartObject();
        } else {
            h_.StartArray();
        }
    }

    // Returns true when the top-level object was closed.
    bool Close() {
        if (stack_.back() == kInObject) {
            h_.EndObject();
        } else {
            h_.EndArray();
        }
        stack_.pop_back();
        return stack_.empty();
    }

    // At a member name (blanks already skipped); reads it and the colon after it.
    void ReadKey() {
        if (p_ == end_) ThrowReaderEof(text_, u"string");
        if (*p_ != u'"') ThrowReaderError(text_, p_, u"string", DescribeFound(p_, end_));
        ++p_;
        bool clean, asWritten = false;
        TextView key = ReadStringBody(clean, asWritten);
        if constexpr (kTakesWritten) {
            if (asWritten) {
                h_.WrittenKey(key);
            } else {
                h_.Key(key, clean);
            }
        } else {
            h_.Key(key, clean);
        }
        SkipSpace();
        Expect(u':', u"\":\"");
    }

    // Reads one value. Returns true when it opened a container (whose content follows).
    bool ReadValue() {
        SkipSpace();
        if (p_ == end_) ThrowReaderEof(text_, u"value");
        switch (*p_) {
            case u'{':
                ++p_;
                Open(kInObject);
                return true;
            case u'[':
                ++p_;
                Open(kInArray);
                return true;
            case u'"': {
                ++p_;
                bool clean, asWritten = false;
                TextView s = ReadStringBody(clean, asWritten);
                if constexpr (kTakesWritten) {
                    if (asWritten) {
                        h_.WrittenString(s);
                        return false;
                    }
                }
                h_.String(s, clean);
                return false;
            }
            case u't':
                ReadLiteral(u"true");
                h_.Bool(true);
                return false;
            case u'f':
                ReadLiteral(u"false");
                h_.Bool(false);
                return false;
            case u'n':
                ReadLiteral(u"null");
                h_.Null();
                return false;
            default:
                if (*p_ == u'-' || (*p_ >= u'0' && *p_ <= u'9')) {
                    ReadNumber();
                    return false;
                }
                ThrowReaderError(text_, p_, u"value", DescribeFound(p_, end_));
        }
    }

    void ReadLiteral(TextView word) {
        for (char16_t c : word) {
            if (p_ == end_) ThrowReaderEof(text_, Text(u"\"") + Text(word) + u"\"");
            if (*p_ != c)
                ThrowReaderError(text_, p_, Text(u"\"") + Text(word) + u"\"",
                                 DescribeFound(p_, end_));
            ++p_;
        }
    }

    static constexpr bool kTakesWritten = requires(Handler & h, TextView v) {
        h.WrittenString(v);
        h.WrittenKey(v);
    };

    // From the first stop in a string: the closing quote when every escape up to it is one that
    // the compact writer would write the same way (\" \\ \b \f \n \r \t, and \u00xx in small
    // letters for the other control characters); null for anything else, which is then decoded
    // (and its errors reported) the usual way.
    const char16_t* SkipWrittenEscapes(const char16_t* q) const {
        auto lowerHex = [](char16_t c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        };
        for (;;) {
            if (q == end_) return nullptr;
            if (*q == u'"') return q;
            if (*q != u'\\' || end_ - q < 2) return nullptr;  // a control character: an error
            switch (q[1]) {
                case u'"':
                case u'\\':
                case u'b':
                case u'f':
                case u'n':
                case u'r':
                case u't':
                    q += 2;
                    break;
                case u'u': {
                    if (end_ - q < 6 || q[2] != u'0' || q[3] != u'0' ||
                        (q[4] != u'0' && q[4] != u'1') || !lowerHex(q[5]))
                        return nullptr;
                    const int value = (q[4] - u'0') * 16 + HexValue(q[5]);
                    // These five have a short form, which is what the writer gives.
                    if (value == 0x08 || value == 0x09 || value == 0x0A || value == 0x0C ||
                        value == 0x0D)
                        return nullptr;
                    q += 6;
                    break;
                }
                default:
                    return nullptr;  // "\/" is written as "/"; other letters are errors
            }
            q = SkipPlainRun(q, end_);
        }
    }

    static int HexValue(char16_t c) {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    }

    // Just past the opening quote. Returns the decoded content; points into the text when no
    // escape was met (and then nothing in it needs escaping on output), else into scratch_.
    // For a handler that takes strings as written, a string whose escapes are all in the form the
    // compact writer gives them comes back as written (asWritten), with nothing decoded.
    TextView ReadStringBody(bool& clean, bool& asWritten) {
        const char16_t* start = p_;
        p_ = SkipPlainRun(p_, end_);
        if (p_ != end_ && *p_ == u'"') {
            clean = true;
            return TextView(start, static_cast<std::size_t>(p_++ - start));
        }
        if constexpr (kTakesWritten) {
            if (const char16_t* close = SkipWrittenEscapes(p_)) {
                asWritten = true;
                clean = false;
                TextView written(start, static_cast<std::size_t>(close - start));
                p_ = close + 1;
                return written;
            }
        }
        scratch_.assign(start, p_);
        for (;;) {
            if (p_ == end_) ThrowReaderEof(text_, u"closing quote");
            char16_t c = *p_;
            if (c == u'"') {
                ++p_;
                clean = false;
                return scratch_;
            }
            if (c < 0x20) ThrowReaderError(text_, p_, u"closing quote", DescribeFound(p_, end_));
            if (c != u'\\') {
                const char16_t* run = p_;
                p_ = SkipPlainRun(p_, end_);
                scratch_.append(run, p_);
                continue;
            }
            ++p_;
            if (p_ == end_) ThrowReaderEof(text_, u"escape character");
            switch (*p_++) {
                case u'"':
                    scratch_.push_back(u'"');
                    break;
                case u'\\':
                    scratch_.push_back(u'\\');
                    break;
                case u'/':
                    scratch_.push_back(u'/');
                    break;
                case u'b':
                    scratch_.push_back(u'\b');
                    break;
                case u'f':
                    scratch_.push_back(u'\f');
                    break;
                case u'n':
                    scratch_.push_back(u'\n');
                    break;
                case u'r':
                    scratch_.push_back(u'\r');
                    break;
                case u't':
                    scratch_.push_back(u'\t');
                    break;
                case u'u': {
                    // A lone surrogate is kept as the code unit it names: texts are UTF-16, and
                    // the UTF-8 conversion turns it into U+FFFD where bytes are needed.
                    unsigned code = 0;
                    for (int k = 0; k < 4; ++k) {
                        if (p_ == end_) ThrowReaderEof(text_, u"hexadecimal digit");
                        int v = HexValue(*p_);
                        if (v < 0)
                            ThrowReaderError(text_, p_, u"hexadecimal digit",
                                             DescribeFound(p_, end_));
                        code = code * 16 + static_cast<unsigned>(v);
                        ++p_;
                    }
                    scratch_.push_back(static_cast<char16_t>(code));
                    break;
                }
                default:
                    --p_;
                    ThrowReaderError(text_, p_, u"escape character", DescribeFound(p_, end_));
            }
        }
    }

    void ReadNumber() {
        const char16_t* start = p_;
        bool negative = false;
        if (*p_ == u'-') {
            negative = true;
            ++p_;
        }
        auto digit = [&] { return p_ != end_ && *p_ >= u'0' && *p_ <= u'9'; };
        auto requireDigit = [&] {
            if (p_ == end_) ThrowReaderEof(text_, u"digit");
            if (!digit()) ThrowReaderError(text_, p_, u"digit", DescribeFound(p_, end_));
        };
        requireDigit();
        std::uint64_t magnitude = 0;
        bool overflow = false;
        if (*p_ == u'0') {
            ++p_;
        } else {
            while (digit()) {
                unsigned d = static_cast<unsigned>(*p_ - u'0');
                if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
                magnitude = magnitude * 10 + d;
                ++p_;
            }
        }
        bool integral = true;
        if (p_ != end_ && *p_ == u'.') {
            integral = false;
            ++p_;
            requireDigit();
            while (digit()) ++p_;
        }
        if (p_ != end_ && (*p_ == u'e' || *p_ == u'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == u'+' || *p_ == u'-')) ++p_;
            requireDigit();
            while (digit()) ++p_;
        }
        if (integral && !overflow) {
            if (!negative) {
                if (magnitude <= static_cast<std::uint64_t>(INT64_MAX)) {
                    h_.Int(static_cast<std::int64_t>(magnitude), Span(start));
                } else {
                    h_.UInt(magnitude, Span(start));
                }
                return;
            }
            if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                h_.Int(static_cast<std::int64_t>(0 - magnitude), Span(start));
                return;
            }
        }
        if (!integral && IsCanonicalFloat(start, p_)) {
            h_.CanonicalFloat(Span(start));
            return;
        }
        if (FormatShortNumber(start, p_)) {
            h_.CanonicalFloat(TextView(shortNumber_, shortLength_));
            return;
        }
        h_.Float(ParseDouble(start, p_));
    }

    // Numbers of at most 15 significant digits in the normal range of a double (trailing zeros,
    // exponents, more than 64 bits): a double read from them gives the same digits back in the
    // general format with 15 digits, so that text is made from the digits, with no conversion.
    // False for the others, which go through a double.
    bool FormatShortNumber(const char16_t* b, const char16_t* e) {
        const bool negative = *b == u'-';
        const char16_t* p = negative ? b + 1 : b;
        char digits[16];
        int count = 0;            // significant digits kept, trailing zeros not yet dropped
        long long firstAt = 0;    // index of the first significant digit
        long long position = -1;  // index of the digit being read, from the first one
        for (; p != e && *p != u'e' && *p != u'E'; ++p) {
            if (*p == u'.') continue;
            ++position;
            if (count == 0 && *p == u'0') continue;
            if (count == 0) firstAt = position;
            if (count == 16) {
                if (*p != u'0') return false;  // a 16th significant digit that is not zero
                continue;
            }
            digits[count++] = static_cast<char>(*p);
        }
        long long intDigits = 0;
        for (const char16_t* q = negative ? b + 1 : b; q != e && *q >= u'0' && *q <= u'9'; ++q)
            ++intDigits;
        long long exponent = 0;
        if (p != e) {
            ++p;
            bool negativeExponent = false;
            if (*p == u'+' || *p == u'-') negativeExponent = *p++ == u'-';
            for (; p != e; ++p) {
                if (exponent > 100000) return false;
                exponent = exponent * 10 + (*p - u'0');
            }
            if (negativeExponent) exponent = -exponent;
        }
        while (count > 0 && digits[count - 1] == '0') --count;
        char16_t* d = shortNumber_;
        if (negative) *d++ = u'-';
        if (count == 0) {
            *d++ = u'0';
            shortLength_ = static_cast<std::size_t>(d - shortNumber_);
            return true;
        }
        if (count > 15) return false;
        const long long x = intDigits - 1 - firstAt + exponent;
        if (x < -300 || x > 300) return false;
        if (x >= -4 && x < 15) {
            if (x < 0) {
                *d++ = u'0';
                *d++ = u'.';
                for (long long k = -1; k > x; --k) *d++ = u'0';
                for (int k = 0; k < count; ++k) *d++ = static_cast<char16_t>(digits[k]);
            } else {
                for (long long k = 0; k <= x; ++k)
                    *d++ = k < count ? static_cast<char16_t>(digits[k]) : u'0';
                if (count > x + 1) {
                    *d++ = u'.';
                    for (long long k = x + 1; k < count; ++k)
                        *d++ = static_cast<char16_t>(digits[k]);
                }
            }
        } else {
            *d++ = static_cast<char16_t>(digits[0]);
            if (count > 1) {
                *d++ = u'.';
                for (int k = 1; k < count; ++k) *d++ = static_cast<char16_t>(digits[k]);
            }
            *d++ = u'e';
            *d++ = x < 0 ? u'-' : u'+';
            const long long magnitude = x < 0 ? -x : x;
            if (magnitude >= 100) *d++ = static_cast<char16_t>(u'0' + magnitude / 100);
            *d++ = static_cast<char16_t>(u'0' + magnitude / 10 % 10);
            *d++ = static_cast<char16_t>(u'0' + magnitude % 10);
        }
        shortLength_ = static_cast<std::size_t>(d - shortNumber_);
        return true;
    }

    TextView Span(const char16_t* start) const {
        return TextView(start, static_cast<std::size_t>(p_ - start));
    }

    // True when the number, read as a double and written in general format with 15 significant
    // digits, comes out as written: plain decimal form, no trailing zero in the fraction, at most
    // 15 significant digits, first significant digit between 10^-4 and 10^14. Such numbers need
    // no conversion on their way through the compact writer.
    static bool IsCanonicalFloat(const char16_t* b, const char16_t* e) {
        const char16_t* p = *b == u'-' ? b + 1 : b;
        const char16_t* dot = p;
        while (dot != e && *dot >= u'0' && *dot <= u'9') ++dot;
        if (dot == e || *dot != u'.' || e[-1] == u'0') return false;
        for (const char16_t* q = dot + 1; q != e; ++q) {
            if (*q < u'0' || *q > u'9') return false;  // an exponent
        }
        long long significant, exponent;
        if (dot - p == 1 && *p == u'0') {
            const char16_t* q = dot + 1;
            while (*q == u'0') ++q;  // stops at the last digit, which is not zero
            exponent = -(q - dot);
            significant = e - q;
        } else {
            exponent = (dot - p) - 1;
            significant = (dot - p) + (e - dot - 1);
        }
        return significant <= 15 && exponent >= -4 && exponent < 15;
    }

    double ParseDouble(const char16_t* begin, const char16_t* end) {
        number_.assign(begin, end);  // ASCII by construction
        double value = 0;
        auto [ptr, ec] = std::from_chars(number_.data(), number_.data() + number_.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow has no double to stand for it.
            if (DecimalExponent() < 0) return number_[0] == '-' ? -0.0 : 0.0;
            ThrowReaderError(text_, begin, u"number in the range of a double",
                             DescribeSpan(begin, end));
        }
        (void)ptr;
        return value;
    }

    // Rough decimal exponent of the number in number_ (position of its first significant digit).
    long long DecimalExponent() const {
        std::size_t i = number_[0] == '-' ? 1 : 0;
        long long exp10 = 0;
        bool seenSignificant = false;
        long long intDigits = 0, leadingFractionZeros = 0;
        for (; i < number_.size() && number_[i] != '.' && number_[i] != 'e' && number_[i] != 'E';
             ++i) {
            if (number_[i] != '0' || seenSignificant) {
                seenSignificant = true;
                ++intDigits;
            }
        }
        if (i < number_.size() && number_[i] == '.') {
            for (++i; i < number_.size() && number_[i] != 'e' && number_[i] != 'E'; ++i) {
                if (!seenSignificant && number_[i] == '0') {
                    ++leadingFractionZeros;
                } else {
                    seenSignificant = true;
                }
            }
        }
        if (i < number_.size()) {
            ++i;
            bool negExp = false;
            if (number_[i] == '+' || number_[i] == '-') negExp = number_[i++] == '-';
            for (; i < number_.size(); ++i) {
                if (exp10 < 1000000000) exp10 = exp10 * 10 + (number_[i] - '0');
            }
            if (negExp) exp10 = -exp10;
        }
        return intDigits > 0 ? exp10 + intDigits - 1 : exp10 - leadingFractionZeros - 1;
    }

    TextView text_;
    const char16_t* p_;
    const char16_t* end_;
    Handler& h_;
    std::vector<std::uint8_t> stack_;
    Text scratch_;
    std::string number_;
    char16_t shortNumber_[32];
    std::size_t shortLength_ = 0;
};

}  // namespace message::detail
