#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/Utf.h"

namespace platform {

struct DynamicLibrary::State {
    HMODULE handle = nullptr;
    bool keep = false;

    ~State() {
        if (handle && !keep) FreeLibrary(handle);
    }
};

namespace {

// A NUL inside the path would make the loader open a different file than the one named.
bool Usable(TextView path) { return !path.empty() && path.find(u'\0') == TextView::npos; }

const wchar_t* Wide(const Text& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }

// A library that cannot be loaded is the call's error, never a system dialog box on the way.
class QuietErrors {
  public:
    QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &saved_); }
    ~QuietErrors() { SetThreadErrorMode(saved_, nullptr); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

  private:
    DWORD saved_ = 0;
};

}  // namespace

DynamicLibrary::DynamicLibrary(std::unique_ptr<State> state) : state_(std::move(state)) {}
DynamicLibrary::DynamicLibrary(DynamicLibrary&&) noexcept = default;
DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&&) noexcept = default;
DynamicLibrary::~DynamicLibrary() = default;

namespace {

// The loader's reason for the last failed load on this thread.
// Kept without a destructor: a thread-local object with one corrupted the heap when its thread
// ended (mingw's emulated thread storage). A reason longer than this is cut.
constexpr std::size_t kLastErrorChars = 1024;
thread_local char16_t lastErrorText[kLastErrorChars];
thread_local std::size_t lastErrorLength = 0;

void SetLastErrorText(const Text& text) {
    lastErrorLength = std::min(text.size(), kLastErrorChars);
    std::copy_n(text.begin(), lastErrorLength, lastErrorText);
}

// The system's own words for an error code, without the line break it ends with, the file named
// where they leave room for it ("%1 is not a valid Win32 application.").
Text SystemMessage(DWORD code, const Text& file) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    Text text;
    if (length > 0 && buffer) {
        text.assign(reinterpret_cast<const char16_t*>(buffer), length);
        while (!text.empty() &&
               (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
            text.pop_back();
        }
    }
    if (buffer) LocalFree(buffer);
    if (text.empty()) text = FromUtf8Lossy("error " + std::to_string(code));
    for (size_t at = text.find(u"%1"); at != Text::npos; at = text.find(u"%1", at + file.size())) {
        text.replace(at, 2, file);
    }
    return text;
}

}  // namespace

std::optional<DynamicLibrary> DynamicLibrary::Open(TextView path) {
    lastErrorLength = 0;
    if (!Usable(path)) return std::nullopt;
    const Text file(path);
    QuietErrors quiet;
    HMODULE handle = LoadLibraryW(Wide(file));
    if (!handle) {
        SetLastErrorText(SystemMessage(GetLastError(), file));
        return std::nullopt;
    }
    auto state = std::make_unique<State>();
    state->handle = handle;
    return DynamicLibrary(std::move(state));
}

std::optional<DynamicLibrary> DynamicLibrary::OpenWithOwnFolder(TextView path) {
    if (auto library = Open(path)) return library;
    if (!Usable(path)) return std::nullopt;
    // The library's own folder is searched first for its dependencies. The loader finds that
    // folder by the last backslash only, so "C:/x/Vantrel.dll" is spelled with backslashes.
    Text file(path);
    std::replace(file.begin(), file.end(), u'/', u'\\');
    QuietErrors quiet;
    HMODULE handle = LoadLibraryExW(Wide(file), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) {
        SetLastErrorText(SystemMessage(GetLastError(), file));
        return std::nullopt;
    }
    auto state = std::make_unique<State>();
    state->handle = handle;
    return DynamicLibrary(std::move(state));
}

void* DynamicLibrary::Symbol(BytesView name) const {
    if (!state_ || !state_->handle || name.empty() || name.find('\0') != BytesView::npos) {
        return nullptr;
    }
    // GetProcAddress finds only the module's own exports, never those of its dependencies.
    const std::string symbol(name);
    return reinterpret_cast<void*>(GetProcAddress(state_->handle, symbol.c_str()));
}

Text DynamicLibrary::LastError() { return Text(lastErrorText, lastErrorLength); }

void DynamicLibrary::Keep() {
    if (state_) state_->keep = true;
}

// LoadLibraryExW's altered search path finds every dependency in the library's folder.
std::optional<Text> DynamicLibrary::FolderForSearchPath(TextView) { return std::nullopt; }

bool DynamicLibrary::IsLoaded(TextView path) {
    if (!Usable(path)) return false;
    const Text file(path);
    return GetModuleHandleW(Wide(file)) != nullptr;
}

}  // namespace platform
