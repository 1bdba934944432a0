/*
 * Expands a format string into text, replacing each % directive with one of the given arguments. A
 * single cursor moves left to right over the format; at each directive the number parser, the
 * argument picker and the converter share it and a second cursor over the arguments. Conversions
 * are strict about the argument's held type, and a malformed directive, a missing argument or a
 * type mismatch throws BenchError, so no partial text is returned.
 */
#include "environment/Format.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace environment {
namespace {

// Holds views of the format and arguments, so both must outlive it. Good for one Run: the cursors
// are not reset, and a second call would return empty text.
class Formatter {
  public:
    Formatter(TextView format, std::span<const FormatArg> args) : format_(format), args_(args) {}

    Text Run() {
        Text out;
        while (pos_ < format_.size()) {
            char16_t c = format_[pos_++];
            if (c != u'%') {
                out.push_back(c);
                continue;
            }
            // "%%" is settled before Directive and takes no argument. A lone % at the end goes on
            // to Directive, which fails there.
            if (pos_ < format_.size() && format_[pos_] == u'%') {
                out.push_back(u'%');
                ++pos_;
                continue;
            }
            out += Directive();
        }
        return out;
    }

  private:
    // Being noreturn, it can end a value-returning function or switch case without a return after
    // it.
    [[noreturn]] void Fail() const {
        throw BenchError(u"Format '" + Text(format_) + u"' invalid or incompatible with argument");
    }

    const FormatArg& NextArg() {
        if (next_ >= args_.size()) Fail();
        return args_[next_++];
    }

    // Digits or "*" (an integer value); nullopt when neither is there.
    std::optional<long long> Number() {
        if (pos_ < format_.size() && format_[pos_] == u'*') {
            ++pos_;
            const FormatArg& arg = NextArg();
            if (auto* v = std::get_if<std::int64_t>(&arg.value())) return *v;
            if (auto* v = std::get_if<std::uint64_t>(&arg.value())) {
                if (*v > 1000000) Fail();
                return static_cast<long long>(*v);
            }
            Fail();
        }
        if (pos_ >= format_.size() || format_[pos_] < u'0' || format_[pos_] > u'9') {
            return std::nullopt;
        }
        long long n = 0;
        while (pos_ < format_.size() && format_[pos_] >= u'0' && format_[pos_] <= u'9') {
            n = n * 10 + (format_[pos_++] - u'0');
            // Checked after every digit, so n stays far from overflow however long the digit run
            // is.
            if (n > 1000000) Fail();
        }
        return n;
    }

    // Reads index, left flag, width, precision and type in that order. "%1:-8.3d" takes argument
    // 1, pads on the right to 8 characters and shows at least 3 digits.
    Text Directive() {
        // A leading number is ambiguous until the next character is seen: an index if a colon
        // follows, as in "%1:s", otherwise the width, as in "%5d".
        std::optional<long long> first = Number();
        if (first && pos_ < format_.size() && format_[pos_] == u':') {
            ++pos_;
            if (*first < 0 || static_cast<size_t>(*first) >= args_.size()) Fail();
            // Indexes count from 0, and later directives continue from here: "%1:s %s" takes
            // arguments 1 and 2.
            next_ = static_cast<size_t>(*first);
            first.reset();
        }
        bool left = false;
        if (!first && pos_ < format_.size() && format_[pos_] == u'-') {
            left = true;
            ++pos_;
        }
        std::optional<long long> width = first ? first : Number();
        std::optional<long long> precision;
        if (pos_ < format_.size() && format_[pos_] == u'.') {
            ++pos_;
            precision = Number();
            if (!precision) Fail();
        }
        if (pos_ >= format_.size()) Fail();
        char16_t type = format_[pos_++];
        if (type >= u'A' && type <= u'Z') type += 0x20;
        // Only "*" can give a negative precision. It counts as none given, because the code below
        // casts precision to size_t, where a negative would become huge.
        if (precision && *precision < 0) precision.reset();
        // The value is taken after any "*" arguments, so "%*.*f" uses three in the order width,
        // precision, value.
        Text body = Convert(type, NextArg(), precision);
        size_t w = width && *width > 0 ? static_cast<size_t>(*width) : 0;
        // Width only pads; a longer body is kept whole.
        if (body.size() < w) {
            Text pad(w - body.size(), u' ');
            body = left ? body + pad : pad + body;
        }
        return body;
    }

    Text Convert(char16_t type, const FormatArg& arg, std::optional<long long> precision) {
        const FormatArg::Value& v = arg.value();
        switch (type) {
            case u'd': {
                if (auto* s = std::get_if<std::int64_t>(&v)) {
                    bool negative = *s < 0;
                    // Negating in unsigned arithmetic also handles the lowest int64 value, whose
                    // magnitude does not fit in a signed one. The sign is added after MinDigits,
                    // so -5 with precision 3 gives "-005".
                    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(*s)
                                                       : static_cast<std::uint64_t>(*s);
                    return (negative ? u"-" : u"") + MinDigits(Decimal(magnitude), precision);
                }
                if (auto* u = std::get_if<std::uint64_t>(&v)) {
                    return MinDigits(Decimal(*u), precision);
                }
                Fail();
            }
            case u'u':
                return MinDigits(Decimal(Unsigned(arg)), precision);
            case u'x':
                return MinDigits(Hex(Unsigned(arg)), precision);
            case u's': {
                auto* s = std::get_if<Text>(&v);
                if (!s) Fail();
                // For text the precision is a maximum length, not a minimum as for integers.
                if (precision && static_cast<size_t>(*precision) < s->size()) {
                    return s->substr(0, static_cast<size_t>(*precision));
                }
                return *s;
            }
            case u'e':
            case u'f':
            case u'g':
            case u'n': {
                auto* d = std::get_if<double>(&v);
                if (!d) Fail();
                return Floating(type, *d, precision);
            }
            default:
                Fail();
        }
    }

