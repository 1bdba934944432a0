// The C++ runtime's per-thread parts, on Windows' own primitives.
//
// The DLL carries its own static copy of the GCC runtime, and that copy's thread layer takes a
// thread-local slot (and a few kilobytes) the first time a function-local static is initialised or
// an exception is thrown, and never gives them back when the DLL is released. The bench loads and
// releases the library on every call, so each call that got that far lost one of the process's
// 1,088 slots: the caller died after about a thousand calls. These definitions take the place of
// the runtime's own (the linker then leaves its versions out) and give everything back on release.
// The runtime's reserve for exceptions thrown when memory runs out (some 73 KB) is given back on
// release too.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Statics being initialised: the second byte of a guard marks one in progress.
SRWLOCK g_guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_guardDone = CONDITION_VARIABLE_INIT;

bool Initialised(std::int64_t* guard) {
    return __atomic_load_n(reinterpret_cast<char*>(guard), __ATOMIC_ACQUIRE) != 0;
}

char& InProgress(std::int64_t* guard) { return reinterpret_cast<char*>(guard)[1]; }

// The exception-handling globals of the C++ ABI, one block per thread.
struct EhGlobals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};

DWORD g_ehSlot = TLS_OUT_OF_INDEXES;
INIT_ONCE g_ehSlotOnce = INIT_ONCE_STATIC_INIT;
// For whatever throws after the slot is gone, while the DLL is being released.
EhGlobals g_lateGlobals;

BOOL CALLBACK MakeEhSlot(PINIT_ONCE, PVOID, PVOID*) {
    g_ehSlot = TlsAlloc();
    return g_ehSlot != TLS_OUT_OF_INDEXES;
}

void FreeThreadEhGlobals() {
    if (g_ehSlot == TLS_OUT_OF_INDEXES) return;
    if (void* block = TlsGetValue(g_ehSlot)) {
        HeapFree(GetProcessHeap(), 0, block);
        TlsSetValue(g_ehSlot, nullptr);
    }
}

}  // namespace

namespace __gnu_cxx {
void __freeres() noexcept;  // frees the C++ runtime's reserve for exceptions
}

extern "C" {

int __cxa_guard_acquire(std::int64_t* guard) {
    if (Initialised(guard)) return 0;
    AcquireSRWLockExclusive(&g_guardLock);
    for (;;) {
        if (Initialised(guard)) {
            ReleaseSRWLockExclusive(&g_guardLock);
            return 0;
        }
        if (!InProgress(guard)) {
            InProgress(guard) = 1;
            ReleaseSRWLockExclusive(&g_guardLock);
            return 1;
        }
        SleepConditionVariableSRW(&g_guardDone, &g_guardLock, INFINITE, 0);
    }
}

void __cxa_guard_release(std::int64_t* guard) {
    AcquireSRWLockExclusive(&g_guardLock);
    InProgress(guard) = 0;
    __atomic_store_n(reinterpret_cast<char*>(guard), 1, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&g_guardLock);
    WakeAllConditionVariable(&g_guardDone);
}

void __cxa_guard_abort(std::int64_t* guard) {
    AcquireSRWLockExclusive(&g_guardLock);
    InProgress(guard) = 0;
    ReleaseSRWLockExclusive(&g_guardLock);
    WakeAllConditionVariable(&g_guardDone);
}

EhGlobals* __cxa_get_globals_fast() noexcept {
    if (g_ehSlot == TLS_OUT_OF_INDEXES) return nullptr;
    return static_cast<EhGlobals*>(TlsGetValue(g_ehSlot));
}

EhGlobals* __cxa_get_globals() noexcept {
    if (!InitOnceExecuteOnce(&g_ehSlotOnce, MakeEhSlot, nullptr, nullptr)) std::abort();
    if (g_ehSlot == TLS_OUT_OF_INDEXES) return &g_lateGlobals;
    auto* globals = static_cast<EhGlobals*>(TlsGetValue(g_ehSlot));
    if (!globals) {
        globals = static_cast<EhGlobals*>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(EhGlobals)));
        if (!globals) std::abort();
        TlsSetValue(g_ehSlot, globals);
    }
    return globals;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_THREAD_DETACH) FreeThreadEhGlobals();
    if (reason == DLL_PROCESS_DETACH) {
        // Blocks of threads still running stay behind: a few bytes each, once per release.
        FreeThreadEhGlobals();
        if (g_ehSlot != TLS_OUT_OF_INDEXES) TlsFree(g_ehSlot);
        g_ehSlot = TLS_OUT_OF_INDEXES;
        // Released by the caller, not at the process's end, when nothing needs freeing.
        if (!reserved) __gnu_cxx::__freeres();
    }
    return TRUE;
}

}  // extern "C"
