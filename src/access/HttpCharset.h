#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace component {

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when absent.
std::string CharsetOf(std::string_view contentType);

// An answer body as text by the charset its Content-Type names. Without a Content-Type, with a
// type that names no charset, or with a charset this side does not know, each byte becomes one
// character (ISO-8859-1). Bytes the charset does not define become U+FFFD.
Text DecodeBody(BytesView body, const std::optional<std::string>& contentType);

}  // namespace component
