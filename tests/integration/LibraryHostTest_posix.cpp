// The library host: calls carried out in a process of their own give what the same calls give in
// this process, and a library that aborts, exits, hangs or prints ends or disturbs only the host.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "access/HostFraming.h"
#include "access/HostProcess.h"
#include "access/HostProtocol.h"
#include "access/HttpCancel.h"
#include "access/LibraryHost.h"
#include "access/LibraryHosts.h"
#include "access/LibraryInvoker.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace {

namespace fs = std::filesystem;
using component::LibraryHost;
using component::LibraryTransport;
using platform::ToUtf8;
using platform::U;

// Texts are compared as UTF-8 strings so that a failed expectation prints readable messages,
// Chinese ones included.
std::string Show(const Text& text) { return ToUtf8(text); }

// Making the host starts no process yet: the test with a nonexistent program gets its error from
// the call, not from here. The caller owns the host, and the transports built on it hold a plain
// pointer, so it must outlive them.
std::unique_ptr<LibraryHost> HostRunning(std::vector<Text> command) {
    LibraryHost::Launch launch;
    launch.process.command = std::move(command);
    launch.process.tellParent = true;
    return std::make_unique<LibraryHost>(std::move(launch));
}
std::unique_ptr<LibraryHost> NativeHost() { return HostRunning({U(VANTREL_HOST_PATH)}); }

// What a call gave, in one text: its reply, or its error's message and detail, or its notice.
using Call = std::function<Text(const LibraryTransport&)>;
// Turning exceptions into text lets one string comparison cover replies, cancellations and errors
// alike. The prefixes keep the kinds apart: a library that replies "cancelled" gives "reply:
// cancelled". An exception of another type passes through and fails the test.
Text Outcome(const Call& call, const LibraryTransport& transport) {
    try {
        return u"reply: " + call(transport);
    } catch (const component::Cancelled&) {
        return u"cancelled";
    } catch (const BenchError& e) {
        return u"error: " + e.message() + u" | " + e.detail();
    }
}

Text Industry(TextView path, TextView request, const LibraryTransport& t) {
    return component::CallIndustryLibrary(path, request, nullptr, t);
}
Text Internal(TextView path, TextView request, const LibraryTransport& t) {
    return component::CallInternalLibrary(path, request, nullptr, t);
}
Text Named(TextView path, TextView name, TextView data, TextView config,
           const LibraryTransport& t) {
    return component::CallNamedExport(path, name, data, config, nullptr, t);
}
// The brackets tell an empty reply, "[] ", from no reply at all, "[none] ". Failures come back
// here as a notice and a detail rather than as an exception.
Text Try(TextView path, TextView request, const LibraryTransport& t) {
    const component::TryCallResult r = component::TryCallIndustryLibrary(path, request, nullptr, t);
    return (r.reply ? u"[" + *r.reply + u"] " : Text(u"[none] ")) + r.notice + u" | " + r.detail;
}

// This library answers a request with "echo:" and the request, except for words that make it
// misbehave: "abort", "exit", "segv" and "loop" are used below, while "print" still gets its echo.
const Text kCrash = U(LIBRARY_FIXTURE_CRASH);

