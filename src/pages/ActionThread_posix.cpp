/*
 * Runs each action on a fresh thread, joined before the next starts; a waiting action sleeps on a
 * condition variable until Wake().
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pages/ActionThread.h"

namespace pages {

struct ActionThread::State {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
};

ActionThread::ActionThread() : state_(std::make_unique<State>()) {}

ActionThread::~ActionThread() { Join(); }

void ActionThread::Start(std::function<void()> action) {
    // Assigning over a thread that is still joinable would call std::terminate.
    Join();
    state_->thread = std::thread(std::move(action));
}

void ActionThread::Join() {
    if (state_->thread.joinable()) state_->thread.join();
}

void ActionThread::WaitUntil(const std::function<bool()>& ready) {
    std::unique_lock lock(state_->mutex);
    // Evaluates `ready` with the mutex held, before sleeping and after each wakeup, so `ready`
    // must not call Wake().
    state_->changed.wait(lock, ready);
}

void ActionThread::Wake() {
    // Taking the lock orders this call after a waiter's last look at `ready`.
    { std::lock_guard lock(state_->mutex); }
    state_->changed.notify_all();
}

}  // namespace pages
