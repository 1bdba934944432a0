#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/HostStdio.h"
#include "platform/BenchError.h"

namespace host {

Stdio TakeStdio() {
    // A bench that died between two writes must not end the host by SIGPIPE mid-call; the write
    // fails with EPIPE instead and the host ends on its own terms.
    signal(SIGPIPE, SIG_IGN);
    // The pipes move to descriptors of the host's own, above the standard three and closed for
    // any program the library starts: a library that reads its standard input would take the
    // bench's next request, one that closes descriptors 0 and 1 (and opens files in their place)
    // would cut the host off or feed it the file. It finds an empty input instead.
    const int requests = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int frames = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int empty = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (requests < 0 || frames < 0 || empty < 0) EndNow(2);
    dup2(empty, STDIN_FILENO);
    // A host started without a standard error (by a bench that had none) took that free
    // descriptor for the empty device just now: the library's printing goes there, never into
    // the frames.
    if (empty <= STDERR_FILENO) fcntl(empty, F_SETFD, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (empty > STDERR_FILENO) close(empty);
    Stdio stdio;
    stdio.read = [requests](char* buffer, size_t size) -> size_t {
        for (;;) {
            const ssize_t got = ::read(requests, buffer, size);
            if (got >= 0) return static_cast<size_t>(got);
            if (errno != EINTR) throw BenchError(u"Cannot read the standard input");
        }
    };
    stdio.write = [frames](const char* data, size_t size) {
        while (size > 0) {
            const ssize_t put = ::write(frames, data, size);
            if (put < 0) {
                if (errno == EINTR) continue;
                throw BenchError(u"Cannot write to the bench");
            }
            data += put;
            size -= static_cast<size_t>(put);
        }
    };
    return stdio;
}

void WatchParent(const std::vector<std::string>& arguments) {
    pid_t parent = 0;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--parent-pid")
            parent = static_cast<pid_t>(std::atol(arguments[i + 1].c_str()));
    }
    if (parent <= 0) return;
    // Polled rather than PR_SET_PDEATHSIG: that signal follows the thread that started the host,
    // and the bench starts hosts from a worker thread that ends after each call.
    std::thread([parent] {
        for (;;) {
            if (getppid() != parent) EndNow(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }).detach();
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

// A native library's system libraries are the C and C++ runtimes, which the host holds already.
void HoldSystemLibraries() {}

void EndNow(int code) { _exit(code); }

}  // namespace host
