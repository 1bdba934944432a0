// The fault guard on Windows: a frame exception handler (and, for stack overflows, a vectored one
// with a recovery stub) instead of signals.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/FaultGuard.h"
#include "platform/Utf.h"

namespace {

using platform::FaultGuard;

void Segv() {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
}
void IntDivision() {
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
}
void Ill() { __builtin_trap(); }
void Privileged() { __asm__ volatile("hlt"); }
void InPage() {
    static volatile char page[1];
    const ULONG_PTR details[3] = {0, reinterpret_cast<ULONG_PTR>(page), 0xC000009C};
    RaiseException(EXCEPTION_IN_PAGE_ERROR, EXCEPTION_NONCONTINUABLE, 3, details);
}
// Floating point faults only exist where a library unmasked them; it then leaves them unmasked.
void FloatDivision() {
    unsigned int ignored = 0;
    _controlfp_s(&ignored, _MCW_EM & ~_EM_ZERODIVIDE, _MCW_EM);
    volatile double one = 1.0;
    volatile double zero = 0.0;
    volatile double quotient = one / zero;
    (void)quotient;
}

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return frame[0];
    return Recurse(depth + 1) + frame[0];
}
void Overflow() { Recurse(0); }

// The head of the thread's chain of frame handlers (fs:0, gs:0 on x86_64).
void* HandlerChain() {
    void* head = nullptr;
#ifdef _WIN64
    asm volatile("movq %%gs:0, %0" : "=r"(head));
#else
    asm volatile("movl %%fs:0, %0" : "=r"(head));
#endif
    return head;
}

#ifdef _WIN64
// A library's frame with an exception handler of its own, as a __try or a try..except makes:
// LibraryFrame(body, argument) calls body(argument); its handler notes what it is shown, takes an
// access violation when g_libraryTakesFaults is set (LibraryFrame then returns 1), and otherwise
// declines it.
struct LibraryHandlerLog {
    bool takesFaults = false;
    int faultsSeen = 0;
    int unwindsSeen = 0;
} g_library;

extern "C" int LibraryFrame(void (*body)(void*), void* argument);
extern "C" char LibraryFrameResume[];
extern "C" EXCEPTION_DISPOSITION LibraryFrameHandler(EXCEPTION_RECORD* record, void* frame,
                                                     CONTEXT*, void* dispatcherContext) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        ++g_library.unwindsSeen;
        return ExceptionContinueSearch;
    }
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return ExceptionContinueSearch;
    ++g_library.faultsSeen;
    if (!g_library.takesFaults) return ExceptionContinueSearch;
    auto* dispatcher = static_cast<DISPATCHER_CONTEXT*>(dispatcherContext);
    RtlUnwindEx(frame, LibraryFrameResume, record, reinterpret_cast<void*>(1),
                dispatcher->ContextRecord, dispatcher->HistoryTable);
    return ExceptionContinueSearch;
}
asm(R"(
    .text
    .globl  LibraryFrame
    .globl  LibraryFrameResume
    .def    LibraryFrame; .scl 2; .type 32; .endef
    .seh_proc LibraryFrame
LibraryFrame:
    pushq   %rbp
    .seh_pushreg %rbp
    movq    %rsp, %rbp
    .seh_setframe %rbp, 0
    subq    $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler LibraryFrameHandler, @except, @unwind
    movq    %rcx, %rax
    movq    %rdx, %rcx
    callq   *%rax
    xorl    %eax, %eax
LibraryFrameResume:
    leaq    0(%rbp), %rsp
    popq    %rbp
    retq
    .seh_endproc
)");
#endif

