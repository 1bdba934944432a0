/*
 * Locates the running executable through /proc and decides whether it runs from a build folder.
 */
#include <unistd.h>

#include <vector>

#include "platform/FileSystem.h"
#include "platform/ModulePath.h"
#include "platform/ModulePath_p.h"
#include "platform/Utf.h"

namespace platform {

Text ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return Text();
        // readlink cuts a long path without an error, so a completely filled buffer counts as too
        // small and is doubled.
        if (static_cast<size_t>(n) < buffer.size()) {
            return FromUtf8Lossy(BytesView(buffer.data(), static_cast<size_t>(n)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

size_t detail::DirectoryPartLength(TextView path) {
    size_t slash = path.find_last_of(u'/');
    // For "/opt/bin/app" the last slash is at 8, giving 9, so the directory keeps its separator.
    return slash == TextView::npos ? 0 : slash + 1;
}

bool RunsFromBuildTree() {
    if (detail::ExecutableDirectoryOverridden()) return true;
    return FileExists(ExecutableDirectory() + Text(kBuildTreeMarker));
}

}  // namespace platform
