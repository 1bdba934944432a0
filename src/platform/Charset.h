#pragma once

#include <optional>
#include <string_view>

#include "platform/Text.h"

namespace platform {

// Bytes in a named charset (a MIME or code page name, any letter case) to text; a sequence the
// charset does not define becomes U+FFFD. nullopt when the system does not know the name.
// POSIX asks iconv; Windows maps the name to a code page and asks MultiByteToWideChar, so the
// two know different sets of names.
std::optional<Text> DecodeCharset(BytesView bytes, std::string_view name);

}  // namespace platform