TEST(LibraryHostTest, HostedCallsGiveWhatTheSameCallsGiveInProcess) {
    const Text reference = U(REFERENCE_LIBRARY_PATH);
    const Text missing = U("/nonexistent/Library.so");
    const Text notALibrary = U("/etc/hostname");
    // The expected value of a row is whatever the same call gives in this process, so a row needs
    // no text of its own. The fault rows therefore also rely on this process surviving the fault
    // and reporting it.
    struct {
        const char* what;
        Call call;
    } cases[] = {
        {"industry, not a request", [&](auto& t) { return Industry(reference, u"@@@", t); }},
        {"industry, empty request", [&](auto& t) { return Industry(reference, u"", t); }},
        {"industry, missing library", [&](auto& t) { return Industry(missing, u"", t); }},
        {"industry, padded path",
         [&](auto& t) { return Industry(u"  " + reference + u"\t", u"x", t); }},
        {"industry, no export", [&](auto& t) { return Industry(notALibrary, u"x", t); }},
        {"industry, fault", [&](auto& t) { return Industry(reference, u"test:segv", t); }},
        {"industry, crash fixture", [&](auto& t) { return Industry(kCrash, u"hi", t); }},
        {"try, reply", [&](auto& t) { return Try(reference, u"@@@", t); }},
        {"try, empty field", [&](auto& t) { return Try(u"", u"@@@", t); }},
        {"try, blank field", [&](auto& t) { return Try(u"  ", u"@@@", t); }},
        {"try, missing library", [&](auto& t) { return Try(missing, u"@@@", t); }},
        {"try, fault", [&](auto& t) { return Try(reference, u"test:ill", t); }},
        {"internal, embedded NUL",
         [&](auto& t) { return Internal(reference, u"test:embedded-nul", t); }},
        {"internal, no NUL in the block",
         [&](auto& t) { return Internal(reference, u"test:fill", t); }},
        {"internal, missing library", [&](auto& t) { return Internal(missing, u"x", t); }},
        {"internal, fault", [&](auto& t) { return Internal(reference, u"test:fpe", t); }},
        {"named, preview",
         [&](auto& t) { return Named(reference, u"PrintPreview", u"数据", u"{\"a\":1}", t); }},
        {"named, empty texts",
         [&](auto& t) { return Named(reference, u"PrintPreview", u"", u"", t); }},
        {"named, no stream", [&](auto& t) { return Named(reference, u"NoStream", u"d", u"c", t); }},
        {"named, no such export",
         [&](auto& t) { return Named(reference, u"Nothing", u"d", u"c", t); }},
        {"named, empty name", [&](auto& t) { return Named(reference, u"", u"d", u"c", t); }},
        {"named, fault", [&](auto& t) { return Named(reference, u"FaultSegv", u"", u"", t); }},
    };
    // Fault addresses differ between two processes: the library lies elsewhere in each.
    const auto show = [](const Text& outcome) {
        // Only "0x" followed by sixteen lowercase hex digits is masked, so 0x00007f3a12c45678
        // becomes "0x...", while a shorter number stays and must match.
        return std::regex_replace(Show(outcome), std::regex("0x[0-9a-f]{16}"), "0x...");
    };
    // One host serves the whole table, so later rows also run after whatever the earlier ones,
    // faults included, have left behind.
    auto host = NativeHost();
    for (const auto& c : cases) {
        // An empty transport names no host, which makes the call run in this process; the next
        // line repeats it through the host.
        const Text inProcess = Outcome(c.call, {});
        const Text hosted = Outcome(c.call, {host.get(), nullptr});
        EXPECT_EQ(show(hosted), show(inProcess)) << c.what;
    }
}

// The same ending is worded differently by the three kinds of call. Industry puts it in the detail
// behind the general fault message, Internal makes it the message itself, and Try returns it in
// the notice without throwing.
TEST(LibraryHostTest, AHostThatEndsGivesTheFaultMessageWithHowItEndedAndTheNextCallWorks) {
    const Text ended = u"The library host ended during the call";
    struct {
        const char* request;
        const char* how;
    } endings[] = {
        {"abort", "The library host ended: signal SIGABRT (Aborted)"},
        {"exit", "The library host ended: exit code 3"},
    };
    auto host = NativeHost();
    const LibraryTransport hosted{host.get(), nullptr};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.request);
        const Text request = U(ending.request);
        const Text how = U(ending.how);
        EXPECT_EQ(Show(Outcome([&](auto& t) { return Industry(kCrash, request, t); }, hosted)),
                  Show(u"error: DLL调用出现异常 | " + kCrash + u": " + ended + u"\n" + how));
        EXPECT_EQ(Show(Outcome([&](auto& t) { return Internal(kCrash, request, t); }, hosted)),
                  Show(u"error: " + ended + u" | " + kCrash + u"\n" + how));
        EXPECT_EQ(Show(Try(kCrash, request, hosted)),
                  Show(u"[none] 调用设备异常" + ended + u" | " + kCrash + u"\n" + how));
        // The host has just ended three times in a row, so this echo must come from a newly
        // started one. The call is made without Outcome, so an error here fails the test at once.
        EXPECT_EQ(Industry(kCrash, u"again", hosted), u"echo:again");
    }
    // A processor fault is caught inside the host, which stays.
    const auto before = host->ProcessId();
    ASSERT_TRUE(before);
    const Text fault = Outcome([&](auto& t) { return Industry(kCrash, u"segv", t); }, hosted);
    // Only the start is compared, because the rest of a fault's detail can hold an address that
    // changes from run to run.
    EXPECT_TRUE(fault.starts_with(u"error: DLL调用出现异常 | " + kCrash + u": Access violation"))
        << Show(fault);
    EXPECT_EQ(host->ProcessId(), before);
}

