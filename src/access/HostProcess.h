#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace component {

// A child process whose standard input and output are pipes to this one (its standard error is
// this process's). The pipes reach no other child. Read and Write are for one thread at a time;
// Kill may come from any thread at any time.
class HostProcess {
  public:
    struct Launch {
        std::vector<Text> command;                       // the program, then its arguments
        std::vector<std::pair<Text, Text>> environment;  // set in the child, over this one's
        // Whether the child is told which process to watch: "--parent-pid N" on POSIX,
        // "--parent-handle N" (an inherited handle of this process) on Windows.
        bool tellParent = false;
        // Whether what the child writes on its error stream is dropped (POSIX): Wine's helpers
        // report their own progress there, which is no news to the bench's user.
        bool quiet = false;
    };

    // Throws BenchError with the reason when the program cannot be started.
    static std::unique_ptr<HostProcess> Start(const Launch& launch);
    ~HostProcess();  // kills the process if it still runs and reaps it
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Up to `size` bytes of the child's output; 0 once the child is gone or its output closed.
    size_t Read(char* buffer, size_t size);
    // Throws BenchError when the child no longer reads (it ended).
    void Write(const char* data, size_t size);
    // The child sees the end of its input.
    void CloseInput();
    void Kill();
    // Whether the child has ended (it is reaped then); never waits.
    bool HasEnded();
    // Waits at most `grace` for the child to end, kills it then, and says how it ended: "exit
    // code 3", "signal SIGABRT (Aborted)".
    Text Finish(std::chrono::milliseconds grace);
    int64_t Id() const;

    struct State;

  private:
    explicit HostProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace component