// The guard's message, or "(none)" when the call returned normally.
template <typename Code>
std::string FaultOf(Code&& code) {
    try {
        FaultGuard::Run(code);
    } catch (const platform::ProcessorFault& e) {
        return platform::ToUtf8(e.message());
    }
    return "(none)";
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

TEST(LibraryFaultGuardWin32, EachFaultBecomesAnErrorNamingIt) {
    struct {
        const char* what;
        void (*code)();
        const char* message;
    } cases[] = {
        {"access violation", &Segv, "Access violation accessing address 0x00000000"},
        {"in-page error", &InPage, "In-page error accessing address 0x"},
        {"integer division", &IntDivision, "Division by zero at address 0x"},
        {"float division", &FloatDivision, "Floating point exception at address 0x"},
        {"illegal instruction", &Ill, "Illegal instruction at address 0x"},
        {"privileged instruction", &Privileged, "Privileged instruction at address 0x"},
        {"no fault", [] {}, "(none)"},
    };
    for (const auto& c : cases) {
        const std::string fault = FaultOf(c.code);
        EXPECT_TRUE(StartsWith(fault, c.message)) << c.what << ": " << fault;
    }
}

// The library's own handlers see its faults first, as in any other program that loads it: one
// that takes a fault goes on, and the guard reports nothing.
TEST(LibraryFaultGuardWin32, ALibraryThatTakesItsOwnFaultGoesOn) {
    void* const chain = HandlerChain();
    BOOL bad = FALSE;
    EXPECT_EQ(FaultOf([&] { bad = IsBadReadPtr(reinterpret_cast<void*>(16), 4); }), "(none)");
    EXPECT_TRUE(bad) << "the system's probe took its own access violation";
    EXPECT_EQ(HandlerChain(), chain);
#ifdef _WIN64
    g_library = {};
    g_library.takesFaults = true;
    int taken = 0;
    EXPECT_EQ(FaultOf([&] { taken = LibraryFrame([](void*) { Segv(); }, nullptr); }), "(none)");
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(g_library.faultsSeen, 1);
    EXPECT_EQ(HandlerChain(), chain);
#endif
}

// A fault the library declines ends the call, and its frames are unwound on the way out, which
// runs their cleanup; the chain of handlers is as it was before the call.
TEST(LibraryFaultGuardWin32, AFaultTheLibraryDeclinesUnwindsItsFrames) {
    void* const chain = HandlerChain();
#ifdef _WIN64
    g_library = {};
    const std::string fault = FaultOf([] { LibraryFrame([](void*) { Segv(); }, nullptr); });
    EXPECT_TRUE(StartsWith(fault, "Access violation accessing address 0x")) << fault;
    EXPECT_EQ(g_library.faultsSeen, 1);
    EXPECT_EQ(g_library.unwindsSeen, 1) << "the library's frame was not unwound";
#else
    EXPECT_TRUE(StartsWith(FaultOf(&Segv), "Access violation"));
#endif
    EXPECT_EQ(HandlerChain(), chain);
}

TEST(LibraryFaultGuardWin32, AFaultingLibraryLeavesTheFloatingPointMasksAsTheyWere) {
    const unsigned int before = _controlfp(0, 0) & _MCW_EM;
    ASSERT_FALSE(StartsWith(FaultOf(&FloatDivision), "(none)"));
    EXPECT_EQ(_controlfp(0, 0) & _MCW_EM, before);
    volatile double zero = 0.0;
    EXPECT_EQ(1.0 / zero, HUGE_VAL) << "division by zero is masked again";
}

// C++ exceptions are raised as Windows exceptions too (SEH on x86_64): the handler must leave
// them to the C++ runtime.
TEST(LibraryFaultGuardWin32, CppExceptionsPassThroughUnchanged) {
    EXPECT_THROW(FaultGuard::Run([] { throw std::out_of_range("x"); }), std::out_of_range);
    int result = 0;
    FaultGuard::Run([&] { result = 42; });
    EXPECT_EQ(result, 42);
}

TEST(LibraryFaultGuardWin32, ANestedGuardTakesTheFaultAndTheOuterCallGoesOn) {
    std::string inner;
    bool outerEnded = false;
    FaultGuard::Run([&] {
        inner = FaultOf(&Segv);
        outerEnded = true;
    });
    EXPECT_TRUE(StartsWith(inner, "Access violation")) << inner;
    EXPECT_TRUE(outerEnded);
    EXPECT_TRUE(StartsWith(FaultOf(&IntDivision), "Division by zero")) << "the outer guard is gone";
}

TEST(LibraryFaultGuardWin32, ThreadsGuardTheirCallsConcurrently) {
    std::atomic<int> caught{0};
    std::atomic<int> clean{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if ((i + t) % 3 == 0) {
                    clean += FaultOf([] {}) == "(none)";
                } else {
                    caught += FaultOf(i % 2 ? &Segv : &IntDivision) != "(none)";
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(caught + clean, 4 * 200);
}

// Twice on one thread: the first overflow used up the guard page, so the second is caught only
// if the guard restored it.
TEST(LibraryFaultGuardWin32, CatchesAStackOverflowTwiceOnOneThread) {
    struct Result {
        std::string first, second;
        bool after = false;
    } result;
    // A thread's entry point is stdcall on 32-bit x86: a lambda's conversion will not do.
    struct Body {
        static DWORD WINAPI Run(void* context) {
            auto* r = static_cast<Result*>(context);
            r->first = FaultOf(&Overflow);
            r->second = FaultOf(&Overflow);
            r->after = FaultOf([] {}) == "(none)";
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 256 * 1024, &Body::Run, &result,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 0u) << "the thread ended by the overflow: " << std::hex << code;
    EXPECT_TRUE(StartsWith(result.first, "Stack overflow at address 0x")) << result.first;
    EXPECT_TRUE(StartsWith(result.second, "Stack overflow at address 0x")) << result.second;
    EXPECT_TRUE(result.after);
}

}  // namespace
