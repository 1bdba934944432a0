#pragma once

#include <memory>
#include <optional>

#include "platform/Text.h"

namespace platform {

// The file name ending of a library on this system.
#ifdef _WIN32
inline constexpr TextView kLibraryFileSuffix = u".dll";
#else
inline constexpr TextView kLibraryFileSuffix = u".so";
#endif

// A library loaded into the process. Closed when the object goes away unless Keep() was called.
class DynamicLibrary {
  public:
    // Loads the file at path as given (dlopen with RTLD_NOW | RTLD_LOCAL, LoadLibraryW on
    // Windows). A path without a directory separator is searched for by the loader's rule: on
    // POSIX along the system's library paths, not in the current folder; on Windows in the
    // program's folder, the system folders, the current folder and PATH, with ".dll" added when
    // the name has no extension. nullopt when the library cannot be loaded; an empty path, one
    // holding a NUL, and on POSIX one naming a folder, a pipe or a device never load.
    static std::optional<DynamicLibrary> Open(TextView path);

    // Open, and when that fails a second attempt that finds the library's own dependencies in its
    // folder (POSIX: the ELF DT_NEEDED entries found there are loaded first; Windows:
    // LoadLibraryExW with LOAD_WITH_ALTERED_SEARCH_PATH).
    static std::optional<DynamicLibrary> OpenWithOwnFolder(TextView path);

    // The library's folder (ending in its separator) when OpenWithOwnFolder cannot do its work
    // in this process: a library it needs from that folder was linked without a name of its own
    // (POSIX: no DT_SONAME, or another one), and the loader finds such a library only along its
    // search path, which a running process cannot change. Such a library loads in a process
    // started with that folder on its search path. nullopt otherwise, and always on Windows.
    static std::optional<Text> FolderForSearchPath(TextView path);

    DynamicLibrary(DynamicLibrary&&) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&&) noexcept;
    ~DynamicLibrary();

    // The address of an export, looked up by the bytes of its name; null when there is none
    // (an empty name or one holding a NUL included).
    void* Symbol(BytesView name) const;

    // Leaves the library loaded for the rest of the process.
    void Keep();

    // Whether the library at that path is loaded in the process now (nothing is loaded).
    static bool IsLoaded(TextView path);

    // The loader's reason why the last Open or OpenWithOwnFolder of this thread failed (dlerror's
    // text without the path in front, FormatMessage's on Windows); empty after a success.
    static Text LastError();

    struct State;

  private:
    explicit DynamicLibrary(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
