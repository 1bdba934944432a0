/*
 * Runs a child program on Windows and talks to it through two anonymous pipes, one for its input
 * and one for its output. Start makes the pipes, builds the command line and environment, launches
 * the child and keeps its process handle with this side's pipe ends in State. Read and Write then
 * block on those ends, while Kill, HasEnded and Finish work on the process handle alone. That
 * handle stays open until the destructor has killed the child and waited for it, so the exit code
 * can still be read after the child has ended.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

#include "access/HostProcess.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace component {

// Needs no mutex or reaped flag: Start sets the process handle once, and the system keeps the
// ended state and exit code for as long as the handle is open.
struct HostProcess::State {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE input = nullptr;   // the child's standard input, written here
    HANDLE output = nullptr;  // the child's standard output, read here
};

namespace {

Text SystemReason(DWORD error) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence the LocalFree below. An error without a message text gives n = 0 and reads as
    // "error 1234".
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    Text reason = n ? Text(reinterpret_cast<const char16_t*>(buffer), n)
                    : Text(u"error ") + platform::FromUtf8Lossy(std::to_string(error));
    if (buffer) LocalFree(buffer);
    // System messages end in a line break, which would split the error text they are put into.
    while (!reason.empty() &&
           (reason.back() == u'\n' || reason.back() == u'\r' || reason.back() == u' ')) {
        reason.pop_back();
    }
    return reason;
}

// Nulling the handle makes a second close do nothing, as when the destructor follows CloseInput.
void CloseIfOpen(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const Text& argument) {
    const std::wstring arg(argument.begin(), argument.end());
    // An empty argument needs the quotes too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so \" becomes \\\" (1 * 2 + 1 = 3 backslashes). Before any other character
        // the run is copied as it is.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace

HostProcess::HostProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<HostProcess> HostProcess::Start(const Launch& launch) {
    if (launch.command.empty()) throw BenchError(u"No program to start");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr, toChild = nullptr, fromChild = nullptr, childOut = nullptr;
    // A call carries megabytes each way; the default buffer of a few KiB would take a switch
    // between the two processes for every few KiB.
    constexpr DWORD kPipeBytes = 1 << 20;
    if (!CreatePipe(&childIn, &toChild, &inherit, kPipeBytes))
        throw BenchError(SystemReason(GetLastError()));
    if (!CreatePipe(&fromChild, &childOut, &inherit, kPipeBytes)) {
        // Saved first, since the CloseHandle calls may change the last error.
        const DWORD error = GetLastError();
        CloseHandle(childIn);
        CloseHandle(toChild);
        throw BenchError(SystemReason(error));
    }
    // This process's ends stay here: the host must see its input end when this process goes.
    SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine;
    for (const Text& part : launch.command) {
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += Quoted(part);
    }
    HANDLE parent = nullptr;
    // GetCurrentProcess gives a pseudo handle that would mean the child itself once used there, so
    // a real, inheritable one is made, with the right to wait and no other. An inherited handle
    // has the same value in the child, so its number can go on the command line. If the
    // duplication fails, the child starts without the argument.
    if (launch.tellParent && DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(),
                                             GetCurrentProcess(), &parent, SYNCHRONIZE, TRUE, 0)) {
        commandLine +=
            L" --parent-handle " +
            std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(parent)));
    }

    // The environment block: this process's, with the launch's variables over it.
    std::wstring environment;
    // With nothing to set, the block stays empty and CreateProcessW gets null, which hands the
    // child this process's environment.
    if (!launch.environment.empty()) {
        wchar_t* current = GetEnvironmentStringsW();
        for (const wchar_t* e = current; e && *e; e += wcslen(e) + 1) {
            const std::wstring entry(e);
            bool replaced = false;
            for (const auto& [name, value] : launch.environment) {
                const std::wstring prefix = std::wstring(name.begin(), name.end()) + L"=";
                // Names compare without regard to case, so "PATH" replaces an existing "Path=...";
                // the "=" in the prefix keeps "PATHEXT=..." from matching.
                replaced = replaced || _wcsnicmp(entry.c_str(), prefix.c_str(), prefix.size()) == 0;
            }
            if (!replaced) environment += entry + L'\0';
        }
        if (current) FreeEnvironmentStringsW(current);
        for (const auto& [name, value] : launch.environment) {
            environment += std::wstring(name.begin(), name.end()) + L"=" +
                           std::wstring(value.begin(), value.end()) + L'\0';
        }
        // Each entry ends in a null and one more ends the block: A=1\0B=2\0\0.
        environment += L'\0';
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const std::wstring program(launch.command[0].begin(), launch.command[0].end());
    // Handles must be inherited (TRUE) for the pipe ends and the parent handle to reach the child.
    // The program is passed by name, so PATH is not searched, and the command line must be a
    // writable buffer.
    const BOOL started = CreateProcessW(
        program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW | (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT),
        environment.empty() ? nullptr : environment.data(), nullptr, &startup, &info);
    const DWORD error = GetLastError();
    // The child has its own copies now. If this process kept childOut open, Read would never see
    // the pipe break when the child ends.
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (parent) CloseHandle(parent);
    if (!started) {
        CloseHandle(toChild);
        CloseHandle(fromChild);
        throw BenchError(launch.command[0] + u": " + SystemReason(error));
    }
    CloseHandle(info.hThread);
    auto state = std::make_unique<State>();
    state->process = info.hProcess;
    state->id = info.dwProcessId;
    state->input = toChild;
    state->output = fromChild;
    return std::unique_ptr<HostProcess>(new HostProcess(std::move(state)));
}

HostProcess::~HostProcess() {
    // TerminateProcess returns before the process is gone, hence the wait; the process handle is
    // closed last because both steps use it.
    Kill();
    WaitForSingleObject(state_->process, INFINITE);
    CloseIfOpen(state_->input);
    CloseIfOpen(state_->output);
    CloseIfOpen(state_->process);
}

size_t HostProcess::Read(char* buffer, size_t size) {
    DWORD got = 0;
    // Sizes here are 32-bit: uncapped, a size of 4 GiB would be cut to 0. A caller gets at most 1
    // GiB per call and asks again for the rest.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (ReadFile(state_->output, buffer, want, &got, nullptr)) return got;
    return 0;  // the pipe broke: the host is gone
}

void HostProcess::Write(const char* data, size_t size) {
    // Goes on until all bytes are taken, in pieces of at most 1 GiB; a child that has ended makes
    // WriteFile fail, which ends the loop with the exception.
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!WriteFile(state_->input, data, want, &put, nullptr)) {
            throw BenchError(SystemReason(GetLastError()));
        }
        data += put;
        size -= put;
    }
}

void HostProcess::CloseInput() { CloseIfOpen(state_->input); }

// A zero wait that times out means the process still runs. If it ends between the check and
// TerminateProcess, that call fails and the failure is ignored.
void HostProcess::Kill() {
    // The process handle stays valid until the destructor, so this is safe from any thread.
    if (WaitForSingleObject(state_->process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(state_->process, 1);
    }
}

bool HostProcess::HasEnded() { return WaitForSingleObject(state_->process, 0) == WAIT_OBJECT_0; }

// Leaves the child's input open: a child that runs until its input ends can finish within the
// grace only if CloseInput came first. One killed here or by Kill reports "exit code 1", the code
// given to TerminateProcess.
Text HostProcess::Finish(std::chrono::milliseconds grace) {
    if (WaitForSingleObject(state_->process, static_cast<DWORD>(grace.count())) == WAIT_TIMEOUT) {
        TerminateProcess(state_->process, 1);
        // Without this wait the exit code could still read as STILL_ACTIVE (259).
        WaitForSingleObject(state_->process, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(state_->process, &code);
    // NTSTATUS values (0xC0000005 an access violation, 0xC0000409 a failed fast check) are not
    // plain exit codes.
    if (code >= 0xC0000000u) {
        // "0x", eight digits and the null take 11 of the 16 characters.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        return u"exception " + platform::FromUtf8Lossy(hex);
    }
    return platform::FromUtf8Lossy("exit code " + std::to_string(code));
}

int64_t HostProcess::Id() const { return state_->id; }

}  // namespace component
