#include "access/LibraryHosts.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "access/HttpCancel.h"
#include "access/WindowsImage.h"
#include "platform/BenchError.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"
#include "platform/ModulePath.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Utf.h"
#endif

namespace component {
namespace {

#ifdef _WIN32
constexpr char16_t kNativeHostName[] = u"vantrel-host.exe";
#else
constexpr char16_t kNativeHostName[] = u"vantrel-host";
#endif

constexpr char16_t kNo32Bit[] = u"这台计算机不能运行32位程序，无法调用32位DLL";

[[maybe_unused]] Text FirstExisting(std::initializer_list<Text> candidates) {
    for (const Text& c : candidates) {
        if (!c.empty() && platform::FileExists(c)) return c;
    }
    return *candidates.begin();
}

#ifndef _WIN32
// Wine runs only in a folder of the user's own.
bool OfAnotherUser(TextView folder) {
    struct stat owner {};
    return ::stat(platform::ToUtf8(folder).c_str(), &owner) == 0 && owner.st_uid != ::getuid();
}
#endif

Text Dir(TextView path) {
    Text dir(path);
    if (!dir.empty() && dir.back() != platform::kPathSeparator) dir += platform::kPathSeparator;
    return dir;
}

#ifndef _WIN32
// Runs a helper program to its end; false when it cannot be started, does not exit with 0 or is
// killed by a cancel of the call.
bool RunToEnd(const std::vector<Text>& command, const std::vector<std::pair<Text, Text>>& env,
              CancelToken* cancel = nullptr) {
    try {
        HostProcess::Launch launch{command, env, false, true};
        auto process = HostProcess::Start(launch);
        CancelToken::Subscription subscription;
        if (cancel) subscription = cancel->OnCancel([&process] { process->Kill(); });
        process->CloseInput();
        // Reading to the end lets a chatty helper finish; the first run of wineboot takes long.
        char sink[4096];
        while (process->Read(sink, sizeof sink) > 0) {
        }
        const bool ok = process->Finish(std::chrono::minutes(3)) == u"exit code 0";
        subscription = {};
        return ok && !(cancel && cancel->IsCancelled());
    } catch (const BenchError&) {
        return false;
    }
}

// Written into Wine's prefix once it is made whole, font fallback included: a prefix that a
// cancel or the bench's end cut short is made again on the next call.
constexpr char16_t kPrefixReady[] = u".qmbench-prefix-ready";

// Wine reads Linux file names in the character set of the locale it starts in, while the bench
// names files in UTF-8 always, under a plain C or POSIX locale too: there Wine could not open a
// library whose path holds a Chinese name that the bench opens. Such a locale is given UTF-8 for
// Wine; "C.UTF-8" is "C" in all else, so Wine's Windows locale stays the same.
std::optional<std::pair<Text, Text>> Utf8FileNames() {
    const auto set = [](const char* name) -> const char* {
        const char* value = std::getenv(name);
        return value && *value ? value : nullptr;
    };
    const char* all = set("LC_ALL");
    const char* ctype = all ? all : set("LC_CTYPE") ? set("LC_CTYPE") : set("LANG");
    const std::string locale = ctype ? ctype : "C";
    if (locale != "C" && locale != "POSIX") return std::nullopt;
    return std::pair<Text, Text>{all ? u"LC_ALL" : u"LC_CTYPE", u"C.UTF-8"};
}

// Whether this program is one of the source tree's builds: its real file, not the folder that
// tests put in its place.
bool RunsInSourceTree() {
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    return !failed && program.string().starts_with(BENCH_SOURCE_TREE "/");
}
#endif

}  // namespace

LibraryHosts::Options LibraryHosts::DefaultOptions(TextView winePrefix) {
    const Text here = Dir(platform::ExecutableDirectory());
    Options options;
#ifdef _WIN32
#ifdef BENCH_BUILD_TREE_HOST
    options.nativeHost = FirstExisting({here + kNativeHostName, u"" BENCH_BUILD_TREE_HOST});
#else
    options.nativeHost = here + kNativeHostName;
#endif
#else
    // Beside the program, then with an installed bench's private files; a program of the source
    // tree (the tests' among them) falls back to the builds there, an installed one never does.
    const Text installed = here + u"../lib/qmbench/";
    const bool inSourceTree = RunsInSourceTree();
    const auto built = [inSourceTree](const char16_t* path) {
        return inSourceTree ? Text(path) : Text();
    };
    options.nativeHost = FirstExisting({here + kNativeHostName, built(u"" BENCH_BUILD_TREE_HOST)});
    options.windowsHost64 =
        FirstExisting({here + u"vantrel-host.exe", installed + u"vantrel-host.exe",
                       built(u"" BENCH_SOURCE_TREE "/build-win64/bin/vantrel-host.exe")});
    options.windowsHost32 =
        FirstExisting({here + u"i686/vantrel-host.exe", installed + u"i686/vantrel-host.exe",
                       built(u"" BENCH_SOURCE_TREE "/build-win32/bin/vantrel-host.exe")});
#endif
    options.winePrefix = Text(winePrefix);
    return options;
}

LibraryHosts::LibraryHosts(Options options) : options_(std::move(options)) {}

LibraryHosts::~LibraryHosts() = default;

LibraryHost* LibraryHosts::For([[maybe_unused]] TextView path, bool isolate,
                               [[maybe_unused]] bool ownFolder) {
#ifndef _WIN32
    switch (ProbeWindowsImage(path)) {
        case WindowsImage::Pe32Plus:
            return &Host(Kind::Wine64);
        case WindowsImage::Pe32:
            return &Host(Kind::Wine32);
        case WindowsImage::NotWindows:
            break;
    }
    if (ownFolder) {
        // The search path splits at ":" and ";" and expands "$" names: a folder holding one of
        // them cannot be put on it, and the call fails as it does in this process.
        auto folder = platform::DynamicLibrary::FolderForSearchPath(path);
        if (folder && folder->find_first_of(u":;$") == Text::npos) {
            std::lock_guard lock(mutex_);
            if (!folderHosts_.count(*folder) && folderHosts_.size() >= kFolderHosts) {
                auto oldest = std::min_element(folderHosts_.begin(), folderHosts_.end(),
                                               [](const auto& a, const auto& b) {
                                                   return a.second.lastUsed < b.second.lastUsed;
                                               });
                folderHosts_.erase(oldest);
            }
            FolderHost& entry = folderHosts_[*folder];
            entry.lastUsed = ++folderUses_;
            auto& host = entry.host;
            if (!host) {
                LibraryHost::Launch launch = LaunchFor(Kind::Native);
                Text searchPath = *folder;
                if (const char* inherited = std::getenv("LD_LIBRARY_PATH");
                    inherited && *inherited) {
                    searchPath += u":" + platform::FromUtf8Lossy(inherited);
                }
                launch.process.environment.push_back({u"LD_LIBRARY_PATH", searchPath});
                host = std::make_unique<LibraryHost>(std::move(launch));
            }
            return host.get();
        }
    }
#endif
    return isolate ? &Host(Kind::Native) : nullptr;
}

LibraryHost& LibraryHosts::Host(Kind kind) {
    std::lock_guard lock(mutex_);
    auto& host = hosts_[kind];
    if (!host) host = std::make_unique<LibraryHost>(LaunchFor(kind));
    return *host;
}

LibraryHost::Launch LibraryHosts::LaunchFor(Kind kind) {
    LibraryHost::Launch launch;
    if (kind == Kind::Native) {
        launch.process.command = {options_.nativeHost};
        launch.process.tellParent = true;
        return launch;
    }
#ifdef _WIN32
    (void)kNo32Bit;
    launch.refusal = u"无法加载DLL";
    return launch;
#else
    const bool wide = kind == Kind::Wine64;
    const Text wine = wide ? options_.wine64 : options_.wine32;
    // The check writes its probe in Wine's folder: one of another user's is reported as such
    // below, not as a machine without 32-bit code.
    if (!wide && !OfAnotherUser(options_.winePrefix) && !Runs32BitPrograms(options_.winePrefix)) {
        launch.refusal = kNo32Bit;
        launch.refusalDetail =
            u"The library is a 32-bit Windows library (PE32), and the kernel "
            u"of this machine refuses 32-bit programs";
        return launch;
    }
    // A Linux process id means nothing inside Wine: the host ends when its input closes.
    launch.process.command = {wine, wide ? options_.windowsHost64 : options_.windowsHost32};
    const Text prefix = options_.winePrefix;
    launch.process.environment = {{u"WINEPREFIX", prefix},
                                  {u"WINEDEBUG", u"-all"},
                                  // No Mono or Gecko download prompts in a fresh prefix.
                                  {u"WINEDLLOVERRIDES", u"mscoree,mshtml="}};
    if (!wide) launch.process.environment.push_back({u"WINEARCH", u"win32"});
    if (auto utf8 = Utf8FileNames()) launch.process.environment.push_back(*utf8);
    const Text host = launch.process.command[1];
    const auto environment = launch.process.environment;
    launch.prepare = [wine, prefix, host, environment](CancelToken* cancel) {
        if (!platform::FileExists(wine)) {
            throw BenchError(u"Wine is not installed", wine + u" is missing");
        }
        if (!platform::FileExists(host)) {
            throw BenchError(u"The Windows library host is missing", host);
        }
        // Wine refuses a folder that another user owns (one made by a run under sudo, or an
        // XDG_DATA_HOME shared with someone else) and says so only on its standard error; the
        // host would just end before answering.
        if (OfAnotherUser(prefix)) {
            throw BenchError(
                u"Wine's folder belongs to another user, and Wine runs only in a "
                u"folder of the user's own",
                prefix);
        }
        const Text ready = Dir(prefix) + kPrefixReady;
        if (platform::FileExists(ready)) return;
        if (!platform::CreateDirectories(prefix, true)) {
            throw BenchError(u"Cannot create Wine's folder", prefix);
        }
        if (!RunToEnd({wine, u"wineboot", u"--init"}, environment, cancel)) {
            throw BenchError(u"Wine's folder cannot be prepared", prefix);
        }
        // Tahoma, the face Windows dialogs use, has no Chinese glyphs under Wine; this one has.
        RunToEnd({wine, u"reg", u"add", u"HKCU\\Software\\Wine\\Fonts\\Replacements", u"/v",
                  u"Tahoma", u"/t", u"REG_SZ", u"/d", u"WenQuanYi Micro Hei", u"/f"},
                 environment, cancel);
        if (cancel && cancel->IsCancelled()) {
            throw BenchError(u"Wine's folder cannot be prepared", prefix);
        }
        // Without the mark the next call makes the folder again, which costs time, not calls.
        platform::ReplaceFileAtomically(ready, {});
    };
    launch.hostPath = [](TextView path) { return WineLibraryPath(path); };
    return launch;
#endif
}

bool LibraryHosts::Runs32BitPrograms(TextView scratchFolder) {
#ifdef _WIN32
    (void)scratchFolder;
    return true;
#else
    static std::optional<bool> known;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (known) return *known;
    // The smallest i386 program: one loadable segment whose code calls exit(0) through int 0x80.
    static const unsigned char program[] = {
        0x7f, 'E',  'L',  'F',  1,    1,    1,    0,    0, 0, 0, 0,
        0,    0,    0,    0,                                         // 32-bit, little-endian
        2,    0,    3,    0,    1,    0,    0,    0,                 // executable, i386, version 1
        0x54, 0x80, 0x04, 0x08,                                      // entry 0x08048054
        0x34, 0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,  // program headers at 52
        0x34, 0,    0x20, 0,    1,    0,    0,    0,    0, 0, 0, 0,  // sizes, one program header
        1,    0,    0,    0,    0,    0,    0,    0,                 // PT_LOAD from offset 0
        0,    0x80, 0x04, 0x08, 0,    0x80, 0x04, 0x08,              // at 0x08048000
        0x5d, 0,    0,    0,    0x5d, 0,    0,    0,                 // 93 bytes in file and memory
        5,    0,    0,    0,    0,    0x10, 0,    0,  // read + execute, 4 KiB aligned
        0xb8, 1,    0,    0,    0,                    // mov eax, 1 (exit)
        0x31, 0xdb,                                   // xor ebx, ebx
        0xcd, 0x80,                                   // int 0x80
    };
    static_assert(sizeof program == 93);
    const Text folder = Dir(scratchFolder.empty() ? Text(u"/tmp") : Text(scratchFolder));
    platform::CreateDirectories(folder, true);  // Wine's folder, which is the user's alone
    const std::string file = platform::ToUtf8(folder) + ".i386-probe-" + std::to_string(getpid());
    bool runs = false;
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        const bool written = std::fwrite(program, 1, sizeof program, out) == sizeof program;
        if (std::fclose(out) == 0 && written && chmod(file.c_str(), 0700) == 0) {
            runs = RunToEnd({platform::FromUtf8Lossy(file)}, {});
        }
    }
    std::remove(file.c_str());
    known = runs;
    return runs;
#endif
}

}  // namespace component
