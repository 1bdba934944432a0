// vantrel-host: loads libraries for the bench in a process of their own and answers the bench's
// calls over the standard input and output, so a library that aborts, exits or hangs ends only
// this process.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/HostFraming.h"
#include "access/HostProtocol.h"
#include "host/HostServer.h"
#include "host/HostStdio.h"
#include "platform/Utf.h"

namespace {

using component::host::FrameError;

// One request at a time: the bench waits for each answer before it sends the next.
class Mailbox {
  public:
    void Put(Bytes request) {
        {
            std::lock_guard lock(mutex_);
            request_ = std::move(request);
        }
        changed_.notify_one();
    }
    Bytes Take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return request_.has_value(); });
        Bytes request = std::move(*request_);
        request_.reset();
        return request;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Bytes> request_;
};

void Complain(const std::string& what) {
    std::fprintf(stderr, "vantrel-host: %s\n", what.c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    host::Stdio stdio = host::TakeStdio();
    host::WatchParent(arguments);
    host::HoldSystemLibraries();
    host::KeepFreedMemory();
    try {
        component::host::WriteFrame(
            stdio.write,
            component::host::PayloadWriter(static_cast<uint8_t>(component::host::Answer::Hello))
                .Add(BytesView(component::host::kHelloText))
                .bytes());
    } catch (const std::exception& e) {
        Complain(e.what());
        host::EndNow(2);
    }

    // Calls run on a thread of their own, so this one keeps reading: the end of the input ends
    // the host even while a library call is stuck.
    Mailbox mailbox;
    std::thread([&] {
        for (;;) {
            const Bytes answer = host::AnswerRequest(mailbox.Take());
            try {
                component::host::WriteFrame(stdio.write, answer);
            } catch (const FrameError& e) {
                // A reply too large for a frame is still answered, as an error.
                component::host::WriteFrame(
                    stdio.write, component::host::PayloadWriter(
                                     static_cast<uint8_t>(component::host::Answer::Error))
                                     .Add(platform::FromUtf8Lossy(e.what()))
                                     .Add(Text())
                                     .bytes());
            } catch (const std::exception& e) {
                Complain(e.what());
                host::EndNow(2);
            }
        }
    }).detach();

    for (;;) {
        std::optional<Bytes> request;
        try {
            request = component::host::ReadFrame(stdio.read);
        } catch (const std::exception& e) {
            Complain(e.what());
            host::EndNow(2);
        }
        if (!request) host::EndNow(0);
        mailbox.Put(std::move(*request));
    }
}
