// The fault guard on Windows: a vectored exception handler and a recovery stub instead of signals.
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

// The guard's message, or "(none)" when the call returned normally.
std::string FaultOf(void (*code)()) {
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
    auto body = [](void* context) -> DWORD {
        auto* r = static_cast<Result*>(context);
        r->first = FaultOf(&Overflow);
        r->second = FaultOf(&Overflow);
        r->after = FaultOf([] {}) == "(none)";
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 256 * 1024, body, &result,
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
