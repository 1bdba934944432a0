#pragma once

#include "platform/Text.h"

namespace platform {

// Trimming as the system means it: leading and trailing characters up to U+0020 go.
inline Text Trim(TextView text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] <= u' ') ++first;
    while (last > first && text[last - 1] <= u' ') --last;
    return Text(text.substr(first, last - first));
}

}  // namespace platform
