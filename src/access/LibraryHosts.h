#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "access/LibraryHost.h"
#include "platform/Text.h"

namespace component {

// Picks where a library call runs and keeps the hosts it started, one per kind, for the next
// calls; they end with this object.
//  - On Linux a Windows library (by its headers): the x86_64 Windows host under wine64 for a
//    PE32+ file; for a PE32 file the i686 one under 32-bit Wine where this machine runs 32-bit
//    programs, else every call fails at once saying so.
//  - A call that looks for the library's dependencies in its folder, where this process cannot
//    load them (see DynamicLibrary::FolderForSearchPath): a native host with that folder on its
//    search path, one per folder, for the last kFolderHosts folders used; a host of an older
//    folder ends when a new folder needs one, so calls through these hosts come one at a time.
//  - Otherwise, when isolation is asked for, the native host; else in this process (no host).
class LibraryHosts {
  public:
    struct Options {
        Text nativeHost;     // vantrel-host
        Text windowsHost64;  // vantrel-host.exe built for x86_64
        Text windowsHost32;  // vantrel-host.exe built for i686
        Text wine64 = u"/usr/lib/wine/wine64";
        Text wine32 = u"/usr/lib/wine/wine";
        // Wine's prefix for the hosts, made with the Chinese font fallback on first use.
        Text winePrefix;
    };
    // Where the programs are looked for by default: beside this program, then in the build tree.
    static Options DefaultOptions(TextView winePrefix);

    explicit LibraryHosts(Options options);
    ~LibraryHosts();

    // The host for a call to the library at `path` (trimmed), started on its first call; null
    // when the call runs in this process.
    // ownFolder: the call looks for the library's dependencies in its folder as well (the
    // internal library page's calls).
    LibraryHost* For(TextView path, bool isolate, bool ownFolder = false);

    // Folder hosts kept at once: each is a process, and every call loads the library afresh.
    static constexpr std::size_t kFolderHosts = 4;

    // Whether this machine runs 32-bit x86 programs (a tiny one is run once to find out).
    static bool Runs32BitPrograms(TextView scratchFolder);

  private:
    enum class Kind { Native, Wine64, Wine32 };
    LibraryHost& Host(Kind kind);
    LibraryHost::Launch LaunchFor(Kind kind);

    Options options_;
    std::mutex mutex_;
    std::map<Kind, std::unique_ptr<LibraryHost>> hosts_;
    struct FolderHost {
        std::unique_ptr<LibraryHost> host;
        std::uint64_t lastUsed = 0;
    };
    std::map<Text, FolderHost> folderHosts_;
    std::uint64_t folderUses_ = 0;
};

}  // namespace component
