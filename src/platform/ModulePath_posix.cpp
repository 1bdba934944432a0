#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ModulePath.h"
#include "platform/Utf.h"

namespace platform {
namespace {

std::mutex g_mutex;
Text g_override;

}  // namespace

Text ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return Text();
        if (static_cast<size_t>(n) < buffer.size()) {
            return FromUtf8Lossy(BytesView(buffer.data(), static_cast<size_t>(n)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

Text ExecutableDirectory() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    Text path = ExecutablePath();
    size_t slash = path.find_last_of(u'/');
    return slash == Text::npos ? Text() : path.substr(0, slash + 1);
}

bool RunsFromBuildTree() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return true;
    }
    return FileExists(ExecutableDirectory() + Text(kBuildTreeMarker));
}

void SetExecutableDirectoryForTesting(TextView directory) {
    std::lock_guard lock(g_mutex);
    g_override.assign(directory);
}

}  // namespace platform
