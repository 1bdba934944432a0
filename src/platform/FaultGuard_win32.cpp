#include <float.h>
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/FaultGuard.h"
#include "platform/Utf.h"

namespace platform {
namespace {

struct Frame {
    // __builtin_setjmp's buffer: frame pointer, resume address, stack pointer and two spare.
    void* jump[5] = {};
    DWORD code = 0;
    void* address = nullptr;      // where the fault happened
    void* dataAddress = nullptr;  // the address an access violation touched
    // An address below every frame of the guarded call's owner, above the foreign code's frames:
    // the recovery stub runs there, on the thread's own stack, whatever the fault left of it.
    std::uintptr_t stackTop = 0;
    Frame* previous = nullptr;
};

// The guarded call running on this thread, if any; read by the handler on the same thread.
thread_local Frame* t_frame = nullptr;

std::mutex g_mutex;
int g_active = 0;
void* g_handler = nullptr;

bool IsFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
        case STATUS_FLOAT_MULTIPLE_FAULTS:
        case STATUS_FLOAT_MULTIPLE_TRAPS:
        case EXCEPTION_STACK_OVERFLOW:
            return true;
        default:
            // C++ exceptions and the like are raised as exceptions too: not ours to take.
            return false;
    }
}

// Entered in place of the faulting instruction, on a stack pointer the handler chose; it never
// returns, it resumes the guarded call's owner as if its setjmp had answered 1.
[[noreturn]] __attribute__((noinline)) void Recover() { __builtin_longjmp(t_frame->jump, 1); }

LONG CALLBACK Handler(EXCEPTION_POINTERS* pointers) {
    Frame* frame = t_frame;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (!frame || !IsFault(record->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    frame->code = record->ExceptionCode;
    frame->address = record->ExceptionAddress;
    if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record->NumberParameters >= 2) {
        frame->dataAddress = reinterpret_cast<void*>(record->ExceptionInformation[1]);
    }
    // Below the owner's frames, 16-byte aligned, with room for a return address slot (and on
    // x86_64 the callee's shadow space above it), as if Recover had been called.
    const std::uintptr_t top = (frame->stackTop - 256) & ~std::uintptr_t(15);
    CONTEXT* context = pointers->ContextRecord;
#ifdef _WIN64
    context->Rsp = top - 8;
    context->Rip = reinterpret_cast<DWORD64>(&Recover);
#else
    context->Esp = top - 4;
    context->Eip = reinterpret_cast<DWORD>(&Recover);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

void Install() {
    std::lock_guard lock(g_mutex);
    if (g_active++ > 0) return;
    // First in line: a handler the foreign library added must not see the fault before us.
    g_handler = AddVectoredExceptionHandler(1, &Handler);
}

void Uninstall() {
    std::lock_guard lock(g_mutex);
    if (--g_active > 0) return;
    if (g_handler) RemoveVectoredExceptionHandler(g_handler);
    g_handler = nullptr;
}

__attribute__((noinline)) void Enter(Frame& frame, void (*invoke)(void*), void* function) {
    frame.stackTop = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    invoke(function);
}

// Kept apart from the code that owns objects: only this frame lies between the setjmp and the
// jump back from a fault.
__attribute__((noinline)) bool CallFaulted(Frame& frame, void (*invoke)(void*), void* function) {
    if (__builtin_setjmp(frame.jump) != 0) return true;
    t_frame = &frame;
    Enter(frame, invoke, function);
    return false;
}

// After an overflow the stack has no guard page left, and the next overflow would end the
// process without an exception. The lowest usable committed page of the stack becomes the guard
// again, as the system had it before the first overflow.
void RestoreStackGuard() {
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(&info, &info, sizeof info)) return;
    auto* base = static_cast<char*>(info.AllocationBase);
    auto* here = reinterpret_cast<char*>(&info);
    for (char* p = base; p < here;) {
        if (!VirtualQuery(p, &info, sizeof info)) return;
        // Wine keeps a committed page without access at the very bottom; it is no stack.
        if (info.State == MEM_COMMIT && info.Protect != PAGE_NOACCESS) {
            if (!(info.Protect & PAGE_GUARD)) {
                SYSTEM_INFO system{};
                GetSystemInfo(&system);
                DWORD previous = 0;
                VirtualProtect(info.BaseAddress, system.dwPageSize, PAGE_READWRITE | PAGE_GUARD,
                               &previous);
            }
            return;
        }
        p = static_cast<char*>(info.BaseAddress) + info.RegionSize;
    }
}

Text Describe(const Frame& frame) {
    const char* what = "Processor fault at address";
    const void* shown = frame.address;
    switch (frame.code) {
        case EXCEPTION_ACCESS_VIOLATION:
            what = "Access violation accessing address";
            shown = frame.dataAddress;
            break;
        case EXCEPTION_IN_PAGE_ERROR:
            what = "In-page error accessing address";
            shown = frame.dataAddress;
            break;
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            what = "Illegal instruction at address";
            break;
        case EXCEPTION_PRIV_INSTRUCTION:
            what = "Privileged instruction at address";
            break;
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            what = "Division by zero at address";
            break;
        case EXCEPTION_INT_OVERFLOW:
            what = "Integer overflow at address";
            break;
        case EXCEPTION_STACK_OVERFLOW:
            what = "Stack overflow at address";
            break;
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
        case STATUS_FLOAT_MULTIPLE_FAULTS:
        case STATUS_FLOAT_MULTIPLE_TRAPS:
            what = "Floating point exception at address";
            break;
        default:
            break;
    }
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s 0x%0*" PRIxPTR, what,
                  static_cast<int>(sizeof(void*) * 2), reinterpret_cast<std::uintptr_t>(shown));
    return FromUtf8Lossy(buffer);
}

}  // namespace

void FaultGuard::RunRaw(void (*invoke)(void*), void* function) {
    // A library that unmasks floating point exceptions and then faults must not leave them
    // unmasked in the bench.
    const unsigned int control = _controlfp(0, 0);

    Install();
    Frame frame;
    frame.previous = t_frame;
    std::exception_ptr error;
    bool faulted = false;
    try {
        faulted = CallFaulted(frame, invoke, function);
    } catch (...) {
        error = std::current_exception();
    }
    t_frame = frame.previous;
    Uninstall();

    if (faulted) {
        _clearfp();
        _controlfp(control, _MCW_EM | _MCW_RC);
        if (frame.code == EXCEPTION_STACK_OVERFLOW) RestoreStackGuard();
        throw ProcessorFault(Describe(frame));
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace platform