TEST(LibraryHostTest, AnEndlessLoopIsCancelledByKillingTheHostAndTheNextCallWorks) {
    auto host = NativeHost();
    component::CancelToken token;
    const LibraryTransport hosted{host.get(), &token};
    // This call has the host started and the library working before the loop, so the wait below
    // measures the stuck call and not the start of a process.
    EXPECT_EQ(Industry(kCrash, u"warm", hosted), u"echo:warm");
    // The call needs a thread of its own because it blocks until it is cancelled. The future is
    // declared last and so destroyed first, and its destructor waits for the thread, which still
    // uses the host and the token.
    auto stuck = std::async(std::launch::async, [&] {
        return Outcome([&](auto& t) { return Industry(kCrash, u"loop", t); }, hosted);
    });
    // A timeout is the wanted result: it shows that the call is still looping when the token is
    // cancelled. A call that failed early would be ready by now.
    EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    token.Cancel();
    ASSERT_EQ(stuck.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(Show(stuck.get()), "cancelled");
    // A token cancelled before the call: nothing is started.
    EXPECT_EQ(Show(Outcome([&](auto& t) { return Industry(kCrash, u"x", t); }, hosted)),
              "cancelled");
    // The first cancellation killed the host, so an empty id here proves that the second call did
    // not start another.
    EXPECT_FALSE(host->ProcessId());
    // The token stays cancelled, so this call goes through the same host with a transport that has
    // no token.
    EXPECT_EQ(Industry(kCrash, u"after", {host.get(), nullptr}), u"echo:after");
}

TEST(LibraryHostTest, WhatTheLibraryPrintsDoesNotReachTheFrames) {
    auto host = NativeHost();
    EXPECT_EQ(Industry(kCrash, u"print", {host.get(), nullptr}), u"echo:print");
    // The second call would fail if printed text had been held in a buffer and came out ahead of
    // the next answer.
    EXPECT_EQ(Industry(kCrash, u"next", {host.get(), nullptr}), u"echo:next");
}

TEST(LibraryHostTest, LoadKeepsTheLibraryAndItsStateUntilRelease) {
    // The reference library keeps the key of an InitParams only while it stays loaded; a bad
    // request before init and after it tells the two apart by its message.
    auto host = NativeHost();
    const Text reference = U(REFERENCE_LIBRARY_PATH);
    EXPECT_NO_THROW(host->Load(reference));
    // Load returns nothing, so the lambda gives an empty text to fit Call; a Load that wrongly
    // succeeded would show as "reply: ". The transport is ignored, since the host is used
    // directly.
    EXPECT_EQ(Show(Outcome(
                  [&](auto&) {
                      host->Load(U("/nonexistent/Library.so"));
                      return Text();
                  },
                  {})),
              "error: 未找到指定的DLL文件 | /nonexistent/Library.so: "
              "cannot open shared object file: No such file or directory");
    EXPECT_NO_THROW(host->Release(reference));
}

// A frame in the host's words: the length, then the payload.
std::string Frame(const std::string& payload) {
    // The length is four bytes, lowest byte first, and does not count itself: a payload of 300
    // bytes starts with 2C 01 00 00.
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = char((payload.size() >> (8 * i)) & 0xFF);
    return frame + payload;
}
// The greeting is a kind byte, 0x70, then a text with its own four-byte length. Only the lowest
// length byte is filled in, so the text must stay under 256 bytes. The 19 bytes expected below are
// 1 + 4 + 14.
std::string Hello() {
    std::string text = component::host::kHelloText;
    std::string field(4, '\0');
    field[0] = char(text.size());
    return Frame("\x70" + field + text);
}
// A shell command that writes these bytes, as octal escapes for printf.
Text Printf(const std::string& bytes) {
    std::string escaped;
    // The bytes must be unsigned: a negative char would widen to an int and print as eleven octal
    // digits, overrunning the escape. As it is, 0xFF becomes \377. The escapes also carry zero
    // bytes, which a command argument cannot hold.
    for (unsigned char c : bytes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        escaped += octal;
    }
    // The pause keeps the shell alive after its output, so a frame refused on its content meets a
    // running process that has to be killed, hence "signal SIGKILL" in those cases. A cut frame is
    // noticed when the shell leaves and its output closes.
    return U(("printf '" + escaped + "'; sleep 0.5").c_str());
}

TEST(LibraryHostTest, BrokenFramesFromTheHostAreAClearErrorAndTheNextCallStartsAfresh) {
    // The first five cases break the greeting, so the host counts as not started and the message
    // is the load failure. The last one greets properly and breaks the answer, which makes it a
    // fault during the call. Strings with zero bytes inside a frame are built with an explicit
    // size, as a plain literal would end at the first zero.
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A shell plays the host: it writes the prepared bytes whatever it is sent, so the case
        // depends on nothing but the reading side.
        auto host = HostRunning({u"/bin/sh", u"-c", Printf(c.output)});
        try {
            Industry(kCrash, u"x", {host.get(), nullptr});
            ADD_FAILURE() << "no error";
        } catch (const BenchError& e) {
            EXPECT_EQ(Show(e.message()), c.message);
            // The detail is searched for a fragment because, when the output ended by itself, the
            // way the shell ended is left open by the expected text.
            EXPECT_NE(Show(e.detail()).find(c.detail), std::string::npos) << Show(e.detail());
        }
        // No process may be kept after a broken frame: the position in its output is lost, so a
        // later answer could not be matched to its request.
        EXPECT_FALSE(host->ProcessId());
    }
    auto missing = HostRunning({u"/nonexistent/vantrel-host"});
    EXPECT_EQ(
        Show(Outcome([&](auto& t) { return Industry(kCrash, u"x", t); }, {missing.get(), nullptr})),
        "error: 无法加载DLL | " + Show(kCrash) +
            "\nThe library host cannot be started: /nonexistent/vantrel-host: No such file "
            "or directory");
}