    // With -1, a narrow argument gives 4294967295 and a wide one 18446744073709551615.
    std::uint64_t Unsigned(const FormatArg& arg) {
        if (auto* s = std::get_if<std::int64_t>(&arg.value())) {
            // A negative value shows its two's complement at the width of its source type.
            return arg.narrow() ? static_cast<std::uint32_t>(*s) : static_cast<std::uint64_t>(*s);
        }
        if (auto* u = std::get_if<std::uint64_t>(&arg.value())) return *u;
        Fail();
    }

    static Text Decimal(std::uint64_t n) {
        Text out;
        // The loop runs at least once so that zero yields "0".
        do {
            out.insert(out.begin(), static_cast<char16_t>(u'0' + n % 10));
            n /= 10;
        } while (n != 0);
        return out;
    }

    static Text Hex(std::uint64_t n) {
        Text out;
        do {
            out.insert(out.begin(), u"0123456789ABCDEF"[n & 15]);
            n >>= 4;
        } while (n != 0);
        return out;
    }

    static Text MinDigits(Text digits, std::optional<long long> precision) {
        if (precision && static_cast<size_t>(*precision) > digits.size()) {
            digits.insert(0, static_cast<size_t>(*precision) - digits.size(), u'0');
        }
        return digits;
    }

    // Precision means significant digits for e and g (default 15, held to 1-18), but decimals for
    // f and n (default 2, at most 18).
    static Text Floating(char16_t type, double d, std::optional<long long> precision) {
        if (std::isnan(d)) return u"NAN";
        if (std::isinf(d)) return d < 0 ? u"-INF" : u"INF";
        // The longest result is a fixed-point one: 309 integer digits, a sign, a point and 18
        // decimals, which fits. Raising the digit limits would need this checked again.
        char buffer[512];
        if (type == u'e' || type == u'g') {
            int digits = static_cast<int>(precision ? *precision : 15);
            if (digits < 1) digits = 1;
            if (digits > 18) digits = 18;
            if (type == u'e') {
                // One digit stands before the point, so 1500 with precision 3 prints as
                // "1.50E+03", which the code below turns into "1.50E+003".
                std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, d);
            } else {
                std::snprintf(buffer, sizeof buffer, "%.*G", digits, d);
            }
            std::string s = buffer;
            size_t e = s.find('E');
            if (e != std::string::npos) {
                std::string mantissa = s.substr(0, e);
                char sign = s[e + 1];
                std::string exponent = s.substr(e + 2);
                // Leading zeros go first because the C library pads the exponent to two digits.
                // For "00" nothing remains, hence the "0" put back next.
                exponent.erase(0, exponent.find_first_not_of('0'));
                if (exponent.empty()) exponent = "0";
                if (type == u'e') {
                    // Scientific form: signed exponent of at least three digits.
                    exponent.insert(0, exponent.size() < 3 ? 3 - exponent.size() : 0, '0');
                    s = mantissa + "E" + sign + exponent;
                } else {
                    // The general form drops the plus sign and the padding: "1E+20" becomes "1E20"
                    // and "1E-05" becomes "1E-5".
                    s = mantissa + "E" + (sign == '-' ? "-" : "") + exponent;
                }
            }
            return platform::FromUtf8Lossy(s);
        }
        int digits = static_cast<int>(precision ? *precision : 2);
        if (digits > 18) digits = 18;
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, d);
        std::string s = buffer;
        if (type == u'n') {
            size_t start = s[0] == '-' ? 1 : 0;
            size_t point = s.find('.');
            size_t end = point == std::string::npos ? s.size() : point;
            // Works from the right so that the positions still to visit stay valid. For
            // "-1234567.89" commas go in at 5 and then 2, giving "-1,234,567.89"; the bound keeps
            // "-123" from becoming "-,123".
            for (size_t i = end; i > start + 3; i -= 3) s.insert(i - 3, ",");
        }
        return platform::FromUtf8Lossy(s);
    }

    TextView format_;
    std::span<const FormatArg> args_;
    size_t pos_ = 0;
    // The argument the next directive or "*" takes; an explicit index moves it.
    size_t next_ = 0;
};

}  // namespace

// A null pointer is formatted as empty text.
FormatArg::FormatArg(const char* value) : value_(platform::FromUtf8Lossy(value ? value : "")) {}

// Arguments that no directive uses are ignored without an error.
Text Format(TextView format, std::span<const FormatArg> args) {
    return Formatter(format, args).Run();
}

}  // namespace environment
