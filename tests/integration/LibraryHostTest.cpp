// The library host: calls carried out in a process of their own give what the same calls give in
// this process, and a library that aborts, exits, hangs or prints ends or disturbs only the host.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "access/LibraryHosts.h"
#include "support/LibraryHostSupport.h"

namespace {

using namespace hosttest;
using component::HostProcess;

// Each case is a lambda that takes its transport as a parameter, so one and the same call runs
// first in this process and then through the host, and the two outcome texts are compared. No
// expected text is written down here: the test catches a difference between the two ways, not an
// answer that is wrong in both.
TEST(LibraryHostTest, HostedCallsGiveWhatTheSameCallsGiveInProcess) {
    const Text reference = U(REFERENCE_LIBRARY_PATH);
    const Text missing = U("/nonexistent/Library.so");
    const Text notALibrary = U("/etc/hostname");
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
        // Exactly 16 lowercase hex digits are masked: "0x00007f12ab34cd56" becomes "0x...", while
        // a shorter number such as "0x10" stays and still has to match.
        return std::regex_replace(Show(outcome), std::regex("0x[0-9a-f]{16}"), "0x...");
    };
    // One host serves all the cases in turn, so a case that leaves it in a bad state shows up in
    // the ones after it.
    auto host = NativeHost();
    for (const auto& c : cases) {
        // An empty transport has neither host nor token, which means the call runs in this
        // process.
        const Text inProcess = Outcome(c.call, {});
        const Text hosted = Outcome(c.call, {host.get(), nullptr});
        EXPECT_EQ(show(hosted), show(inProcess)) << c.what;
    }
}

// Each operation lays out the same two parts in its own way: the sentence that the host ended
// during the call, and the line that says how. Every faulty call ends the host, so the following
// one, faulty or not, also shows that a new host is started on demand.
TEST(LibraryHostTest, AHostThatEndsGivesTheFaultMessageWithHowItEndedAndTheNextCallWorks) {
    const Text ended = u"The library host ended during the call";
    struct {
        const char* request;
        const char* how;
    } endings[] = {
#ifdef _WIN32
        // The C runtime's abort() ends the process with code 3.
        {"abort", "The library host ended: exit code 3"},
#else
        {"abort", "The library host ended: signal SIGABRT (Aborted)"},
#endif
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
        EXPECT_EQ(Industry(kCrash, u"again", hosted), u"echo:again");
    }
    // A processor fault is caught inside the host, which stays.
    const auto before = host->ProcessId();
    // The last "again" call left a host running, so there is an id to compare. Without this check
    // two empty ids would count as equal below and prove nothing.
    ASSERT_TRUE(before);
    const Text fault = Outcome([&](auto& t) { return Industry(kCrash, u"segv", t); }, hosted);
    EXPECT_TRUE(fault.starts_with(u"error: DLL调用出现异常 | " + kCrash + u": Access violation"))
        << Show(fault);
    EXPECT_EQ(host->ProcessId(), before);
}

TEST(LibraryHostTest, AnEndlessLoopIsCancelledByKillingTheHostAndTheNextCallWorks) {
    auto host = NativeHost();
    component::CancelToken token;
    const LibraryTransport hosted{host.get(), &token};
    // This call has the host up and running before the loop, so that the cancel meets a stuck call
    // and not a host that is still starting.
    EXPECT_EQ(Industry(kCrash, u"warm", hosted), u"echo:warm");
    auto stuck = std::async(std::launch::async, [&] {
        return Outcome([&](auto& t) { return Industry(kCrash, u"loop", t); }, hosted);
    });
    // A timeout is the wanted result: the call is still going after 300 ms, so the outcome below
    // comes from the cancel and not from a call that returned by itself.
    EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    token.Cancel();
    ASSERT_EQ(stuck.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(Show(stuck.get()), "cancelled");
    // A token cancelled before the call: nothing is started.
    EXPECT_EQ(Show(Outcome([&](auto& t) { return Industry(kCrash, u"x", t); }, hosted)),
              "cancelled");
    // The cancel ended the host, and the refused call has not started another.
    EXPECT_FALSE(host->ProcessId());
    // The token stays cancelled, so this call goes without one; with it the call would be refused
    // like the one before.
    EXPECT_EQ(Industry(kCrash, u"after", {host.get(), nullptr}), u"echo:after");
}

TEST(LibraryHostTest, WhatTheLibraryDoesWithTheStandardStreamsDoesNotReachTheFrames) {
    // Printing, reading the standard input (which would wait for the bench's next frame) and
    // closing the standard streams to open files in their place.
    auto host = NativeHost();
    // All four requests go through the same host object, and "print" comes again at the end to
    // show that printing still does no harm after the library has closed the standard streams.
    for (const Text request : {u"print", u"read-stdin", u"close-stdio", u"print"}) {
        SCOPED_TRACE(Show(request));
        // A new token for each request: one cancelled after a hang would refuse the calls of the
        // requests that follow.
        component::CancelToken token;
        auto call = std::async(std::launch::async, [&] {
            const Text first = Outcome([&](auto& t) { return Industry(kCrash, request, t); },
                                       {host.get(), &token});
            // The second call is the real check on the stream, since stray bytes left by the first
            // would be taken for the start of its answer.
            return first + u"; " +
                   Outcome([&](auto& t) { return Industry(kCrash, u"next", t); },
                           {host.get(), &token});
        });
        // After ten seconds the cancel frees a stuck call, so get() returns and the comparison
        // fails, where otherwise the test would wait forever.
        if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) token.Cancel();
        EXPECT_EQ(Show(call.get()), "reply: echo:" + Show(request) + "; reply: echo:next");
    }
}

