#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <set>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/ElfNeeded.h"
#include "platform/Utf.h"

namespace platform {

struct DynamicLibrary::State {
    void* handle = nullptr;
    // Dependencies loaded from the library's folder by the second attempt; the library holds its
    // own references to them, these are closed after it.
    std::vector<void*> preloaded;
    bool keep = false;

    ~State() {
        if (keep) return;
        if (handle) dlclose(handle);
        for (auto it = preloaded.rbegin(); it != preloaded.rend(); ++it) dlclose(*it);
    }
};

namespace {

// A NUL inside the path would make the loader open a different file than the one named.
std::optional<std::string> FilePath(TextView path) {
    if (path.empty() || path.find(u'\0') != TextView::npos) return std::nullopt;
    return ToUtf8(path);
}

thread_local Text lastError;

// dlerror() says "<path>: <reason>"; the caller names the path itself.
void NoteFailure(const std::string& path) {
    const char* text = dlerror();
    std::string reason = text ? text : "the library could not be loaded";
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    lastError = FromUtf8Lossy(reason);
}

// The loader opens and reads whatever the path names: a pipe or a terminal (/dev/stdin) would
// hold the call until someone writes to it, so only regular files reach it. A name without a "/"
// is searched for in the system's folders, which hold libraries, not pipes.
bool NotAFile(const std::string& path) {
    struct stat info {};
    if (path.find('/') == std::string::npos || stat(path.c_str(), &info) != 0) return false;
    if (S_ISREG(info.st_mode)) return false;
    lastError = S_ISDIR(info.st_mode) ? u"a folder, not a library file"
                                      : u"not a library file (a pipe, socket or device)";
    return true;
}

void* Load(const std::string& path) {
    if (NotAFile(path)) return nullptr;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) NoteFailure(path);
    return handle;
}

// Only regular files are read: a pipe of that name would block the call.
bool IsFile(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// Only the headers and the names are read, however large the library: this runs before each
// call of the internal library page, on the window's thread.
std::optional<ElfDynamicNames> DynamicNamesOf(const std::string& file) {
    if (!IsFile(file)) return std::nullopt;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<ElfDynamicNames> names;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        names = ElfDynamicNamesOf(
            static_cast<uint64_t>(info.st_size), [fd](uint64_t offset, size_t length, char* out) {
                while (length > 0) {
                    const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
                    if (got < 0 && errno == EINTR) continue;
                    if (got <= 0) return false;
                    out += got;
                    length -= static_cast<size_t>(got);
                    offset += static_cast<uint64_t>(got);
                }
                return true;
            });
    }
    ::close(fd);
    return names;
}

std::optional<std::vector<std::string>> NeededOf(const std::string& file) {
    auto names = DynamicNamesOf(file);
    if (!names) return std::nullopt;
    return std::move(names->needed);
}


// A library of that name (the C library, say) already in the process is what the loader binds the
// dependency to; a second copy from the folder must not join it.
bool AlreadyLoaded(const std::string& name) {
    void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

// Whether `file`, or a library of the folder that it needs, needs one from the folder that the
// loader can only find along its search path.
bool NeedsSearchPath(const std::string& folder, const std::string& file,
                     std::set<std::string>& seen) {
    auto needed = NeededOf(file);
    if (!needed) return false;
    for (const std::string& name : *needed) {
        if (name.find('/') != std::string::npos || !seen.insert(name).second) continue;
        const std::string candidate = folder + name;
        if (!IsFile(candidate) || AlreadyLoaded(name)) continue;
        auto names = DynamicNamesOf(candidate);
        if (!names) continue;
        if (names->soname != name) return true;
        if (NeedsSearchPath(folder, candidate, seen)) return true;
    }
    return false;
}

// Loads, dependencies first, every library that `file` needs and that lies in `folder`.
// Names with a "/" are paths the loader uses as they stand, so they are left to it.
void PreloadFromFolder(const std::string& folder, const std::string& file,
                       std::set<std::string>& seen, std::vector<void*>& loaded) {
    auto needed = NeededOf(file);
    if (!needed) return;
    for (const std::string& name : *needed) {
        if (name.find('/') != std::string::npos || !seen.insert(name).second) continue;
        const std::string candidate = folder + name;
        if (!IsFile(candidate) || AlreadyLoaded(name)) continue;
        PreloadFromFolder(folder, candidate, seen, loaded);
        if (void* handle = Load(candidate)) loaded.push_back(handle);
    }
}

}  // namespace

DynamicLibrary::DynamicLibrary(std::unique_ptr<State> state) : state_(std::move(state)) {}
DynamicLibrary::DynamicLibrary(DynamicLibrary&&) noexcept = default;
DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&&) noexcept = default;
DynamicLibrary::~DynamicLibrary() = default;

std::optional<DynamicLibrary> DynamicLibrary::Open(TextView path) {
    auto file = FilePath(path);
    if (!file) {
        lastError = path.empty() ? u"no path given" : u"the path holds a NUL character";
        return std::nullopt;
    }
    auto state = std::make_unique<State>();
    state->handle = Load(*file);
    if (!state->handle) return std::nullopt;
    lastError.clear();
    return DynamicLibrary(std::move(state));
}

std::optional<DynamicLibrary> DynamicLibrary::OpenWithOwnFolder(TextView path) {
    if (auto library = Open(path)) return library;
    auto file = FilePath(path);
    if (!file) return std::nullopt;
    // Without a folder in the path the loader searched the system paths; there is no folder of
    // the library's own to look in.
    const size_t slash = file->find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;

    auto state = std::make_unique<State>();
    std::set<std::string> seen;
    PreloadFromFolder(file->substr(0, slash + 1), *file, seen, state->preloaded);
    state->handle = Load(*file);
    if (!state->handle) return std::nullopt;  // State closes what was preloaded
    lastError.clear();
    return DynamicLibrary(std::move(state));
}

std::optional<Text> DynamicLibrary::FolderForSearchPath(TextView path) {
    auto file = FilePath(path);
    if (!file) return std::nullopt;
    const size_t slash = file->find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string folder = file->substr(0, slash + 1);
    std::set<std::string> seen;
    if (!NeedsSearchPath(folder, *file, seen)) return std::nullopt;
    return FromUtf8Lossy(folder);
}

void* DynamicLibrary::Symbol(BytesView name) const {
    if (!state_ || !state_->handle || name.empty() || name.find('\0') != BytesView::npos) {
        return nullptr;
    }
    const std::string symbol(name);
    dlerror();
    void* address = dlsym(state_->handle, symbol.c_str());
    if (!address) return nullptr;
    // dlsym on a handle also searches the library's dependencies, so a caller's name could reach
    // any function of the C library ("system", "exit"). Only the library's own exports count, as
    // GetProcAddress has it: the symbol must lie in the object the handle names.
    link_map* own = nullptr;
    if (dlinfo(state_->handle, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
    Dl_info info{};
    link_map* owner = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return nullptr;
    return owner == own ? address : nullptr;
}

Text DynamicLibrary::LastError() { return lastError; }

void DynamicLibrary::Keep() {
    if (state_) state_->keep = true;
}

bool DynamicLibrary::IsLoaded(TextView path) {
    auto file = FilePath(path);
    return file && AlreadyLoaded(*file);
}

}  // namespace platform
