#pragma once

#include <functional>
#include <memory>

namespace pages {

// The thread that runs the window's actions off the window's thread, one at a time.
//
// On Windows it is one thread with a message queue, kept for the window's life, that dispatches
// the system's messages between actions and while an action waits for the window's thread: a
// library export that opens a window of its own (a print preview) leaves it on this thread, and
// the window goes on being answered after the call returns. Elsewhere each action gets a plain
// thread.
class ActionThread {
  public:
    ActionThread();
    // Waits for the action started last; on Windows the windows left on the thread close with it.
    ~ActionThread();
    ActionThread(const ActionThread&) = delete;
    ActionThread& operator=(const ActionThread&) = delete;

    // Runs `action` on the thread; the one started before has been joined.
    void Start(std::function<void()> action);
    // Returns once the action started last has returned.
    void Join();

    // On the action's thread: returns once `ready` holds. Another thread that makes it hold calls
    // Wake(). Meanwhile the system's messages of the thread are dispatched where it has them.
    void WaitUntil(const std::function<bool()>& ready);
    void Wake();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pages
