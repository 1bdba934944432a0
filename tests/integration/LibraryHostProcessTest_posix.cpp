// The library host on POSIX: frames from programs that only pretend to be a host, the watchdog
// that ends a host whose bench is gone, 32-bit Windows libraries where no 32-bit program runs,
// paths that hold no library, and Windows libraries whose Linux names Windows reads otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/LibraryHosts.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Json.h"
#include "support/LibraryHostSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;
using component::HostProcess;

// "result" of a reference library reply to a signed method request, after an InitParams with
// the key it was signed with, or without one.
std::string MethodResult(component::LibraryHost& host, const Text& library, bool initFirst) {
    const LibraryTransport hosted{&host, nullptr};
    message::InitRequestInput init;
    init.appkey = u"K-kept";
    init.type = u"medical";
    init.appid = u"app-01";
    init.version = u"1.0";
    if (initFirst) Industry(library, message::BuildInitRequest(init).payload, hosted);
    message::MethodRequestInput method;
    method.method = u"turnPaperPrint";
    method.appid = u"app-01";
    method.dataText = u"{}";
    method.appkey = u"K-kept";
    method.version = u"1.0";
    const Text reply = Industry(
        library, *message::EncodePayload(message::BuildMethodRequest(method).request), hosted);
    auto envelope = message::ParseJsonObject(reply);
    auto data = message::ParseJsonObject(message::DecodeBase64Text(envelope->ReadText(u"data")));
    return ToUtf8(data->ReadText(u"result"));
}

TEST(LibraryHostProcessTest, LoadKeepsTheLibraryAndItsStateUntilRelease) {
    // The reference library keeps the key of an InitParams only while it stays loaded.
    auto host = NativeHost();
    const Text reference = U(REFERENCE_LIBRARY_PATH);
    EXPECT_EQ(MethodResult(*host, reference, true), "1") << "released after each call";
    host->Load(reference);
    EXPECT_EQ(MethodResult(*host, reference, true), "0");
    host->Release(reference);
    EXPECT_EQ(MethodResult(*host, reference, false), "1");
    EXPECT_EQ(Show(Outcome(
                  [&](auto&) {
                      host->Load(U("/nonexistent/Library.so"));
                      return Text();
                  },
                  {})),
              "error: 未找到指定的DLL文件 | /nonexistent/Library.so: "
              "cannot open shared object file: No such file or directory");
}

// A shell command that writes these bytes, as octal escapes for printf.
Text Printf(const std::string& bytes) {
    std::string escaped;
    for (unsigned char c : bytes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        escaped += octal;
    }
    return U(("printf '" + escaped + "'; sleep 0.5").c_str());
}

