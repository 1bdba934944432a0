#pragma once

#include "platform/Text.h"

namespace platform {

// Full path of the running executable (/proc/self/exe on POSIX, GetModuleFileNameW on Windows).
Text ExecutablePath();
// Its directory, up to and including the last separator ("/" on POSIX; "\" or ":" on Windows).
// Empty when the path holds no separator.
Text ExecutableDirectory();

// The project's build puts a file of this name beside the programs it makes; an installed copy
// of a program has none beside it. A marker rather than "is there a CMakeCache.txt further up":
// a staged install inside a build folder (CPack's among them) must count as installed.
inline constexpr TextView kBuildTreeMarker = u"qmbench-build-tree";
// True when the executable runs from the project's build folder: the marker lies beside it, or a
// test has pointed "beside the executable" at a folder of its own.
bool RunsFromBuildTree();

// Tests point "beside the executable" at a folder of their own (ending in a separator);
// an empty text returns to the real one.
void SetExecutableDirectoryForTesting(TextView directory);

}  // namespace platform
