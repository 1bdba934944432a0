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
    // after a stack overflow the recovery stub runs there, on the thread's own stack, whatever
    // the overflow left of it.
    std::uintptr_t stackTop = 0;
    Frame* previous = nullptr;
};

// The guarded call running on this thread, if any; read by the handler on the same thread.
thread_local Frame* t_frame = nullptr;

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

// Entered in place of the faulting instruction after a stack overflow, on a stack pointer the
// handler chose; it never returns, it resumes the guarded call's owner as if its setjmp had
// answered 1.
[[noreturn]] __attribute__((noinline)) void Recover() { __builtin_longjmp(t_frame->jump, 1); }

// A stack overflow is taken before any frame's handler: what is left of the stack holds the
// dispatcher and one small handler, not a walk through the frames and an unwind.
LONG CALLBACK OverflowHandler(EXCEPTION_POINTERS* pointers) {
    Frame* frame = t_frame;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (!frame || record->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    frame->code = record->ExceptionCode;
    frame->address = record->ExceptionAddress;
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

std::mutex g_mutex;
int g_active = 0;
void* g_overflowHandler = nullptr;

void Install() {
    std::lock_guard lock(g_mutex);
    if (g_active++ > 0) return;
    g_overflowHandler = AddVectoredExceptionHandler(1, &OverflowHandler);
}

void Uninstall() {
    std::lock_guard lock(g_mutex);
    if (--g_active > 0) return;
    if (g_overflowHandler) RemoveVectoredExceptionHandler(g_overflowHandler);
    g_overflowHandler = nullptr;
}

}  // namespace
}  // namespace platform

// The guarded call runs inside a frame of its own whose exception handler is
// FaultGuardFrameHandler. Being a frame handler and not a vectored one, it sees a fault only
// after every handler of the library's own frames has declined it: a library that catches its
// own faults (a __try around a probe, IsBadReadPtr, a try..except) goes on as it would in any
// other program. Taking a fault, the handler unwinds the library's frames, which runs their
// cleanup (termination handlers, destructors, a finally that releases a lock), then resumes the
// guard: on x86_64 FaultGuardFrame returns 1 (0 when the call returned normally), on 32-bit x86
// the handler jumps back to CallFaulted's setjmp.
extern "C" int FaultGuardFrame(void (*invoke)(void*), void* function);
extern "C" EXCEPTION_DISPOSITION FaultGuardFrameHandler(EXCEPTION_RECORD* record,
                                                        void* establisherFrame, CONTEXT* context,
                                                        void* dispatcherContext);

#ifdef _WIN64
// Exceptions on x86_64 find handlers through the unwind tables: the frame's prologue is described
// for the unwinder, and its handler named in them.
extern "C" char FaultGuardFrameResume[];
asm(R"(
    .text
    .p2align 4
    .globl  FaultGuardFrame
    .globl  FaultGuardFrameResume
    .def    FaultGuardFrame; .scl 2; .type 32; .endef
    .seh_proc FaultGuardFrame
FaultGuardFrame:
    pushq   %rbp
    .seh_pushreg %rbp
    movq    %rsp, %rbp
    .seh_setframe %rbp, 0
    subq    $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler FaultGuardFrameHandler, @except
    movq    %rcx, %rax
    movq    %rdx, %rcx
    callq   *%rax
    xorl    %eax, %eax
FaultGuardFrameResume:
    leaq    0(%rbp), %rsp
    popq    %rbp
    retq
    .seh_endproc
)");
#else
// On 32-bit x86 frame handlers form a chain from the thread's information block (fs:0): the frame
// puts a record {previous, handler} on the stack at its head for the length of the call. The
// call-frame directives let C++ exceptions pass through it.
asm(R"(
    .text
    .p2align 4
    .globl  _FaultGuardFrame
    .def    _FaultGuardFrame; .scl 2; .type 32; .endef
_FaultGuardFrame:
    .cfi_startproc
    pushl   %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl    %esp, %ebp
    .cfi_def_cfa_register %ebp
    pushl   $_FaultGuardFrameHandler
    pushl   %fs:0
    movl    %esp, %fs:0
    andl    $-16, %esp
    subl    $12, %esp
    pushl   12(%ebp)
    calll   *8(%ebp)
    movl    -8(%ebp), %eax
    movl    %eax, %fs:0
    xorl    %eax, %eax
    leave
    .cfi_def_cfa %esp, 4
    retl
    .cfi_endproc
)");
#endif

extern "C" EXCEPTION_DISPOSITION FaultGuardFrameHandler(EXCEPTION_RECORD* record,
                                                        void* establisherFrame,
                                                        [[maybe_unused]] CONTEXT* context,
                                                        [[maybe_unused]] void* dispatcherContext) {
    using namespace platform;
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        return ExceptionContinueSearch;
    }
    Frame* frame = t_frame;
    if (!frame || !IsFault(record->ExceptionCode) ||
        record->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        return ExceptionContinueSearch;
    }
    frame->code = record->ExceptionCode;
    frame->address = record->ExceptionAddress;
    if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record->NumberParameters >= 2) {
        frame->dataAddress = reinterpret_cast<void*>(record->ExceptionInformation[1]);
    }
#ifdef _WIN64
    auto* dispatcher = static_cast<DISPATCHER_CONTEXT*>(dispatcherContext);
    RtlUnwindEx(establisherFrame, FaultGuardFrameResume, record, reinterpret_cast<void*>(1),
                dispatcher->ContextRecord, dispatcher->HistoryTable);
#else
    // Runs the handlers of the frames above ours for unwinding and leaves ours at the chain's
    // head; the jump then leaves the dispatcher's frames behind.
    RtlUnwind(establisherFrame, nullptr, record, nullptr);
    __builtin_longjmp(frame->jump, 1);
#endif
    return ExceptionContinueSearch;  // not reached
}

namespace platform {
namespace {

// The head of the frame handlers' chain, the first word of the thread's information block.
void* HandlerChain() {
    void* head = nullptr;
#ifdef _WIN64
    asm volatile("movq %%gs:0, %0" : "=r"(head));
#else
    asm volatile("movl %%fs:0, %0" : "=r"(head));
#endif
    return head;
}

void SetHandlerChain(void* head) {
#ifdef _WIN64
    asm volatile("movq %0, %%gs:0" : : "r"(head) : "memory");
#else
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
#endif
}

// Marks where the owner's frames end, for the recovery from a stack overflow.
__attribute__((noinline)) bool Enter(Frame& frame, void (*invoke)(void*), void* function) {
    frame.stackTop = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return FaultGuardFrame(invoke, function) != 0;
}

// Kept apart from the code that owns objects: only this frame lies between the setjmp and the
// jump back from a fault.
__attribute__((noinline)) bool CallFaulted(Frame& frame, void (*invoke)(void*), void* function) {
    if (__builtin_setjmp(frame.jump) != 0) return true;
    t_frame = &frame;
    return Enter(frame, invoke, function);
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

    // The head of the frame handlers' chain (32-bit x86), put back whichever way the call ends:
    // a C++ exception leaves the guard's frame without taking its record off the chain.
    void* const handlers = HandlerChain();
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
    SetHandlerChain(handlers);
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
