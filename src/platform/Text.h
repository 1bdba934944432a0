#pragma once

#include <string>
#include <string_view>

// The system's texts are UTF-16; counts of "characters" anywhere in the bench are code units.
using Text = std::u16string;
using TextView = std::u16string_view;
// Raw bytes: UTF-8, ANSI code page bytes, digests, file contents.
using Bytes = std::string;
using BytesView = std::string_view;

namespace platform {

// Trimming, wherever the bench trims: leading and trailing characters whose code is U+0020 or
// below go, so blanks, line breaks and every other control character.
constexpr TextView Trimmed(TextView text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] <= u' ') ++begin;
    while (end > begin && text[end - 1] <= u' ') --end;
    return text.substr(begin, end - begin);
}

constexpr bool IsBlankText(TextView text) { return Trimmed(text).empty(); }

}  // namespace platform