TEST(LibraryHostProcessTest, BrokenFramesFromTheHostAreAClearErrorAndTheNextCallStartsAfresh) {
    struct {
        const char* what;
        std::string output;
        const char* message;
        const char* detail;
    } cases[] = {
        {"length beyond the limit", "\xff\xff\xff\x7f", "无法加载DLL",
         "The library host did not start: Oversized frame: 2147483647 bytes, the limit is 1024; "
         "signal SIGKILL"},
        {"cut inside the length", "\x13\x00", "无法加载DLL",
         "The library host did not start: Truncated frame: the input ended inside a frame's "
         "length; "},
        {"cut inside the payload", Hello().substr(0, 9), "无法加载DLL",
         "The library host did not start: Truncated frame: the input ended after 5 of 19 bytes; "},
        {"another program", Frame(std::string("\x70\x03\x00\x00\x00sh!", 8)), "无法加载DLL",
         "The library host did not start: another program answered; signal SIGKILL"},
        {"a greeting cut short", Frame(std::string("\x70\x09\x00\x00\x00sh!", 8)), "无法加载DLL",
         "The library host did not start: Malformed frame: a field runs past the "
         "frame; signal SIGKILL"},
        {"answer cut short", Hello() + std::string("\x08\x00\x00\x00\x71", 5), "DLL调用出现异常",
         "Truncated frame: the input ended after 1 of 8 bytes; The library host ended: "},
        // Whole frames that hold no answer: the host that sent them is not asked again.
        {"answer with a text of an odd length", Hello() + Frame(std::string("\x71\x01\0\0\0x", 6)),
         "DLL调用出现异常",
         "Malformed frame: a text of an odd byte count; The library host ended: signal SIGKILL"},
        {"answer of an unknown kind", Hello() + Frame("\x7f"), "DLL调用出现异常",
         "Unexpected answer from the library host; The library host ended: signal SIGKILL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = HostRunning({u"/bin/sh", u"-c", Printf(c.output)});
        try {
            Industry(kCrash, u"x", {host.get(), nullptr});
            ADD_FAILURE() << "no error";
        } catch (const BenchError& e) {
            EXPECT_EQ(Show(e.message()), c.message);
            EXPECT_NE(Show(e.detail()).find(c.detail), std::string::npos) << Show(e.detail());
        }
        EXPECT_FALSE(host->ProcessId());
    }
    auto missing = HostRunning({u"/nonexistent/vantrel-host"});
    EXPECT_EQ(
        Show(Outcome([&](auto& t) { return Industry(kCrash, u"x", t); }, {missing.get(), nullptr})),
        "error: 无法加载DLL | " + Show(kCrash) +
            "\nThe library host cannot be started: /nonexistent/vantrel-host: No such file "
            "or directory");
}

TEST(LibraryHostProcessTest, ACancelBeforeTheHostRunsEndsTheCall) {
    // As a user would cancel while Wine's folder is made for the first call.
    component::CancelToken token;
    LibraryHost::Launch launch;
    launch.process.command = {U(VANTREL_HOST_PATH)};
    launch.prepare = [&](component::CancelToken*) { token.Cancel(); };
    LibraryHost host(std::move(launch));
    auto call = std::async(std::launch::async, [&] {
        return Outcome([&](auto& t) { return Industry(kCrash, u"loop", t); }, {&host, &token});
    });
    if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the cancel was lost";
        if (auto pid = host.ProcessId()) kill(static_cast<pid_t>(*pid), SIGKILL);
    }
    EXPECT_EQ(Show(call.get()), "cancelled");
    EXPECT_EQ(Industry(kCrash, u"after", {&host, nullptr}), u"echo:after");
}

TEST(LibraryHostProcessTest, WhatTheLibraryPrintsStaysOutOfTheFramesWhenTheStandardErrorIsClosed) {
    // A bench started without a standard error (a launcher's "2>&-") hands its host none either.
    auto host = HostRunning({u"/bin/sh", u"-c", u"exec \"$0\" \"$@\" 2>&-", U(VANTREL_HOST_PATH)});
    EXPECT_EQ(Show(PrintThenNext(*host)), "reply: echo:print; reply: echo:next");
}

