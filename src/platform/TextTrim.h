#pragma once

#include "platform/Text.h"

namespace platform {

// Trimming as the system means it: leading and trailing characters up to U+0020 go.
constexpr bool IsTrimmedAway(char16_t c) { return c <= u' '; }

// The trimmed part of the text, without a copy: replies of many MiB are only looked at.
constexpr TextView Trimmed(TextView text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsTrimmedAway(text[first])) ++first;
    while (last > first && IsTrimmedAway(text[last - 1])) --last;
    return text.substr(first, last - first);
}

inline Text Trim(TextView text) { return Text(Trimmed(text)); }

}  // namespace platform
