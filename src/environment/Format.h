#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <variant>

#include "platform/Text.h"

namespace environment {

// One value for a printf-style template. Integers remember whether they came from a type of up
// to 32 bits, since "%x" and "%u" of a negative value show its two's complement at that width.
class FormatArg {
  public:
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
             !std::same_as<T, char8_t>) FormatArg(T value) {
        if constexpr (std::is_signed_v<T>) {
            value_ = static_cast<std::int64_t>(value);
        } else {
            value_ = static_cast<std::uint64_t>(value);
        }
        narrow_ = sizeof(T) <= 4;
    }
    template <std::floating_point T>
    FormatArg(T value) : value_(static_cast<double>(value)) {}
    FormatArg(const char16_t* value) : value_(Text(value ? value : u"")) {}
    FormatArg(TextView value) : value_(Text(value)) {}
    FormatArg(Text value) : value_(std::move(value)) {}
    // UTF-8 bytes.
    FormatArg(const char* value);

    using Value = std::variant<std::int64_t, std::uint64_t, double, Text>;
    const Value& value() const { return value_; }
    bool narrow() const { return narrow_; }

  private:
    Value value_;
    bool narrow_ = false;
};

// Formats the template: "%%", and directives "%" [index ":"] ["-"] [width] ["." precision] type
// with width and precision given as digits or "*" (taken from the values), and the types
// d (signed integer; precision = minimum digits), u (unsigned), x (upper-case hex), s (text;
// precision = maximum characters), e (scientific, precision default 15), f (fixed, default 2),
// g (general, default 15), n (fixed with thousands separators, default 2). An index picks the
// value for that directive and the following ones continue after it.
// Throws BenchError "Format '<template>' invalid or incompatible with argument" for a directive
// that is malformed, lacks its value or meets a value of the wrong kind. Extra values are
// ignored.
Text Format(TextView format, std::span<const FormatArg> args);

}  // namespace environment
