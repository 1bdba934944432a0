// The fault guard that keeps a faulting library from ending the bench.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/FaultGuard.h"
#include "platform/Utf.h"

namespace {

using platform::FaultGuard;

void Segv() {
    // The volatile pointer makes the compiler load the null at run time and keep the store, which
    // it could otherwise drop as undefined behaviour.
    int* volatile nowhere = nullptr;
    *nowhere = 1;
}
void Fpe() {
    // Volatile operands keep the division from being folded away, so the processor itself meets
    // the zero divisor.
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
}
void Ill() { __builtin_trap(); }

// The guard's message, or "(none)" when the call returned normally.
std::string FaultOf(void (*code)()) {
    try {
        FaultGuard::Run(code);
    } catch (const platform::ProcessorFault& e) {
        return platform::ToUtf8(e.message());
    }
    return "(none)";
}

TEST(LibraryFaultGuardTest, EachFaultBecomesAnErrorNamingIt) {
    struct {
        const char* what;
        void (*code)();
        const char* message;
    } cases[] = {
        {"access violation", &Segv, "Access violation accessing address 0x0000000000000000"},
        {"division by zero", &Fpe, "Division by zero at address 0x"},
        {"illegal instruction", &Ill, "Illegal instruction at address 0x"},
        {"no fault", [] {}, "(none)"},
    };
    for (const auto& c : cases) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the expected text stops at "0x" where the address varies.
        EXPECT_EQ(FaultOf(c.code).rfind(c.message, 0), 0u) << c.what << ": " << FaultOf(c.code);
    }
}

// Serves only as a recognisable address to compare. Returning from it after a real fault would
// just retry the faulting instruction.
void CountingHandler(int, siginfo_t*, void*) {}

// What the process had before a guarded call is what it has after it.
TEST(LibraryFaultGuardTest, PreviousHandlersAndStackComeBack) {
    struct sigaction mine {};
    mine.sa_sigaction = &CountingHandler;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGSEGV, &mine, &saved), 0);
    stack_t before{};
    ASSERT_EQ(sigaltstack(nullptr, &before), 0);

    // The three ways out of a guarded call: a fault, a normal return and a C++ exception. The
    // unary plus turns each lambda into a function pointer, since a braced list needs one element
    // type.
    for (void (*code)() : {&Segv, +[] {}, +[] { throw std::runtime_error("thrown"); }}) {
        try {
            FaultGuard::Run(code);
        } catch (const std::exception&) {
        }
        struct sigaction now {};
        sigaction(SIGSEGV, nullptr, &now);
        EXPECT_EQ(now.sa_sigaction, &CountingHandler);
        stack_t after{};
        sigaltstack(nullptr, &after);
        EXPECT_EQ(after.ss_flags, before.ss_flags);
        EXPECT_EQ(after.ss_sp, before.ss_sp);
    }
    // Signal handlers belong to the whole process, so the saved one has to go back before other
    // tests run.
    sigaction(SIGSEGV, &saved, nullptr);
}

TEST(LibraryFaultGuardTest, OtherExceptionsPassThroughUnchanged) {
    EXPECT_THROW(FaultGuard::Run([] { throw std::out_of_range("x"); }), std::out_of_range);
    int result = 0;
    FaultGuard::Run([&] { result = 42; });
    EXPECT_EQ(result, 42);
}

TEST(LibraryFaultGuardTest, ANestedGuardTakesTheFaultAndTheOuterCallGoesOn) {
    std::string inner;
    bool outerEnded = false;
    FaultGuard::Run([&] {
        // FaultOf catches the inner error inside the outer call, so the outer Run sees a normal
        // return.
        inner = FaultOf(&Segv);
        outerEnded = true;
    });
    EXPECT_EQ(inner.rfind("Access violation", 0), 0u) << inner;
    EXPECT_TRUE(outerEnded);
    EXPECT_EQ(FaultOf(&Fpe).rfind("Division by zero", 0), 0u) << "the outer guard is gone";
}

// Guards on several threads at once must not undo each other's handlers.
TEST(LibraryFaultGuardTest, ThreadsGuardTheirCallsConcurrently) {
    struct sigaction before {};
    sigaction(SIGSEGV, nullptr, &before);
    std::atomic<int> caught{0};
    std::atomic<int> clean{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Adding t shifts the pattern per thread, so at the same i some threads return
                // cleanly while others fault. Each thread makes 100 clean and 200 faulting calls.
                if ((i + t) % 3 == 0) {
                    clean += FaultOf([] {}) == "(none)";
                } else {
                    caught += FaultOf(i % 2 ? &Segv : &Fpe) != "(none)";
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Each call adds one to a single counter if its outcome is right, so one wrong outcome leaves
    // the sum below 1200.
    EXPECT_EQ(caught + clean, 4 * 300);
    struct sigaction now {};
    sigaction(SIGSEGV, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
}

// The addition after the recursive call and the volatile array keep the recursion from becoming a
// loop, so each level uses at least 1024 bytes of stack.
int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth > 0 ? Recurse(depth - 1) + frame[0] : 0;
}

// A fault from an exhausted stack is handled too: the handler runs on a stack of its own.
TEST(LibraryFaultGuardTest, CatchesAStackOverflow) {
    // Static, so that both lambdas can reach it without a capture and still convert to plain
    // function pointers.
    static std::string fault;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // With 256 KiB, fewer than 256 levels fit, far short of the 1 << 24 asked for.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto body = [](void*) -> void* {
        fault = FaultOf([] {
            volatile int depth = 1 << 24;
            Recurse(depth);
        });
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, nullptr), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(fault.rfind("Access violation", 0), 0u) << fault;
}

}  // namespace
