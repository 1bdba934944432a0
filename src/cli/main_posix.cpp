// qmbench-cli: the bench's exchanges from a script. The work is in bench_cli; this only hands it
// the process's streams and environment.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "cli/Runner.h"
#include "environment/PubStr.h"

namespace {

std::atomic<int> g_interrupt{0};  // the signal that cancelled an exchange

// Ctrl+C (or a TERM) during an exchange cancels it, and the run ends as after the window's cancel,
// its record written; at any other moment, or a second time, it ends the process at once.
void WatchInterrupts() {
    static sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    // Blocked in every thread (those started later inherit it); this one takes them in turn.
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    std::thread([] {
        for (;;) {
            int signal = 0;
            if (sigwait(&interrupts, &signal) != 0) continue;
            if (g_interrupt == 0 && cli::Interrupt()) {
                g_interrupt = signal;
                continue;
            }
            std::signal(signal, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);
            std::raise(signal);
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away (`| head`) makes writes fail instead of ending the process, so the
    // run still appends its record and says why it ends.
    std::signal(SIGPIPE, SIG_IGN);
    WatchInterrupts();
    environment::NameReferenceLibraryState();
    std::ios::sync_with_stdio(false);
    cli::Console console{std::cin, std::cout, std::cerr, [](const char* name) {
                             const char* value = std::getenv(name);
                             return value ? std::optional<std::string>(value) : std::nullopt;
                         }};
    try {
        const int status = cli::Run(std::vector<std::string>(argv + 1, argv + argc), console);
        // The shell's convention for a run that an interrupt ended.
        return g_interrupt != 0 ? 128 + g_interrupt : status;
    } catch (const std::exception& e) {
        std::cerr << "qmbench-cli: " << e.what() << '\n';
        return cli::kFailed;
    }
}
