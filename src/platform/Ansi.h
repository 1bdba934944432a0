#pragma once

#include <string>

#include "platform/Text.h"

namespace platform {

// The system's ANSI code page: Windows' CP_ACP; on POSIX the codeset of the user's locale, where a
// plain C/POSIX (ASCII) locale counts as UTF-8. Tests switch it to CP936 to exercise the
// double-byte behaviour of a Chinese system.
class Ansi {
public:
    // Text to ANSI bytes; a character the code page cannot hold (a lone surrogate included)
    // becomes "?".
    static Bytes Encode(TextView text);
    // ANSI bytes to text; a byte sequence the code page does not define becomes U+FFFD.
    static Text Decode(BytesView bytes);
    // The codeset name in iconv's spelling, "UTF-8" for the UTF-8 case.
    static std::string CodePage();
    // An empty name returns to the system's code page. Not for use while other threads convert.
    static void SetCodePageForTesting(const std::string& name);
};

}  // namespace platform
