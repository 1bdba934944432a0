#pragma once

#include <vector>

#include "platform/Text.h"

namespace component {

// The application/x-www-form-urlencoded body of a field list: each line split at its first "=",
// name and value encoded from their UTF-8 bytes (blank as "+", A-Z a-z 0-9 * - . _ kept, every
// other byte as %XX), lines joined with "&". A line without "=" is encoded whole.
Bytes EncodeFormBody(const std::vector<Text>& lines);
// One text in that encoding.
void AppendFormEncoded(Bytes& out, BytesView utf8);

}  // namespace component
