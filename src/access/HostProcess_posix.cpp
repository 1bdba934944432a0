#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "access/HostProcess.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

extern char** environ;

namespace component {

struct HostProcess::State {
    pid_t pid = -1;
    int input = -1;    // the child's standard input, written here
    int output = -1;   // the child's standard output, read here
    std::mutex mutex;  // guards reaped/status against Kill from another thread
    bool reaped = false;
    int status = 0;

    // Reaps the child when it has ended (or waits for it); true once it is reaped.
    bool Reap(bool wait) {
        std::lock_guard lock(mutex);
        if (reaped) return true;
        int got = 0;
        pid_t done;
        do {
            done = waitpid(pid, &got, wait ? 0 : WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            reaped = true;
            status = got;
        }
        return reaped;
    }
};

namespace {

// The size asked for the pipes to and from a host: the most an ordinary user may ask by default.
constexpr int kPipeBytes = 1 << 20;

Text SystemReason(int error) { return platform::FromUtf8Lossy(strerror(error)); }

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

HostProcess::HostProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<HostProcess> HostProcess::Start(const Launch& launch) {
    if (launch.command.empty()) throw BenchError(u"No program to start");
    std::vector<std::string> arguments;
    for (const Text& part : launch.command) arguments.push_back(platform::ToUtf8(part));
    if (launch.tellParent) {
        arguments.push_back("--parent-pid");
        arguments.push_back(std::to_string(getpid()));
    }
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : launch.environment) {
            replaced = replaced || entry.starts_with(platform::ToUtf8(name) + "=");
        }
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : launch.environment) {
        environment.push_back(platform::ToUtf8(name) + "=" + platform::ToUtf8(value));
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec everywhere: only the dup2 below hands the child its ends, so no other child
    // holds them open and the host sees the end of its input when this process goes.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) throw BenchError(SystemReason(errno));
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        const int error = errno;
        close(toChild[0]);
        close(toChild[1]);
        throw BenchError(SystemReason(error));
    }
    // A call carries megabytes each way; with the default 64 KiB a pipe takes a switch between
    // the two processes for every 64 KiB. Where the system allows less, the default stays.
    for (int fd : {toChild[1], fromChild[0]}) fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    if (launch.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const bool searched = arguments[0].find('/') == std::string::npos;
    const int error =
        searched ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                 : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(toChild[0]);
    close(fromChild[1]);
    if (error != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw BenchError(platform::FromUtf8Lossy(arguments[0]) + u": " + SystemReason(error));
    }
    auto state = std::make_unique<State>();
    state->pid = pid;
    state->input = toChild[1];
    state->output = fromChild[0];
    return std::unique_ptr<HostProcess>(new HostProcess(std::move(state)));
}

HostProcess::~HostProcess() {
    Kill();
    state_->Reap(true);
    CloseFd(state_->input);
    CloseFd(state_->output);
}

size_t HostProcess::Read(char* buffer, size_t size) {
    for (;;) {
        // Polled with a timeout: a child that is gone may have left its output open in a process
        // of its own (Wine's server), and then the pipe never reports its end.
        pollfd ready{state_->output, POLLIN, 0};
        const int n = poll(&ready, 1, 100);
        if (n < 0 && errno != EINTR) return 0;
        if (n > 0) {
            const ssize_t got = ::read(state_->output, buffer, size);
            if (got > 0) return static_cast<size_t>(got);
            if (got == 0 || errno != EINTR) return 0;
            continue;
        }
        if (state_->Reap(false)) {
            // Whatever it wrote before it ended is still read; an empty pipe that is not closed
            // will get nothing more.
            pollfd again{state_->output, POLLIN, 0};
            if (poll(&again, 1, 0) <= 0) return 0;
            const ssize_t got = ::read(state_->output, buffer, size);
            return got > 0 ? static_cast<size_t>(got) : 0;
        }
    }
}

void HostProcess::Write(const char* data, size_t size) {
    // SIGPIPE is held back on this thread, so a child that has ended gives EPIPE here instead of
    // ending the bench; a SIGPIPE this write raised is taken off again.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int error = 0;
    while (size > 0) {
        const ssize_t put = ::write(state_->input, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    if (error == EPIPE) {
        const timespec zero{};
        sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) throw BenchError(SystemReason(error));
}

void HostProcess::CloseInput() { CloseFd(state_->input); }

void HostProcess::Kill() {
    std::lock_guard lock(state_->mutex);
    if (!state_->reaped) kill(state_->pid, SIGKILL);
}

bool HostProcess::HasEnded() { return state_->Reap(false); }

Text HostProcess::Finish(std::chrono::milliseconds grace) {
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!state_->Reap(false) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Kill();
    state_->Reap(true);
    const int status = state_->status;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = sigabbrev_np(signal);
        std::string what = "signal " + (name ? "SIG" + std::string(name) : std::to_string(signal));
        if (const char* description = strsignal(signal))
            what += " (" + std::string(description) + ")";
        return platform::FromUtf8Lossy(what);
    }
    return platform::FromUtf8Lossy("exit code " + std::to_string(WEXITSTATUS(status)));
}

int64_t HostProcess::Id() const { return state_->pid; }

}  // namespace component
