#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/BenchError.h"
#include "platform/FileSystem.h"
#include "platform/Utf.h"

namespace platform {
namespace {

std::string Native(TextView path) { return ToUtf8(path); }

Text Reason(int error) { return FromUtf8Lossy(std::strerror(error)); }

bool WriteAll(int fd, BytesView bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Read without umask(), whose set-and-restore would briefly change it for every thread.
mode_t CurrentUmask() {
    std::optional<Bytes> status = ReadFileBytes(u"/proc/self/status");
    size_t at = status ? status->find("\nUmask:") : Bytes::npos;
    if (at == Bytes::npos) return 022;
    return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
}

// Windows will not replace a read-only file, and a user who took the write permission away
// means the same here. Root passes every access check, so for root the mode bits decide.
bool WriteProtected(const std::string& path, const struct stat& st) {
    if (::geteuid() == 0) return (st.st_mode & 0222) == 0;
    return ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

bool DirectoryExists(TextView path) {
    struct stat st {};
    return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(TextView path) {
    struct stat st {};
    return ::stat(Native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderWriteProtected(TextView filePath) {
    const std::string native = Native(filePath);
    const size_t slash = native.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : native.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (::geteuid() == 0) return (st.st_mode & 0222) == 0;
    return ::access(folder.c_str(), W_OK | X_OK) != 0;
}

bool CreateDirectories(TextView path, bool forUserAlone) {
    std::string native = Native(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty()) return false;
    // Each prefix ending before a separator, then the whole path; an existing one is fine.
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos < native.size() && native[pos] != '/') continue;
        std::string prefix = native.substr(0, pos);
        if (::mkdir(prefix.c_str(), forUserAlone ? 0700 : 0777) == 0) {
            // A umask that takes the owner's own bits would leave a folder the user cannot use.
            struct stat st {};
            if (::stat(prefix.c_str(), &st) == 0) {
                ::chmod(prefix.c_str(), forUserAlone ? 0700 : (st.st_mode & 07777) | S_IRWXU);
            }
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return DirectoryExists(path);
}

std::optional<Bytes> ReadFileBytes(TextView path) {
    // Only regular files: a pipe would block the open or the read for good, a device such as
    // /dev/zero never ends.
    int fd = ::open(Native(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Bytes contents;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return contents;
}

void StopBeforeRenameIfAsked(TextView targetPath) {
    const char* name = std::getenv("QMBENCH_TEST_STOP_BEFORE_RENAME");
    if (!name || !*name) return;
    size_t slash = targetPath.find_last_of(u'/');
    TextView fileName = slash == TextView::npos ? targetPath : targetPath.substr(slash + 1);
    if (fileName == FromUtf8Lossy(name)) ::raise(SIGSTOP);
}

bool ReplaceFileAtomically(TextView path, BytesView contents) {
    std::string target = Native(path);
    // A link (settings kept with the user's other files) stays a link: the file it names is
    // replaced. A dangling one is replaced by the file, as before.
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // Only a regular file is replaced: renaming over a pipe or a device (a link to /dev/null)
    // would put a file in its place.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 &&
        (!S_ISREG(existing.st_mode) || WriteProtected(target, existing))) {
        return false;
    }
    // One fixed name per target: a write killed before its rename leaves this one file, which
    // the next write takes over, rather than a new stray file each time.
    std::string temp = target + ".tmp";
    int fd = -1;
    for (;;) {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        // Its own lock keeps writers off each other's temporary file even when they hold no
        // lock on the target (the reference library's state file has none).
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd);
            return false;
        }
        // The writer we waited for may have renamed this very file into place; writing it now
        // would change the live file. Start again with a fresh one then.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            break;
        }
        ::close(fd);
    }
    struct stat st {};
    mode_t mode = 0666 & ~CurrentUmask();
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    bool ok = ::ftruncate(fd, 0) == 0 && ::fchmod(fd, mode) == 0 && WriteAll(fd, contents) &&
              ::fsync(fd) == 0;
    if (ok) {
        StopBeforeRenameIfAsked(path);
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    }
    // Still under the temporary file's lock, so no other writer is using it.
    if (!ok) ::unlink(temp.c_str());
    // The data is on disk already (fsync); a late close error changes nothing of it.
    ::close(fd);
    return ok;
}

std::optional<FileLock> FileLock::Acquire(TextView lockPath) {
    std::string native = Native(lockPath);
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Another user's lock file serves as well: flock needs no write access.
    if (fd < 0) fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing drops the lock
}

AppendFile AppendFile::OpenOrCreate(TextView path, Accept accept) {
    std::string native = Native(path);
    Text quoted = u"\"" + Text(path) + u"\". ";
    const bool regularOnly = accept == Accept::RegularOnly;
    const int nonBlocking = regularOnly ? O_NONBLOCK : 0;
    // O_APPEND keeps lines of other writers of the same file whole: every write lands at the
    // end as it is at that moment, not where this open found it.
    // A folder of that name is no file: the day's file is created, which the system refuses.
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // Root passes every access check; a file its owner made read-only stays unwritten.
        if (::geteuid() == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
            throw BenchError(u"Cannot open file " + quoted + Reason(EACCES));
        }
        // Not blocking where a file is meant: a pipe of that name without a reader would hold
        // the open, and the window's thread with it, until someone reads it.
        int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | nonBlocking);
        if (fd >= 0) return regularOnly ? OnlyRegular(fd, u"Cannot open file " + quoted) : AppendFile(fd);
        if (errno != ENOENT) throw BenchError(u"Cannot open file " + quoted + Reason(errno));
    }
    if (FolderWriteProtected(path)) throw BenchError(u"Cannot create file " + quoted + Reason(EACCES));
    // No O_TRUNC: a file another writer created meanwhile keeps its lines.
    int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | nonBlocking, 0666);
    if (fd < 0) throw BenchError(u"Cannot create file " + quoted + Reason(errno));
    return regularOnly ? OnlyRegular(fd, u"Cannot create file " + quoted) : AppendFile(fd);
}

// A log line goes to a file: a pipe or a device of that name could hold every later write.
AppendFile AppendFile::OnlyRegular(std::intptr_t handle, TextView failure) {
    AppendFile file(handle);
    const int fd = static_cast<int>(handle);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw BenchError(Text(failure) + Reason(errno));
    if (!S_ISREG(st.st_mode)) throw BenchError(Text(failure) + u"Not a regular file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw BenchError(Text(failure) + Reason(errno));
    }
    return file;
}

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void AppendFile::Append(BytesView bytes) {
    if (!WriteAll(static_cast<int>(handle_), bytes)) throw BenchError(u"Stream write error");
}

}  // namespace platform
