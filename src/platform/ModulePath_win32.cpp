#include <windows.h>

#include <vector>

#include "platform/ModulePath.h"
#include "platform/ModulePath_p.h"

namespace platform {

Text ExecutablePath() {
    // The settings file's rule: a buffer of 1024 characters, longer paths are not supported.
    std::vector<wchar_t> buffer(1024);
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return Text();
    return Text(reinterpret_cast<const char16_t*>(buffer.data()), n);
}

size_t detail::DirectoryPartLength(TextView path) {
    size_t at = path.find_last_of(u"\\:");
    return at == TextView::npos ? 0 : at + 1;
}

// A Windows bench keeps config.ini and log\ beside its executable wherever it lies.
bool RunsFromBuildTree() { return true; }

}  // namespace platform
