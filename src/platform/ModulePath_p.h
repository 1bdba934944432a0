#pragma once

#include "platform/Text.h"

namespace platform::detail {

// Where the executable's directory part of its path ends: one past the last separator, 0 when
// there is none. Each OS twin knows its separators.
size_t DirectoryPartLength(TextView path);

// Tests have pointed "beside the executable" at a folder of their own.
bool ExecutableDirectoryOverridden();

}  // namespace platform::detail
