#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/FaultGuard.h"
#include "platform/Utf.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

struct Frame {
    sigjmp_buf jump;
    volatile int signal = 0;
    volatile int code = 0;
    void* volatile address = nullptr;
    Frame* previous = nullptr;
};

// The guarded call running on this thread, if any; read by the handler on the same thread.
thread_local Frame* t_frame = nullptr;

// Handlers are process-wide: the first guarded call installs ours, the last one to end puts back
// what was there, so concurrent calls on several threads never undo each other's protection.
std::mutex g_mutex;
int g_active = 0;
struct sigaction g_previous[kSignalCount];

int IndexOf(int signal) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal) return i;
    }
    return -1;
}

// A fault outside any guarded call belongs to whoever handled it before us.
void Forward(int signal, siginfo_t* info, void* context) {
    const int index = IndexOf(signal);
    const struct sigaction& previous = g_previous[index];
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // Default action: the process ends as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void Handler(int signal, siginfo_t* info, void* context) {
    Frame* frame = t_frame;
    if (!frame) {
        Forward(signal, info, context);
        return;
    }
    frame->signal = signal;
    frame->code = info ? info->si_code : 0;
    frame->address = info ? info->si_addr : nullptr;
    siglongjmp(frame->jump, 1);
}

void Install() {
    std::lock_guard lock(g_mutex);
    if (g_active++ > 0) return;
    struct sigaction ours {};
    ours.sa_sigaction = &Handler;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &ours, &g_previous[i]);
}

void Uninstall() {
    std::lock_guard lock(g_mutex);
    if (--g_active > 0) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

// The handler must run on a stack of its own: a fault may come from a thread's exhausted stack.
std::vector<char>& AlternateStack() {
    static thread_local std::vector<char> stack(
        std::max<size_t>(64 * 1024, static_cast<size_t>(SIGSTKSZ) * 4));
    return stack;
}

// Kept apart from the code that owns objects: only this frame lies between sigsetjmp and the
// long jump back from a fault.
__attribute__((noinline)) bool CallFaulted(Frame& frame, void (*invoke)(void*), void* function) {
    if (sigsetjmp(frame.jump, 1) != 0) return true;
    t_frame = &frame;
    invoke(function);
    return false;
}

Text Describe(const Frame& frame) {
    const char* what = "Processor fault";
    switch (frame.signal) {
        case SIGSEGV:
            what = "Access violation accessing address";
            break;
        case SIGBUS:
            what = "Bus error accessing address";
            break;
        case SIGILL:
            what = "Illegal instruction at address";
            break;
        case SIGFPE:
            what = frame.code == FPE_INTDIV   ? "Division by zero at address"
                   : frame.code == FPE_INTOVF ? "Integer overflow at address"
                                              : "Floating point exception at address";
            break;
    }
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s 0x%0*" PRIxPTR, what,
                  static_cast<int>(sizeof(void*) * 2), reinterpret_cast<uintptr_t>(frame.address));
    return FromUtf8Lossy(buffer);
}

}  // namespace

void FaultGuard::RunRaw(void (*invoke)(void*), void* function) {
    std::vector<char>& stack = AlternateStack();
    stack_t ours{};
    ours.ss_sp = stack.data();
    ours.ss_size = stack.size();
    stack_t previousStack{};
    // Fails only when already running on an alternate stack; the handler then uses that one.
    const bool stackSet = sigaltstack(&ours, &previousStack) == 0;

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
    if (stackSet) sigaltstack(&previousStack, nullptr);

    if (faulted) throw ProcessorFault(Describe(frame));
    if (error) std::rethrow_exception(error);
}

}  // namespace platform