// Whether the process is gone (a zombie that no one reaped counts as gone).
bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(LibraryHostProcessTest, TheWatchdogEndsTheHostWhenTheBenchIsGoneEvenWhileACallIsStuck) {
    // The host's parent is a shell that leaves after a moment, while this test keeps the host's
    // input open: only the watchdog can end it then.
    const fs::path pidFile =
        fs::temp_directory_path() / ("host-watchdog-" + std::to_string(getpid()));
    HostProcess::Launch launch;
    launch.command = {u"/bin/sh", u"-c",
                      // (a job in the background reads /dev/null unless told otherwise)
                      u"exec 3<&0; \"$0\" --parent-pid $$ <&3 & echo $! > \"$1\"; sleep 1",
                      U(VANTREL_HOST_PATH), U(pidFile.c_str())};
    auto shell = HostProcess::Start(launch);
    auto hello = component::host::ReadFrame([&](char* b, size_t n) { return shell->Read(b, n); });
    ASSERT_TRUE(hello);
    const std::string request = LoopRequest();
    shell->Write(request.data(), request.size());
    // The shell may still be writing the id: it is whole once its line has ended.
    std::string written;
    for (int i = 0; i < 200 && (written.empty() || written.back() != '\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(pidFile);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(pidFile);
    const pid_t host = static_cast<pid_t>(std::atol(written.c_str()));
    ASSERT_GT(host, 0);
    EXPECT_FALSE(Gone(host)) << written;
    EXPECT_EQ(Show(shell->Finish(std::chrono::seconds(5))), "exit code 0");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Gone(host) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(Gone(host));
    if (!Gone(host)) kill(host, SIGKILL);
}

// A Windows library as far as its headers go: PE32 (magic 0x10B) or PE32+ (0x20B).
void WriteWindowsLibraryHeaders(const fs::path& file, uint16_t magic) {
    std::string image(0x200, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = char(0x80);
    image.replace(0x80, 4, std::string("PE\0\0", 4));
    image[0x80 + 24] = char(magic & 0xFF);
    image[0x80 + 25] = char(magic >> 8);
    std::ofstream(file, std::ios::binary) << image;
}

TEST(LibraryHostProcessTest, WinesFolderCutShortByACancelIsMadeWholeOnTheNextCall) {
    // The first call under Wine makes its folder, which takes a while: a user who cancels it gets
    // the page back at once, and the next call finishes the folder instead of trusting it.
    const fs::path folder = fs::temp_directory_path() / ("wine-made-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteWindowsLibraryHeaders(folder / "Vantrel.dll", 0x20B);
    const Text library = U((folder / "Vantrel.dll").c_str());
    // Wine as far as the bench sees it: wineboot writes the registry and then takes long while
    // "slow" is there, reg succeeds, and anything else is the host program run as it is.
    const fs::path wine = folder / "wine64";
    std::ofstream(wine) << "#!/bin/sh\n"
                           "echo \"$1\" >> \"$WINEPREFIX/../runs\"\n"
                           "case \"$1\" in\n"
                           "  wineboot) : > \"$WINEPREFIX/system.reg\"\n"
                           "            if [ -e \"$WINEPREFIX/../slow\" ]; then exec sleep 60; fi ;;\n"
                           "  reg) ;;\n"
                           "  *) exec \"$1\" ;;\n"
                           "esac\n";
    fs::permissions(wine, fs::perms::owner_all);
    std::ofstream(folder / "slow") << "";
    auto runs = [&] {
        std::ifstream in(folder / "runs");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    auto options = component::LibraryHosts::DefaultOptions(U((folder / "prefix").c_str()));
    options.wine64 = U(wine.c_str());
    options.windowsHost64 = U(VANTREL_HOST_PATH);
    component::LibraryHosts hosts(options);
    LibraryHost* host = hosts.For(library, false);
    ASSERT_NE(host, nullptr);

    component::CancelToken token;
    auto call = std::async(std::launch::async, [&] {
        return Outcome([&](auto& t) { return Industry(library, u"x", t); }, {host, &token});
    });
    for (int i = 0; i < 500 && runs().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    token.Cancel();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the cancel waited for wineboot";
    EXPECT_EQ(Show(call.get()), "cancelled");
    EXPECT_EQ(runs(), "wineboot\n");

    // The next call makes the folder whole (wineboot again, then the font), runs the host, and
    // the one after it trusts the folder.
    fs::remove(folder / "slow");
    host->Release(library);
    host->Release(library);
    EXPECT_EQ(runs(), "wineboot\nwineboot\nreg\n" + ToUtf8(U(VANTREL_HOST_PATH)) + "\n");
    fs::remove_all(folder);
}

// Wine will not run in a folder another user owns (made under sudo, or a shared XDG_DATA_HOME):
// the call says so instead of a host that ended before it answered, made or not, and no Wine runs.
TEST(LibraryHostProcessTest, WinesFolderOwnedByAnotherUserIsRefusedWithTheReason) {
    const fs::path folder = fs::temp_directory_path() / ("wine-owner-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A 32-bit library too: its check for 32-bit code writes in Wine's folder, which must not
    // turn the folder's owner into "cannot run 32-bit programs".
    WriteWindowsLibraryHeaders(folder / "Vantrel.dll", 0x20B);
    WriteWindowsLibraryHeaders(folder / "Vantrel32.dll", 0x10B);
    const fs::path wine = folder / "wine64";
    std::ofstream(wine) << "#!/bin/sh\necho \"$1\" >> \"" << (folder / "runs").string() << "\"\n";
    fs::permissions(wine, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Root hands its folders to nobody; anyone else finds "/" owned by root.
    const fs::path made = folder / "made";
    const fs::path empty = folder / "empty";
    fs::create_directories(made);
    fs::create_directories(empty);
    std::ofstream(made / ".qmbench-prefix-ready") << "";
    const bool root = ::getuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(made.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(empty.c_str(), 65534, 65534), 0);
    }
    const struct {
        const char* what;
        fs::path prefix;
    } cases[] = {{"a made folder", root ? made : fs::path("/")},
                 {"a folder not made yet", root ? empty : fs::path("/")}};
    for (const auto& c : cases) {
        for (const char* name : {"Vantrel.dll", "Vantrel32.dll"}) {
            const Text library = U((folder / name).c_str());
            auto options = component::LibraryHosts::DefaultOptions(U(c.prefix.c_str()));
            options.wine64 = options.wine32 = U(wine.c_str());
            options.windowsHost64 = options.windowsHost32 = U(VANTREL_HOST_PATH);
            component::LibraryHosts hosts(options);
            const Text outcome = Outcome([&](auto& t) { return Industry(library, u"x", t); },
                                         {hosts.For(library, false), nullptr});
            EXPECT_TRUE(outcome.starts_with(u"error: 无法加载DLL | "))
                << c.what << ", " << name << Show(outcome);
            EXPECT_NE(Show(outcome).find("Wine's folder belongs to another user"),
                      std::string::npos)
                << c.what << ", " << name << ": " << Show(outcome);
        }
    }
    EXPECT_FALSE(fs::exists(folder / "runs")) << "Wine ran";
    fs::remove_all(folder);
}

TEST(LibraryHostProcessTest, A32BitWindowsLibraryIsRefusedAtOnceWhereNo32BitProgramRuns) {
    const fs::path folder = fs::temp_directory_path() / ("host-pick-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path library = folder / "Vantrel32.so";
    WriteWindowsLibraryHeaders(library, 0x10B);

    auto options = component::LibraryHosts::DefaultOptions(U((folder / "wine").c_str()));
    options.nativeHost = U(VANTREL_HOST_PATH);
    component::LibraryHosts hosts(options);
    if (!component::LibraryHosts::Runs32BitPrograms(U(folder.c_str()))) {
        LibraryHost* wine32 = hosts.For(U(library.c_str()), false);
        ASSERT_NE(wine32, nullptr);
        const Text refused = u"这台计算机不能运行32位程序，无法调用32位DLL";
        const Text outcome = Outcome([&](auto& t) { return Industry(U(library.c_str()), u"x", t); },
                                     {wine32, nullptr});
        EXPECT_TRUE(outcome.starts_with(u"error: " + refused)) << Show(outcome);
        EXPECT_TRUE(
            Try(U(library.c_str()), u"x", {wine32, nullptr}).starts_with(u"[none] " + refused));
    }
    fs::remove_all(folder);
}

}  // namespace

namespace {

// Paths a user may pick that hold no library: each call ends at once with the load failure of the
// operation, in this process and in the host, and the next call works. A pipe nobody writes to or
// a terminal would hold the loader's read forever.
TEST(LibraryHostProcessTest, PathsThatAreNoLibraryFailToLoadAtOnce) {
    const fs::path folder = fs::temp_directory_path() / ("not-library-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "folder.so");
    const fs::path pipe = folder / "pipe.so";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(folder / "empty.so");
    std::ofstream(folder / "text.so") << "not a library\n";
    // An ELF header for a 32-bit ARM machine.
    std::ofstream(folder / "arm.so", std::ios::binary)
        << std::string(
               "\x7f"
               "ELF\x01\x01\x01",
               7) +
               std::string(9, '\0') + std::string("\x03\x00\x28\x00\x01\x00\x00\x00", 8) +
               std::string(40, '\0');
    std::string cut(std::istreambuf_iterator<char>(
                        std::ifstream(REFERENCE_LIBRARY_PATH, std::ios::binary).rdbuf()),
                    {});
    std::ofstream(folder / "cut.so", std::ios::binary) << cut.substr(0, 200);
    const char* paths[] = {"pipe.so", "folder.so", "empty.so", "text.so", "arm.so", "cut.so"};
    auto host = NativeHost();
    for (const LibraryTransport transport : {LibraryTransport{}, LibraryTransport{host.get()}}) {
        const char* where = transport.host ? "hosted" : "in-process";
        std::vector<std::pair<Text, Text>> all;
        for (const char* name : paths) all.emplace_back(U((folder / name).c_str()), U(name));
        all.emplace_back(u"/dev/zero", u"/dev/zero");
        all.emplace_back(u"/dev/stdin", u"/dev/stdin");
        for (const auto& [path, name] : all) {
            auto outcomes = std::async(std::launch::async, [&, path = path] {
                return std::vector<Text>{
                    Outcome([&](auto& t) { return Industry(path, u"x", t); }, transport),
                    Try(path, u"x", transport),
                    Outcome([&](auto& t) { return Internal(path, u"x", t); }, transport),
                    Outcome([&](auto& t) { return Named(path, u"PrintPreview", u"", u"", t); },
                            transport)};
            });
            if (outcomes.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << where << ", " << Show(name) << ": the call hangs";
                // A writer that comes and goes lets a loader stuck on the pipe go on.
                while (outcomes.wait_for(std::chrono::milliseconds(50)) !=
                       std::future_status::ready) {
                    close(open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
                }
                continue;
            }
            const std::vector<Text> got = outcomes.get();
            EXPECT_TRUE(got[0].starts_with(u"error: 无法加载DLL | ")) << where << Show(got[0]);
            EXPECT_TRUE(got[1].starts_with(u"[none] Vantrel.dll无法加载 | "))
                << where << Show(got[1]);
            EXPECT_TRUE(got[2].starts_with(u"error: 未找到指定的DLL文件 | "))
                << where << Show(got[2]);
            EXPECT_TRUE(got[3].starts_with(u"error: 未找到指定的DLL文件 | "))
                << where << Show(got[3]);
        }
        EXPECT_TRUE(Outcome([&](auto& t) { return Industry(U(REFERENCE_LIBRARY_PATH), u"x", t); },
                            transport)
                        .starts_with(u"reply: "))
            << where << ": the next call";
    }
    fs::remove_all(folder);
}

}  // namespace

namespace {

// A Windows library whose Linux name Windows would read as another file ("a\b.dll" as a/b.dll,
// "v.dll." as v.dll) or as a device fails to load with the reason, before any Wine is run.
TEST(LibraryHostProcessTest, WindowsLibrariesWhoseNamesWindowsReadsOtherwiseDoNotLoad) {
    const fs::path folder = fs::temp_directory_path() / ("wine-names-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "a");
    auto options = component::LibraryHosts::DefaultOptions(U((folder / "prefix").c_str()));
    options.wine64 = U((folder / "no-wine").c_str());
    component::LibraryHosts hosts(options);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"a\\b.dll", "holds a character"},
        {"v.dll.", "ends with a dot"},
        {"NUL.dll", "device"},
        {"Vantrel.dll", "Wine is not installed"},  // a name Windows reads as Linux does
    };
    for (const auto& c : cases) {
        WriteWindowsLibraryHeaders(folder / c.name, 0x20B);
        const Text path = U((folder / c.name).c_str());
        LibraryHost* wine = hosts.For(path, false);
        ASSERT_NE(wine, nullptr) << c.name;
        const LibraryTransport t{wine, nullptr};
        const std::pair<Text, const char16_t*> outcomes[] = {
            {Outcome([&](auto& t) { return Industry(path, u"x", t); }, t),
             u"error: 无法加载DLL | "},
            {Try(path, u"x", t), u"[none] Vantrel.dll无法加载 | "},
            {Outcome([&](auto& t) { return Internal(path, u"x", t); }, t),
             u"error: 未找到指定的DLL文件 | "},
            {Outcome([&](auto& t) { return Named(path, u"PrintPreview", u"", u"", t); }, t),
             u"error: 未找到指定的DLL文件 | "},
        };
        for (const auto& [outcome, start] : outcomes) {
            EXPECT_TRUE(outcome.starts_with(start)) << c.name << ": " << Show(outcome);
            EXPECT_NE(Show(outcome).find(c.reason), std::string::npos)
                << c.name << ": " << Show(outcome);
        }
    }
    fs::remove_all(folder);
}

}  // namespace

namespace {

// The bench names files in UTF-8 under any locale; Wine reads them in its locale's character set,
// so a plain C or POSIX locale is given UTF-8 for Wine, and any other locale is left as it is.
TEST(LibraryHostProcessTest, WineReadsFileNamesAsUtf8AsTheBenchWritesThem) {
    const fs::path folder = fs::temp_directory_path() / ("wine-locale-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "prefix");
    std::ofstream(folder / "prefix" / ".qmbench-prefix-ready") << "";
    WriteWindowsLibraryHeaders(folder / "Vantrel.dll", 0x20B);
    const Text library = U((folder / "Vantrel.dll").c_str());
    // Wine as far as the bench sees it: it notes the locale it was started in, and runs no host.
    const fs::path wine = folder / "wine64";
    std::ofstream(wine) << "#!/bin/sh\necho \"${LC_ALL-unset} ${LC_CTYPE-unset} ${LANG-unset}\" > "
                           "\"$WINEPREFIX/../locale\"\n";
    fs::permissions(wine, fs::perms::owner_all);

    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    const struct {
        const char* all;
        const char* ctype;
        const char* lang;
        const char* seen;  // LC_ALL, LC_CTYPE and LANG of Wine
    } cases[] = {
        {"C", nullptr, "zh_CN.UTF-8", "C.UTF-8 unset zh_CN.UTF-8"},
        {"POSIX", "C", nullptr, "C.UTF-8 C unset"},
        {nullptr, nullptr, "C", "unset C.UTF-8 C"},
        {nullptr, nullptr, nullptr, "unset C.UTF-8 unset"},
        {"", "POSIX", "zh_CN.UTF-8", " C.UTF-8 zh_CN.UTF-8"},
        {nullptr, nullptr, "C.UTF-8", "unset unset C.UTF-8"},
        {nullptr, "zh_CN.GBK", "C", "unset zh_CN.GBK C"},
        {"zh_CN.GBK", nullptr, nullptr, "zh_CN.GBK unset unset"},
    };
    for (const auto& c : cases) {
        const char* values[] = {c.all, c.ctype, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) {
                setenv(names[i], values[i], 1);
            } else {
                unsetenv(names[i]);
            }
        }
        auto options = component::LibraryHosts::DefaultOptions(U((folder / "prefix").c_str()));
        options.wine64 = U(wine.c_str());
        options.windowsHost64 = U(VANTREL_HOST_PATH);
        component::LibraryHosts hosts(options);
        fs::remove(folder / "locale");
        Outcome([&](auto& t) { return Industry(library, u"x", t); },
                {hosts.For(library, false), nullptr});
        std::ifstream in(folder / "locale");
        std::string seen;
        std::getline(in, seen);
        EXPECT_EQ(seen, c.seen) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) {
            setenv(names[i], saved[i]->c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
    fs::remove_all(folder);
}

}  // namespace

namespace {

// A library whose dependency in its folder has no name of its own (built by hand with
// "gcc -shared"): no load in this process can bind it, so the internal library page's calls,
// which look in the library's folder, run in a host with that folder on its search path. The
// industry page's calls look only where the plain load looks, and still fail.
TEST(LibraryHostProcessTest, DependencyWithoutANameOfItsOwnIsFoundByTheSecondAttemptInAHost) {
    const Text main = U(LIBRARY_FIXTURE_MAIN_PLAIN);
    const LibraryTransport inProcess{nullptr, nullptr};
    EXPECT_EQ(Outcome([&](auto& t) { return Internal(main, u"x", t); }, inProcess),
              U("error: 未找到指定的DLL文件 | ") + main +
                  U(": liblibrary_fixture_dep_plain.so: cannot open shared object file: No such "
                    "file or directory"));

    component::LibraryHosts hosts(component::LibraryHosts::DefaultOptions(u"/nonexistent"));
    LibraryHost* host = hosts.For(main, false, true);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(hosts.For(main, true, true), host) << "one host per folder, isolated as well";
    EXPECT_EQ(hosts.For(main, false, false), nullptr) << "the industry page's calls";
    const LibraryTransport t{host, nullptr};
    EXPECT_EQ(Internal(main, u"x", t), U("answered by the dependency"));
    EXPECT_EQ(Outcome([&](auto& t) { return Named(main, u"NoSuchExport", u"", u"", t); }, t),
              U("error: 获取指定方法失败 | ") + main + U(": no export named \"NoSuchExport\""));
    EXPECT_TRUE(Outcome([&](auto& t) { return Industry(main, u"x", t); }, inProcess)
                    .starts_with(U("error: 无法加载DLL | ")));
}

// Each folder's host is a process of its own: calls from many folders keep only the last ones'
// hosts, and a folder whose host was ended gets a fresh one.
TEST(LibraryHostProcessTest, OnlyTheLastFoldersKeepTheirHosts) {
    const fs::path root = fs::temp_directory_path() / ("folder-hosts-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path plain = fs::path(LIBRARY_FIXTURE_MAIN_PLAIN).parent_path();
    std::vector<Text> mains;
    for (std::size_t i = 0; i < component::LibraryHosts::kFolderHosts + 2; ++i) {
        const fs::path folder = root / ("f" + std::to_string(i));
        fs::create_directories(folder);
        for (const char* name :
             {"liblibrary_fixture_main_plain.so", "liblibrary_fixture_dep_plain.so"}) {
            fs::copy_file(plain / name, folder / name);
        }
        mains.push_back(U((folder / "liblibrary_fixture_main_plain.so").c_str()));
    }
    component::LibraryHosts hosts(component::LibraryHosts::DefaultOptions(u"/nonexistent"));
    std::vector<int64_t> pids;
    for (const Text& main : mains) {
        LibraryHost* host = hosts.For(main, false, true);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(Internal(main, u"x", {host, nullptr}), U("answered by the dependency"));
        pids.push_back(host->ProcessId().value_or(0));
    }
    const std::size_t ended = mains.size() - component::LibraryHosts::kFolderHosts;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const bool running = ::kill(static_cast<pid_t>(pids[i]), 0) == 0;
        EXPECT_EQ(running, i >= ended) << "the host of folder " << i;
    }
    LibraryHost* again = hosts.For(mains[0], false, true);
    EXPECT_EQ(Internal(mains[0], u"x", {again, nullptr}), U("answered by the dependency"));
    EXPECT_NE(::kill(static_cast<pid_t>(pids[ended]), 0), 0) << "the oldest kept host made room";
    fs::remove_all(root);
}

}  // namespace

namespace {

// A request longer than 64 MiB as UTF-16 (a pasted file, say) reaches the library in the host as
// it does in this process: the same answer both ways.
TEST(LibraryHostProcessTest, ARequestOfMoreThan64MiBIsCarriedAsInThisProcess) {
    const Text reference = U(REFERENCE_LIBRARY_PATH);
    const Text request = u"{\"data\":\"" + Text(34u << 20, u'x') + u"\"}";
    const LibraryTransport inProcess{nullptr, nullptr};
    const Text expected =
        Outcome([&](auto& t) { return Industry(reference, request, t); }, inProcess);
    ASSERT_TRUE(expected.starts_with(u"reply: ")) << Show(expected);
    auto host = NativeHost();
    const LibraryTransport hosted{host.get(), nullptr};
    EXPECT_EQ(Show(Outcome([&](auto& t) { return Industry(reference, request, t); }, hosted)),
              Show(expected));
}

}  // namespace
