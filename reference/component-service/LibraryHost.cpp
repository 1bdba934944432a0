#include "LibraryHost.h"

#include <memory>

#include "access/LibraryInvoker.h"
#include "access/VantrelAbi.h"
#include "platform/Ansi.h"
#include "platform/DynamicLibrary.h"
#include "platform/FaultGuard.h"
#include "platform/FileSystem.h"
#include "platform/Utf.h"

namespace service {
namespace {

// The room the bench gives CallVantrel for its large reply.
constexpr size_t kReplyCharacters = component::kLargeReplyChars;

}  // namespace

bool LibraryHost::IsPlainName(TextView dllName) {
    return !dllName.empty() && dllName.find(u'/') == TextView::npos &&
           dllName.find(u'\\') == TextView::npos && dllName.find(u"..") == TextView::npos &&
           // "C:name" would name a file on another drive's current folder on Windows.
           dllName.find(u':') == TextView::npos && dllName.find(u'\0') == TextView::npos;
}

LibraryHost::Result LibraryHost::Call(const Text& dllName, const Text& func, const Text& request) {
    if (!IsPlainName(dllName)) return {Outcome::NotFound, {}};
    std::lock_guard lock(mutex_);
    auto it = loaded_.find(dllName);
    if (it == loaded_.end()) {
        Text path = platform::FromUtf8Lossy(folder_);
        if (!path.empty() && path.back() != platform::kPathSeparator) {
            path.push_back(platform::kPathSeparator);
        }
        path += dllName + Text(platform::kLibraryFileSuffix);
        if (!platform::FileExists(path)) return {Outcome::NotFound, {}};
        std::optional<platform::DynamicLibrary> library =
            platform::DynamicLibrary::OpenWithOwnFolder(path);
        if (!library) return {Outcome::NotFound, {}};
        it = loaded_.emplace(dllName, std::move(*library)).first;
    }
    // Export names are looked up in the ANSI code page, as the bench does it.
    auto function =
        reinterpret_cast<VantrelCallFn>(it->second.Symbol(platform::Ansi::Encode(func)));
    if (!function) return {Outcome::CallFailed, {}};

    auto buffer = std::make_unique<char16_t[]>(kReplyCharacters);
    const char16_t* in = request.c_str();
    char16_t* out = buffer.get();
    try {
        platform::FaultGuard::Run([function, in, out] { function(in, out); });
    } catch (const BenchError&) {
        return {Outcome::CallFailed, {}};
    }
    size_t length = 0;
    while (length < kReplyCharacters && out[length] != u'\0') ++length;
    // A reply without its closing NUL inside the buffer counts as no reply.
    if (length == kReplyCharacters) length = 0;
    return {Outcome::Replied, Text(out, length)};
}

}  // namespace service
