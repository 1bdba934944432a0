#pragma once

#include <cstdint>
#include <optional>

#include "platform/Text.h"

namespace platform {

#ifdef _WIN32
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

bool DirectoryExists(TextView path);
// Anything that is there and is not a directory.
bool FileExists(TextView path);
// Creates the directory and every missing parent; true when it is a directory afterwards.
// forUserAlone: the folders it makes are the user's alone (mode 0700 on POSIX, whatever the
// umask), as folders in the user's home that hold the bench's key and settings should be.
bool CreateDirectories(TextView path, bool forUserAlone = false);
// Whether the folder that holds filePath is there and takes no new files from this user (for
// root, whose writes the system never refuses, its mode bits decide). False when the folder is
// missing: the writer then fails on its own terms.
bool FolderWriteProtected(TextView filePath);

// The whole file; nullopt when it cannot be read (missing included) or is no regular file.
std::optional<Bytes> ReadFileBytes(TextView path);
// Writes a temporary file in the same directory, flushes it to disk and renames it over path,
// so readers and a crash see either the old or the new contents, never a part. The mode of an
// existing file is kept; one without write permission (read-only) or that is no regular file is
// not replaced. A symbolic link stays: the file it names is replaced. False on any
// failure; path is untouched then. The temporary file has
// a fixed name (path + ".tmp"): one left by a killed write is reused by the next.
bool ReplaceFileAtomically(TextView path, BytesView contents);

// Writers call this once their temporary file is complete, just before moving it into place.
// When the environment variable QMBENCH_TEST_STOP_BEFORE_RENAME holds the target's file name,
// the process stops itself there (SIGSTOP) so that a test can kill it at that moment; otherwise
// it does nothing.
void StopBeforeRenameIfAsked(TextView targetPath);

// An exclusive advisory lock on a lock file (created when missing), held while the object
// lives. Serialises read-modify-replace cycles of several processes on one file.
class FileLock {
  public:
    // nullopt when the lock file cannot be created or locked.
    static std::optional<FileLock> Acquire(TextView lockPath);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

// A file opened for appending without sharing restrictions: other programs and other opens may
// read and write it meanwhile. Each append goes to the end of the file as it is then.
class AppendFile {
  public:
    // Opens the file, or creates it (empty) when it does not exist. Throws BenchError
    // "Cannot open file \"<path>\". <reason>" or "Cannot create file \"<path>\". <reason>".
    // RegularOnly refuses a pipe or a device of that name without waiting on it (POSIX), where a
    // file is meant; AnyFile takes what the user named, a terminal or a pipe to a reader included.
    enum class Accept { AnyFile, RegularOnly };
    static AppendFile OpenOrCreate(TextView path, Accept accept = Accept::AnyFile);
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // Throws BenchError "Stream write error" when not every byte was written.
    void Append(BytesView bytes);

  private:
    explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
    // Takes an open handle and keeps it only if it names a regular file (POSIX).
    static AppendFile OnlyRegular(std::intptr_t handle, TextView failure);
    std::intptr_t handle_ = -1;
};

}  // namespace platform
