#pragma once

#include <optional>
#include <string_view>

#include "platform/Text.h"

namespace platform::detail {

// Windows only: the code page of a charset name ("gbk", "windows-1252", "cp936", ...).
std::optional<unsigned> CodePageOfCharset(std::string_view name);

// Bytes in a code page to text, each undefined or cut-short sequence becoming one U+FFFD (the
// system's own conversion would put its default character there instead).
Text DecodeCodePage(BytesView bytes, unsigned codePage);

}  // namespace platform::detail
