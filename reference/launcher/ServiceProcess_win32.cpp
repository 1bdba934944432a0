/*
 * Runs the component service and other programs through CreateProcessW, which takes one command
 * line string instead of an argument list. The ServiceProcess constructor copies the library into
 * its temporary folder, starts the service with an inherited pipe as standard output, and reads
 * the port from the first line. The process handle it keeps in process_ belongs to the object
 * until Stop() closes it. A job shared by all the services started here ends them if this process
 * goes first. RunProgram uses neither the pipe nor the job, and lends its extra variables to the
 * child by changing this process's own environment for a moment.
 */
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "launcher/ServiceProcess.h"

namespace {

std::wstring Widen(const std::string& utf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // The length was passed explicitly, so n counts no terminator and is the exact size of the
    // result.
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// One argument as the C runtime splits a command line: quoted, backslashes before a quote
// doubled.
std::wstring Quote(const std::wstring& arg) {
    // Backslashes are held back until the next character shows whether they need doubling. For
    // a\"b the one backslash before the quote becomes three, giving "a\\\"b"; in C:\dir they stay
    // single.
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring CommandLine(const std::string& path, const std::vector<std::string>& args) {
    // The program comes first, and quoted, because CreateProcessW gets no separate application
    // name and takes it from here; a path with blanks stays whole.
    std::wstring line = Quote(Widen(path));
    for (const std::string& a : args) line += L" " + Quote(Widen(a));
    return line;
}

// A child that outlives its test is ended with the job when the test process goes.
HANDLE KillOnCloseJob() {
    // One job for the whole process, created on first use. Its handle is deliberately left open:
    // closing it, which the system does when this process ends, is what kills the children. Null
    // when the job could not be created.
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (j)
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return j;
    }();
    return job;
}

}  // namespace

TempFolder::TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("qmbench-it-" + std::to_string(random()));
        std::error_code error;
        // False for a folder that already exists, so one belonging to somebody else is never taken
        // over; another random name is tried instead, up to 100 times.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// The file limit is a POSIX notion (descriptors); it is left aside here.
ServiceProcess::ServiceProcess(const std::string& servicePath, const std::string& libraryPath,
                               const ServiceOptions& options) {
    if (!libraryPath.empty()) {
        std::filesystem::copy_file(libraryPath, libraryDir_.path() + "\\Vantrel.dll");
    }
    std::vector<std::string> args = {"--port", std::to_string(options.port), "--library-dir",
                                     libraryDir_.path()};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    // TRUE makes handles created with this inheritable, which the child needs for its end of the
    // pipe and for the log.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("pipe failed");
    // Only the write end is meant for the child, so the read end is taken out of inheritance
    // again.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE log = nullptr;
    if (!options.logFile.empty()) {
        // FILE_SHARE_READ lets others read the log while the service is writing it; CREATE_ALWAYS
        // empties an earlier one.
        log = CreateFileW(Widen(options.logFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (log == INVALID_HANDLE_VALUE) {
            CloseHandle(readEnd);
            CloseHandle(writeEnd);
            throw std::runtime_error("cannot open the service's log " + options.logFile);
        }
        startup.hStdError = log;
    }
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    // Kept in a variable because CreateProcessW may write into the buffer it is given.
    std::wstring line = CommandLine(servicePath, args);
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &info);
    // The child has its own copies by now. Were this write end left open, the reading loop below
    // would never see the end of the pipe when the service dies before printing a line.
    CloseHandle(writeEnd);
    if (log) CloseHandle(log);
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("the service did not start");
    }
    // Without a job the service still runs; it is then ended by Stop() alone.
    if (HANDLE job = KillOnCloseJob()) AssignProcessToJobObject(job, info.hProcess);
    CloseHandle(info.hThread);
    process_ = reinterpret_cast<std::intptr_t>(info.hProcess);

    // The first line names the chosen port: "listening 127.0.0.1:<port>".
    std::string text;
    char c;
    DWORD got = 0;
    while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n') text.push_back(c);
    CloseHandle(readEnd);
    // A standard output in text mode ends its lines with "\r\n", and the loop stops only at the
    // "\n".
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t colon = text.rfind(':');
    if (text.rfind("listening ", 0) != 0 || colon == std::string::npos) {
        // The destructor does not run for a constructor that throws, so the process is ended and
        // its handle closed here.
        Stop();
        throw std::runtime_error("the service did not report its port: '" + text + "'");
    }
    port_ = static_cast<unsigned short>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
}

ServiceProcess::~ServiceProcess() { Stop(); }

std::string ServiceProcess::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

int ServiceProcess::Stop() {
    // Lets the destructor follow an explicit Stop() without using a closed handle.
    if (process_ == -1) return -1;
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    // 143 becomes the exit code if the service was still running; one that had already ended keeps
    // its own.
    TerminateProcess(process, 143);
    // TerminateProcess only starts the ending. Waiting makes the exit code final, and the library
    // copy is no longer in use when libraryDir_ is removed afterwards.
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    process_ = -1;
    return static_cast<int>(code);
}

int RunProgram(const std::string& path, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnvironment) {
    // The child inherits the environment as it is at its start; the additions are undone after.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    // These changes are visible to the whole process until the restoring loop below, so no other
    // thread should depend on these variables or start children meanwhile.
    for (const std::string& e : extraEnvironment) {
        const std::wstring entry = Widen(e);
        const size_t eq = entry.find(L'=');
        if (eq == std::wstring::npos) continue;
        const std::wstring name = entry.substr(0, eq);
        wchar_t old[32768];
        const DWORD n = GetEnvironmentVariableW(name.c_str(), old, 32768);
        // A string of one NUL marks "nothing to restore"; no real value can look like that, since
        // values end at their first NUL.
        saved.emplace_back(name, n > 0 && n < 32768 ? std::wstring(old, n) : std::wstring(1, 0));
        SetEnvironmentVariableW(name.c_str(), entry.substr(eq + 1).c_str());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = CommandLine(path, args);
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &info);
    // Comes before the check of started, so the environment is put back even when the program
    // could not be started.
    for (const auto& [name, value] : saved) {
        const bool wasUnset = value.size() == 1 && value[0] == 0;
        // A null value deletes the variable, which removes an addition that had no earlier value.
        SetEnvironmentVariableW(name.c_str(), wasUnset ? nullptr : value.c_str());
    }
    if (!started) return -1;
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}
