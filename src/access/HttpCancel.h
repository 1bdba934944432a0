#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>

#include "platform/BenchError.h"

namespace component {

// Shared by a page and the client of one action. Cancel() may be called from any thread at any
// time; a request in progress is ended at once, later requests of the client do not start.
class CancelToken {
  public:
    void Cancel();
    bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // While the returned object lives, Cancel() runs `wake` (once, on the cancelling thread, under
    // the token's lock: it must be quick and must not call back into the token). Registered after
    // the cancel, `wake` runs at once.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();

      private:
        friend class CancelToken;
        Subscription(CancelToken* token, std::list<std::function<void()>>::iterator it)
            : token_(token), it_(it) {}
        void Reset();
        CancelToken* token_ = nullptr;
        std::list<std::function<void()>>::iterator it_;
    };
    [[nodiscard]] Subscription OnCancel(std::function<void()> wake);

  private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::list<std::function<void()>> wakes_;
};

// What every request of a cancelled client throws. The exchange passes it on unchanged, never
// wrapped into the message of a failed call.
class Cancelled : public BenchError {
  public:
    explicit Cancelled(Text detail = {}) : BenchError(u"cancelled", std::move(detail)) {}
};

}  // namespace component
