#pragma once
// What the library host's tests share: hosts to start, the calls in one shape, and frames as the
// host writes them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "access/HostFraming.h"
#include "access/HostProcess.h"
#include "access/HostProtocol.h"
#include "access/HttpCancel.h"
#include "access/LibraryHost.h"
#include "access/LibraryInvoker.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace hosttest {

using component::LibraryHost;
using component::LibraryTransport;
using platform::ToUtf8;
using platform::U;

inline std::string Show(const Text& text) { return ToUtf8(text); }

inline std::unique_ptr<LibraryHost> HostRunning(std::vector<Text> command) {
    LibraryHost::Launch launch;
    launch.process.command = std::move(command);
    launch.process.tellParent = true;
    return std::make_unique<LibraryHost>(std::move(launch));
}
inline std::unique_ptr<LibraryHost> NativeHost() { return HostRunning({U(VANTREL_HOST_PATH)}); }

// What a call gave, in one text: its reply, or its error's message and detail, or its notice.
using Call = std::function<Text(const LibraryTransport&)>;
inline Text Outcome(const Call& call, const LibraryTransport& transport) {
    try {
        return u"reply: " + call(transport);
    } catch (const component::Cancelled&) {
        return u"cancelled";
    } catch (const BenchError& e) {
        return u"error: " + e.message() + u" | " + e.detail();
    }
}

inline Text Industry(TextView path, TextView request, const LibraryTransport& t) {
    return component::CallIndustryLibrary(path, request, nullptr, t);
}
inline Text Internal(TextView path, TextView request, const LibraryTransport& t) {
    return component::CallInternalLibrary(path, request, nullptr, t);
}
inline Text Named(TextView path, TextView name, TextView data, TextView config,
                  const LibraryTransport& t) {
    return component::CallNamedExport(path, name, data, config, nullptr, t);
}
inline Text Try(TextView path, TextView request, const LibraryTransport& t) {
    const component::TryCallResult r = component::TryCallIndustryLibrary(path, request, nullptr, t);
    return (r.reply ? u"[" + *r.reply + u"] " : Text(u"[none] ")) + r.notice + u" | " + r.detail;
}

inline const Text kCrash = U(LIBRARY_FIXTURE_CRASH);

// The crash fixture printing, then another call, through the host; cancelled after 10 s should
// either of them hang on a frame spoiled by the printing.
inline Text PrintThenNext(LibraryHost& host) {
    component::CancelToken token;
    auto call = std::async(std::launch::async, [&] {
        const LibraryTransport hosted{&host, &token};
        return Outcome([&](auto& t) { return Industry(kCrash, u"print", t); }, hosted) + u"; " +
               Outcome([&](auto& t) { return Industry(kCrash, u"next", t); }, hosted);
    });
    if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) token.Cancel();
    return call.get();
}

// A frame in the host's words: the length, then the payload.
inline std::string Frame(const std::string& payload) {
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = char((payload.size() >> (8 * i)) & 0xFF);
    return frame + payload;
}
inline std::string Hello() {
    std::string text = component::host::kHelloText;
    std::string field(4, '\0');
    field[0] = char(text.size());
    return Frame("\x70" + field + text);
}

using component::HostProcess;

// The host started directly, past its greeting.
inline std::unique_ptr<HostProcess> StartedHost(std::vector<Text> extra = {}) {
    HostProcess::Launch launch;
    launch.command = {U(VANTREL_HOST_PATH)};
    launch.command.insert(launch.command.end(), extra.begin(), extra.end());
    auto process = HostProcess::Start(launch);
    auto hello = component::host::ReadFrame([&](char* b, size_t n) { return process->Read(b, n); });
    EXPECT_TRUE(hello);
    return process;
}
inline std::string LoopRequest() {
    return Frame(component::host::PayloadWriter(uint8_t(component::host::Request::Industry))
                     .Add(TextView(kCrash))
                     .Add(TextView(u"loop"))
                     .bytes());
}

}  // namespace hosttest
