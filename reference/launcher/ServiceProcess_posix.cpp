/*
 * Starts the component service as a child with fork and execv, learns its port from the first line
 * it prints, and ends it with SIGTERM. The constructor fills the temporary library folder, forks,
 * applies limits and redirections in the child, then blocks on a pipe until that line or the end
 * of output arrives. Stop() and the destructor share process_, which is -1 whenever there is no
 * child left to reap. RunProgram is independent of all this and simply waits for its program.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "launcher/ServiceProcess.h"

namespace {

// The pointers borrow from path and args, so both must stay alive and unchanged until the exec
// call. The closing null is how exec finds the end of the list.
std::vector<char*> Argv(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-it-XXXXXX").string();
    // mkdtemp creates the folder and writes the chosen name over the X's in place, so pattern then
    // holds the real path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

ServiceProcess::ServiceProcess(const std::string& servicePath, const std::string& libraryPath,
                               const ServiceOptions& options) {
    if (!libraryPath.empty()) {
        // Made absolute because a relative link target would be looked up from the temporary
        // folder, not from the current one.
        std::filesystem::create_symlink(std::filesystem::absolute(libraryPath),
                                        libraryDir_.path() + "/Vantrel.so");
    }
    std::vector<std::string> args = {"--port", std::to_string(options.port), "--library-dir",
                                     libraryDir_.path()};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // Built before the fork, so the child need not allocate memory between fork and exec.
    std::vector<char*> argv = Argv(servicePath, args);

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A test that dies does not leave its service behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Set in the child, so the caller keeps its own limits; they carry over through execv.
        // Failures leave by _exit, which skips the exit handlers and stream buffers copied from
        // the parent.
        if (options.fileLimit > 0) {
            const rlim_t n = static_cast<rlim_t>(options.fileLimit);
            const rlimit limit{n, n};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        }
        if (options.memoryLimitMiB > 0) {
            // MiB to bytes: 64 << 20 is 67,108,864.
            const rlim_t bytes = static_cast<rlim_t>(options.memoryLimitMiB) << 20;
            const rlimit limit{bytes, bytes};
            if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(126);
        }
        if (!options.logFile.empty()) {
            const int log = ::open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log < 0) ::_exit(125);
            ::dup2(log, STDERR_FILENO);
            ::close(log);
        }
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(servicePath.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent's copy of the write end must be closed before reading; otherwise a child that
    // dies early would never produce an end of file and the loop below would hang.
    process_ = pid;
    ::close(out[1]);
    // The first line names the chosen port: "listening 127.0.0.1:<port>".
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    size_t colon = line.rfind(':');
    if (line.rfind("listening ", 0) != 0 || colon == std::string::npos) {
        // A constructor that throws gets no destructor call, so the child has to be stopped and
        // reaped here.
        Stop();
        throw std::runtime_error("the service did not report its port: '" + line + "'");
    }
    port_ = static_cast<unsigned short>(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
}

ServiceProcess::~ServiceProcess() { Stop(); }

std::string ServiceProcess::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

int ServiceProcess::Stop() {
    // Makes a second call harmless, as when the destructor follows an explicit Stop(). It also
    // keeps -1 away from kill, which would signal every process it may reach.
    if (process_ <= 0) return -1;
    const auto pid = static_cast<pid_t>(process_);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    process_ = -1;
    return status;
}

int RunProgram(const std::string& path, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> argv = Argv(path, args);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // putenv keeps the pointer rather than a copy; the strings last until execvp, and only the
        // child's environment changes.
        for (const std::string& e : extraEnvironment) ::putenv(const_cast<char*>(e.c_str()));
        ::execvp(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal gives -1; one that could not be executed gives 127 from the
    // child's _exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