using component::HostProcess;

// The host started directly, past its greeting.
std::unique_ptr<HostProcess> StartedHost(std::vector<Text> extra = {}) {
    HostProcess::Launch launch;
    launch.command = {U(VANTREL_HOST_PATH)};
    launch.command.insert(launch.command.end(), extra.begin(), extra.end());
    auto process = HostProcess::Start(launch);
    // The greeting has to be read off first, or the next ReadFrame would return it in place of an
    // answer.
    auto hello = component::host::ReadFrame([&](char* b, size_t n) { return process->Read(b, n); });
    // ASSERT_TRUE cannot be used here, as it returns without a value and this function returns the
    // process.
    EXPECT_TRUE(hello);
    return process;
}
// The request is built as raw bytes and written directly, so the test can go on while the library
// loops; a call through LibraryHost would wait for the answer.
std::string LoopRequest() {
    return Frame(component::host::PayloadWriter(uint8_t(component::host::Request::Industry))
                     .Add(TextView(kCrash))
                     .Add(TextView(u"loop"))
                     .bytes());
}

TEST(LibraryHostTest, TheHostRefusesBrokenFramesFromTheBench) {
    struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"length beyond the limit", "\x01\x00\x00\x7f"},
        {"cut inside the payload", "\x0a\x00\x00\x00\x01\x02"},
        {"cut inside the length", "\x0a\x00"},
        {"unknown request", Frame("\x09")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = StartedHost();
        host->Write(c.input.data(), c.input.size());
        // An unknown request is still a whole frame, so the host answers it and keeps reading. It
        // then ends with code 0 when its input closes between frames, unlike the other cases,
        // which end with code 2.
        if (std::string(c.what) == "unknown request") {
            auto answer =
                component::host::ReadFrame([&](char* b, size_t n) { return host->Read(b, n); });
            // The input is closed before the assertion, so the host is told to end even if the
            // test returns there.
            host->CloseInput();
            ASSERT_TRUE(answer);
            component::host::PayloadReader in(*answer);
            EXPECT_EQ(in.kind(), uint8_t(component::host::Answer::Error));
            EXPECT_EQ(Show(in.Text16()), "Unknown request 9");
            EXPECT_EQ(Show(host->Finish(std::chrono::seconds(5))), "exit code 0");
        } else {
            host->CloseInput();
            EXPECT_EQ(Show(host->Finish(std::chrono::seconds(5))), "exit code 2");
        }
    }
}

