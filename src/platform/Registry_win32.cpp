/*
 * Reads and writes values in the Windows registry. Open puts a system handle into Impl, which
 * closes it when the Key is destroyed; Query reads through that handle, while WriteString opens
 * and closes one of its own. Names go to the system as null-terminated copies, so those with a NUL
 * inside are turned away before any call.
 */
#include <windows.h>

#include "platform/BenchError.h"
#include "platform/Registry.h"

namespace platform::registry {
namespace {

HKEY Handle(Root root) {
    switch (root) {
        case Root::ClassesRoot:
            return HKEY_CLASSES_ROOT;
        case Root::CurrentUser:
            return HKEY_CURRENT_USER;
        case Root::LocalMachine:
            return HKEY_LOCAL_MACHINE;
        case Root::Users:
            return HKEY_USERS;
        case Root::CurrentConfig:
            return HKEY_CURRENT_CONFIG;
    }
    // Reached just for a value outside the enumeration.
    return HKEY_CURRENT_USER;
}

// The 64-bit test build looks at the 32-bit view, which is all the 32-bit program ever sees;
// on 32-bit Windows the flag is ignored.
#ifdef _WIN64
constexpr REGSAM kView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kView = 0;
#endif

// The system refuses key names that start with "\"; a leading one means "from the root".
Text Relative(TextView path) {
    while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
    // A copy, because the system needs a terminating null and a view does not promise one.
    return Text(path);
}

// Works because wchar_t has 16 bits on Windows. The pointer is good only while the text lives; a
// temporary lasts until the call it is passed to returns.
const wchar_t* Wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

struct Key::Impl {
    HKEY handle = nullptr;
    // The handle is still null when opening failed.
    ~Impl() {
        if (handle) RegCloseKey(handle);
    }
};

Key::Key(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

std::optional<Key> Key::Open(Root root, TextView path, Access access) {
    // The system would stop at the NUL and open a different, shorter path.
    if (path.find(u'\0') != TextView::npos) return std::nullopt;
    const REGSAM rights = access == Access::Read ? KEY_READ : KEY_READ | KEY_WRITE;
    auto impl = std::make_unique<Impl>();
    if (RegOpenKeyExW(Handle(root), Wide(Relative(path)), 0, rights | kView, &impl->handle) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return Key(std::move(impl));
}

QueryResult Key::Query(TextView valueName) const {
    QueryResult result;
    if (valueName.find(u'\0') != TextView::npos) return result;
    const Text name(valueName);
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a buffer this call reports just the type and the size in bytes.
    LSTATUS status = RegQueryValueExW(impl_->handle, Wide(name), nullptr, &type, nullptr, &size);
    // The value may grow between the two calls; ask again with the size then reported.
    for (int attempt = 0; status == ERROR_SUCCESS || status == ERROR_MORE_DATA; ++attempt) {
        // A value that keeps growing is given up after eight reads and reported as Refused.
        if (attempt == 8) break;
        result.value.data.assign(size, '\0');
        status = RegQueryValueExW(impl_->handle, Wide(name), nullptr, &type,
                                  reinterpret_cast<BYTE*>(result.value.data.data()), &size);
        if (status == ERROR_SUCCESS) {
            // The value may also have shrunk; size now tells how many bytes were really written.
            result.value.data.resize(size);
            result.value.type = type;
            result.status = QueryResult::Status::Found;
            return result;
        }
    }
    // Drops the buffer left by a failed read.
    result.value = Value{};
    result.status = status == ERROR_FILE_NOT_FOUND ? QueryResult::Status::Missing
                                                   : QueryResult::Status::Refused;
    return result;
}

void WriteString(Root root, TextView keyPath, TextView valueName, TextView value) {
    const Text failure = u"Failed to set data for '" + Text(valueName) + u"'";
    if (keyPath.find(u'\0') != TextView::npos || valueName.find(u'\0') != TextView::npos) {
        throw BenchError(failure);
    }
    HKEY key = nullptr;
    // Opens the key if it exists and otherwise makes it, along with missing parents.
    if (RegCreateKeyExW(Handle(root), Wide(Relative(keyPath)), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | kView, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        throw BenchError(failure);
    }
    const Text name(valueName);
    const Text data(value);
    // The size is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6.
    const LSTATUS status =
        RegSetValueExW(key, Wide(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    // Closed before the status is looked at, so the throw does not leak the handle.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw BenchError(failure);
}

// The system keeps the store here, so there is no folder to redirect or to name.
void SetStoreDirectoryForTesting(TextView) {}

Text StoreDirectory() { return Text(); }

}  // namespace platform::registry