#ifdef _WIN32
TEST(LibraryHostTest, WhatTheLibraryPrintsStaysOutOfTheFramesWithoutAStandardError) {
    // The window bench has no console: its host gets no standard error.
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    // The handle belongs to the whole process and has to be empty when the host is started, so it
    // is changed before the host object is made and put back only after both calls are done.
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    auto host = NativeHost();
    const Text outcome = PrintThenNext(*host);
    SetStdHandle(STD_ERROR_HANDLE, standardError);
    EXPECT_EQ(Show(outcome), "reply: echo:print; reply: echo:next");
}
#endif

TEST(LibraryHostTest, BrokenStreamObjectsGiveTheFaultInProcessAndHostedAndTheNextCallWorks) {
    auto host = NativeHost();
    // The first transport leaves both members empty and runs in this process; the second names
    // only the host, so no token can cancel its calls.
    for (const LibraryTransport transport : {LibraryTransport{}, LibraryTransport{host.get()}}) {
        SCOPED_TRACE(transport.host ? "hosted" : "in process");
        for (const Text name : {u"CorruptStream", u"CorruptFunctions", u"DestroyFaults"}) {
            SCOPED_TRACE(Show(name));
            const Text outcome =
                Outcome([&](auto& t) { return Named(kCrash, name, u"d", u"c", t); }, transport);
            // Only the start and the end of the text are checked, as the part between may hold an
            // address that changes from run to run.
            EXPECT_TRUE(outcome.starts_with(u"error: Access violation")) << Show(outcome);
            EXPECT_TRUE(outcome.ends_with(u" | " + kCrash)) << Show(outcome);
            // In process this also shows that the fault was caught and left the test program
            // itself able to call the library again.
            EXPECT_EQ(Industry(kCrash, u"next", transport), u"echo:next");
        }
    }
}

// The exit code tells two kinds of trouble apart. A whole frame with an unknown request gets an
// error answer and the host ends with 0 once its input closes; a frame that cannot be read ends it
// with 2.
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
        // Each case ends its host, so each starts one of its own.
        auto host = StartedHost();
        host->Write(c.input.data(), c.input.size());
        if (std::string(c.what) == "unknown request") {
            // Frame("\x09") holds a single byte, the request's kind, and the answer names it back
            // as "Unknown request 9". The answer is read before the input is closed.
            auto answer =
                component::host::ReadFrame([&](char* b, size_t n) { return host->Read(b, n); });
            host->CloseInput();
            ASSERT_TRUE(answer);
            component::host::PayloadReader in(*answer);
            EXPECT_EQ(in.kind(), uint8_t(component::host::Answer::Error));
            EXPECT_EQ(Show(in.Text16()), "Unknown request 9");
            EXPECT_EQ(Show(host->Finish(std::chrono::seconds(5))), "exit code 0");
        } else {
            // A host still waiting for the rest of a frame learns only from the close that nothing
            // more will come.
            host->CloseInput();
            EXPECT_EQ(Show(host->Finish(std::chrono::seconds(5))), "exit code 2");
        }
    }
}

// The frame is written to the bare process, not through a LibraryHost, so that the test itself
// decides when the input closes. No answer is read, because the loop never gives one.
TEST(LibraryHostTest, TheHostEndsWhenItsInputClosesEvenWhileACallIsStuck) {
    auto host = StartedHost();
    const std::string request = LoopRequest();
    host->Write(request.data(), request.size());
    // Time for the host to read the request and enter the loop; closing at once could find it
    // still idle, and the test would no longer cover a stuck call.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    host->CloseInput();
    // Killed after the grace it would say "signal SIGKILL".
    EXPECT_EQ(Show(host->Finish(std::chrono::seconds(5))), "exit code 0");
}

TEST(LibraryHostTest, IsolationPicksTheNativeHostAndKeepsIt) {
    component::LibraryHosts hosts([] {
        auto options = component::LibraryHosts::DefaultOptions(u"");
        options.nativeHost = U(VANTREL_HOST_PATH);
        return options;
    }());
    // Without isolation a library this process can load gets no host, and a null host in a
    // transport means a call in process.
    EXPECT_EQ(hosts.For(kCrash, false), nullptr);
    LibraryHost* isolated = hosts.For(kCrash, true);
    ASSERT_NE(isolated, nullptr);
    // Asking again gives the same pointer, not a second process. The host belongs to hosts, so the
    // caller does not delete it.
    EXPECT_EQ(hosts.For(kCrash, true), isolated);
    EXPECT_EQ(Industry(kCrash, u"hi", {isolated, nullptr}), u"echo:hi");
}

}  // namespace
