/*
 * Decodes through an iconv converter opened anew for each call.
 */
#include <string>

#include "platform/Charset.h"
#include "platform/Iconv_p.h"

namespace platform {

std::optional<Text> DecodeCharset(BytesView body, std::string_view name) {
    // The string copy supplies the terminating NUL a view may lack.
    const detail::IconvConverter toUtf16("UTF-16LE", std::string(name).c_str());
    if (!toUtf16.valid()) return std::nullopt;
    return detail::IconvDecode(toUtf16, body);
}

}  // namespace platform
