#pragma once

#include <optional>

#include "platform/Text.h"

namespace platform {

// UTF-16 to UTF-8 without a byte-order mark; a lone surrogate becomes U+FFFD.
Bytes ToUtf8(TextView text);

// Strict UTF-8 to UTF-16: nullopt when the bytes are not well-formed anywhere (overlong forms,
// surrogates, code points above U+10FFFF and truncated sequences included). A BOM is kept.
std::optional<Text> FromUtf8Strict(BytesView bytes);

// Lossy UTF-8 to UTF-16: each maximal ill-formed subpart becomes one U+FFFD.
Text FromUtf8Lossy(BytesView bytes);

// Convenience for literals and test output.
inline Text U(const char* utf8) { return FromUtf8Lossy(utf8); }

}  // namespace platform
