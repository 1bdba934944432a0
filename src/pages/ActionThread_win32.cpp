#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "pages/ActionThread.h"

namespace pages {

struct ActionThread::State {
    std::thread thread;
    HANDLE wake = nullptr;  // auto-reset: a new action, a result for a waiting one, or the end
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> next;
    bool running = false;
    bool stopping = false;

    void Loop();
};

namespace {

// Dispatches one message of the thread's queue; false when it holds none. One at a time, so a
// window that never stops asking to be painted cannot keep the thread from its own work. A quit
// request is dropped: a library that posts one on closing its window does not end this thread.
bool DispatchOne() {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message != WM_QUIT) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

void DispatchOneOrWait(HANDLE event) {
    if (DispatchOne()) return;
    MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace

void ActionThread::State::Loop() {
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            action = std::move(next);
            next = nullptr;
        }
        if (!action) {
            DispatchOneOrWait(wake);
            continue;
        }
        action();
        {
            std::lock_guard lock(mutex);
            running = false;
        }
        changed.notify_all();
    }
}

ActionThread::ActionThread() : state_(std::make_unique<State>()) {
    state_->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!state_->wake) throw std::runtime_error("CreateEvent failed");
}

ActionThread::~ActionThread() {
    Join();
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    SetEvent(state_->wake);
    if (state_->thread.joinable()) state_->thread.join();
    CloseHandle(state_->wake);
}

void ActionThread::Start(std::function<void()> action) {
    Join();
    {
        std::lock_guard lock(state_->mutex);
        state_->next = std::move(action);
        state_->running = true;
    }
    if (!state_->thread.joinable()) {
        State* state = state_.get();
        state_->thread = std::thread([state] { state->Loop(); });
    }
    SetEvent(state_->wake);
}

void ActionThread::Join() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return !state_->running; });
}

void ActionThread::WaitUntil(const std::function<bool()>& ready) {
    while (!ready()) DispatchOneOrWait(state_->wake);
}

void ActionThread::Wake() { SetEvent(state_->wake); }

}  // namespace pages
