/*
 * Finds the executable's directory, unless a non-empty override, guarded by the mutex, takes its
 * place.
 */
#include "platform/ModulePath.h"

#include <mutex>

#include "platform/ModulePath_p.h"

namespace platform {
namespace {

std::mutex g_mutex;
Text g_override;

}  // namespace

Text ExecutableDirectory() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    // The lock is already released here, since the real path does not depend on the override.
    Text path = ExecutablePath();
    return path.substr(0, detail::DirectoryPartLength(path));
}

bool detail::ExecutableDirectoryOverridden() {
    std::lock_guard lock(g_mutex);
    return !g_override.empty();
}

void SetExecutableDirectoryForTesting(TextView directory) {
    std::lock_guard lock(g_mutex);
    g_override.assign(directory);
}

}  // namespace platform
