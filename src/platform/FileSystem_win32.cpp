#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/BenchError.h"
#include "platform/FileSystem.h"

namespace platform {
namespace {

// Paths are handed over as they are; one holding a NUL names no file.
bool Usable(TextView path) { return !path.empty() && path.find(u'\0') == TextView::npos; }

const wchar_t* Wide(const Text& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

DWORD Attributes(TextView path) {
    if (!Usable(path)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(Wide(Text(path)));
}

// The system's own wording of an error, without its line end.
Text Reason(DWORD error) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    Text text;
    if (n > 0 && buffer) text.assign(reinterpret_cast<const char16_t*>(buffer), n);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        const std::string number = std::to_string(error);
        text = u"System error " + Text(number.begin(), number.end());
    }
    return text;
}

bool WriteAll(HANDLE file, BytesView bytes) {
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_;
};

std::atomic<unsigned> g_tempCounter{0};

// Others may read, write, rename and delete a file the bench has open, as POSIX lets them.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// The system's access checks decide on each write; a read-only attribute on a folder means
// nothing to it.
bool FolderWriteProtected(TextView) { return false; }

bool DirectoryExists(TextView path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(TextView path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Folders in the user's profile are the user's already: forUserAlone changes nothing here.
bool CreateDirectories(TextView path, bool /*forUserAlone*/) {
    if (!Usable(path)) return false;
    Text native(path);
    while (native.size() > 1 && IsSeparator(native.back())) native.pop_back();
    // Each prefix ending before a separator, then the whole path. Prefixes that cannot be made
    // ("C:", a share's root, one that exists) are passed over; the last check decides.
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos < native.size() && !IsSeparator(native[pos])) continue;
        const Text prefix = native.substr(0, pos);
        if (prefix.back() == u':' || DirectoryExists(prefix)) continue;
        CreateDirectoryW(Wide(prefix), nullptr);
    }
    return DirectoryExists(path);
}

std::optional<Bytes> ReadFileBytes(TextView path) {
    if (!Usable(path)) return std::nullopt;
    Handle file(CreateFileW(Wide(Text(path)), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return std::nullopt;
    Bytes contents;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        contents.append(buffer, got);
    }
    return contents;
}

bool ReplaceFileAtomically(TextView path, BytesView contents) {
    if (!Usable(path)) return false;
    const Text target(path);
    // Unique per process and call, in the target's folder so the rename stays on one volume.
    const std::string unique =
        std::to_string(GetCurrentProcessId()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
    const Text temp = target + u"." + Text(unique.begin(), unique.end()) + u".tmp";
    bool ok;
    {
        Handle file(CreateFileW(Wide(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.ok()) return false;
        ok = WriteAll(file.get(), contents) && FlushFileBuffers(file.get());
    }
    // Write-through: the rename is on disk when the call returns, as the temporary's data is.
    if (!ok || !MoveFileExW(Wide(temp), Wide(target),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(Wide(temp));
        return false;
    }
    return true;
}

std::optional<FileLock> FileLock::Acquire(TextView lockPath) {
    if (!Usable(lockPath)) return std::nullopt;
    const Text native(lockPath);
    HANDLE file = CreateFileW(Wide(native), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Another user's lock file serves as well: locking a range needs only read access.
    if (file == INVALID_HANDLE_VALUE) {
        file = CreateFileW(Wide(native), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        return std::nullopt;
    }
    return FileLock(reinterpret_cast<std::intptr_t>(file));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing drops the lock
}

AppendFile AppendFile::OpenOrCreate(TextView path, Accept) {
    const Text quoted = u"\"" + Text(path) + u"\". ";
    if (!Usable(path)) {
        throw BenchError(u"Cannot open file " + quoted + Reason(ERROR_INVALID_NAME));
    }
    const Text native(path);
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end of the file as it
    // is then, so lines of other writers of the same file stay whole.
    // A folder of that name is no file: the day's file is created, which the system refuses.
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!DirectoryExists(path)) {
        file = CreateFileW(Wide(native), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return AppendFile(reinterpret_cast<std::intptr_t>(file));
        // A missing folder is a missing file too: the creation attempt then names the cause.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            throw BenchError(u"Cannot open file " + quoted + Reason(error));
        }
    }
    // OPEN_ALWAYS, not CREATE_ALWAYS: a file another writer created meanwhile keeps its lines.
    file = CreateFileW(Wide(native), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw BenchError(u"Cannot create file " + quoted + Reason(GetLastError()));
    }
    return AppendFile(reinterpret_cast<std::intptr_t>(file));
}

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void AppendFile::Append(BytesView bytes) {
    // Windows lands each write of an append-only handle whole at the end of the file; Wine finds
    // the end and then writes there, so two threads' lines could overlap. Writers in this process
    // take turns; other processes still rely on the system.
    static std::mutex turns;
    std::lock_guard lock(turns);
    if (!WriteAll(reinterpret_cast<HANDLE>(handle_), bytes))
        throw BenchError(u"Stream write error");
}

}  // namespace platform
