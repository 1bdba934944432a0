#pragma once

#include "platform/Text.h"

namespace platform {

// Full path of the running executable (/proc/self/exe on POSIX, GetModuleFileNameW on Windows).
Text ExecutablePath();
// Its directory, up to and including the last separator ("/" on POSIX; "\" or ":" on Windows).
// Empty when the path holds no separator.
Text ExecutableDirectory();

// Tests point "beside the executable" at a folder of their own (ending in a separator);
// an empty text returns to the real one.
void SetExecutableDirectoryForTesting(TextView directory);

}  // namespace platform
