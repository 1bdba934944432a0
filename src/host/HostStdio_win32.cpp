#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/HostStdio.h"
#include "platform/BenchError.h"

namespace host {

Stdio TakeStdio() {
    // A copy of the request pipe of the host's own; the library's standard input becomes the
    // empty device. A library that reads its standard input would take the bench's next request,
    // one that closes it would cut the host off.
    HANDLE in = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(),
                         &in, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        EndNow(2);
    }
    const int empty = _open("NUL", _O_RDONLY);
    if (empty < 0) EndNow(2);
    _dup2(empty, _fileno(stdin));  // closes the original handle; `in` stays
    _close(empty);
    SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin))));
    // A copy for the frames: pointing the C runtime's descriptor 1 elsewhere closes the original.
    HANDLE out = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                         &out, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        EndNow(2);
    }
    // The library's own printing, through the C runtime or the handle, goes to the standard error;
    // where there is none (the window bench has no console), to the empty device, never into the
    // frames through the descriptor that still held the pipe.
    if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        const int nowhere = _open("NUL", _O_WRONLY);
        if (nowhere < 0 || _dup2(nowhere, _fileno(stdout)) != 0) EndNow(2);
        _close(nowhere);
    }
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    Stdio stdio;
    stdio.read = [in](char* buffer, size_t size) -> size_t {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (ReadFile(in, buffer, want, &got, nullptr)) return got;
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        throw BenchError(u"Cannot read the standard input");
    };
    stdio.write = [out](const char* data, size_t size) {
        while (size > 0) {
            DWORD put = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
            if (!WriteFile(out, data, want, &put, nullptr)) {
                throw BenchError(u"Cannot write to the bench");
            }
            data += put;
            size -= put;
        }
    };
    return stdio;
}

void WatchParent(const std::vector<std::string>& arguments) {
    HANDLE parent = nullptr;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--parent-handle") {
            parent = reinterpret_cast<HANDLE>(
                static_cast<uintptr_t>(std::strtoull(arguments[i + 1].c_str(), nullptr, 10)));
        }
    }
    if (!parent) return;
    std::thread([parent] {
        WaitForSingleObject(parent, INFINITE);
        EndNow(1);
    }).detach();
}

// The process heap keeps what it can; large blocks go back to the system whatever is asked.
void KeepFreedMemory() {}

void HoldSystemLibraries() {
    for (const wchar_t* name : {L"user32.dll", L"gdi32.dll", L"comctl32.dll", L"comdlg32.dll",
                                L"advapi32.dll", L"ole32.dll", L"crypt32.dll", L"bcrypt.dll",
                                L"ws2_32.dll"}) {
        LoadLibraryW(name);  // kept: a missing one is the library's business, not the host's
    }
}

void EndNow(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::abort();
}

}  // namespace host