TEST(LibraryHostTest, TheHostEndsWhenItsInputClosesEvenWhileACallIsStuck) {
    auto host = StartedHost();
    const std::string request = LoopRequest();
    host->Write(request.data(), request.size());
    // The pause gives the host time to read the request and enter the loop; without it the close
    // could arrive before the call is stuck.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    host->CloseInput();
    // Killed after the grace it would say "signal SIGKILL".
    EXPECT_EQ(Show(host->Finish(std::chrono::seconds(5))), "exit code 0");
}

// Whether the process is gone (a zombie that no one reaped counts as gone).
bool Gone(pid_t pid) {
    // A process that has been reaped has no stat file, so the read fails and it counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one is sought. In "812 (vantrel-host) Z 1" the state letter is two places after it.
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(LibraryHostTest, TheWatchdogEndsTheHostWhenTheBenchIsGoneEvenWhileACallIsStuck) {
    // The host's parent is a shell that leaves after a moment, while this test keeps the host's
    // input open: only the watchdog can end it then.
    const fs::path pidFile =
        fs::temp_directory_path() / ("host-watchdog-" + std::to_string(getpid()));
    HostProcess::Launch launch;
    // The script is followed by its $0, the host program, and its $1, the id file. Descriptor 3
    // keeps the shell's input for the background host, $$ is the shell's own id given as the
    // parent, and $! is the host's. The host inherits the shell's output, so its greeting is read
    // through the shell.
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
    // The wait is bounded at 200 rounds of 10 ms, about two seconds, and the file is read anew in
    // each round.
    for (int i = 0; i < 200 && (written.empty() || written.back() != '\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(pidFile);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(pidFile);
    const pid_t host = static_cast<pid_t>(std::atol(written.c_str()));
    // atol gives 0 for an empty or unreadable file, and the kill at the end with 0 would hit this
    // test's own process group.
    ASSERT_GT(host, 0);
    // The host must be seen alive while its call is stuck, or its absence later would prove
    // nothing about the watchdog.
    EXPECT_FALSE(Gone(host)) << written;
    EXPECT_EQ(Show(shell->Finish(std::chrono::seconds(5))), "exit code 0");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Gone(host) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(Gone(host));
    // A host that outlived the deadline would go on looping after the test, so it is killed here.
    if (!Gone(host)) kill(host, SIGKILL);
}

TEST(LibraryHostTest, HostsArePickedByIsolationAndByTheLibrarysHeaders) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("host-pick-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // A 32-bit Windows library as far as its headers go.
    std::string pe32(0x200, '\0');
    // Just enough of a PE file is filled in: "MZ", at 0x3C the offset 0x80 of the PE signature,
    // and 24 bytes past that signature's start the magic 0x010B, low byte first, which marks PE32.
    // A 64-bit image has 0x020B there.
    pe32[0] = 'M';
    pe32[1] = 'Z';
    pe32[0x3C] = char(0x80);
    pe32.replace(0x80, 4, std::string("PE\0\0", 4));
    pe32[0x80 + 24] = char(0x0B);
    pe32[0x80 + 25] = char(0x01);
    // The ending is that of a Linux library on purpose: the choice of host must follow the
    // headers, not the name.
    const fs::path library = folder / "Vantrel32.so";
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before its headers are read.
    std::ofstream(library, std::ios::binary) << pe32;

    auto options = component::LibraryHosts::DefaultOptions(U((folder / "wine").c_str()));
    options.nativeHost = U(VANTREL_HOST_PATH);
    component::LibraryHosts hosts(options);
    // Null means that no host is needed: a native library without isolation is called in this
    // process.
    EXPECT_EQ(hosts.For(kCrash, false), nullptr);
    LibraryHost* isolated = hosts.For(kCrash, true);
    ASSERT_NE(isolated, nullptr);
    // Asking again must give the same host, as libraries loaded in it would be lost with a new
    // one. The pointers belong to hosts.
    EXPECT_EQ(hosts.For(kCrash, true), isolated);
    EXPECT_EQ(Industry(kCrash, u"hi", {isolated, nullptr}), u"echo:hi");

    // The refusal can be seen only on a machine that cannot run 32-bit programs; elsewhere this
    // part is skipped.
    if (!component::LibraryHosts::Runs32BitPrograms(U(folder.c_str()))) {
        // Isolation is not asked for, yet a host is given, since this process cannot load a
        // Windows library itself.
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
