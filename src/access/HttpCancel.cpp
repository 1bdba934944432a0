/*
 * Keeps wake callbacks in a list guarded by one mutex; the first Cancel() runs them, and each
 * Subscription holds its list position so it can remove its own.
 */
#include "access/HttpCancel.h"

#include <utility>

namespace component {

void CancelToken::Cancel() {
    std::lock_guard lock(mutex_);
    // Only the first call gets past here, so a second Cancel() wakes nobody twice.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    for (auto& wake : wakes_) wake();
}

CancelToken::Subscription CancelToken::OnCancel(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (IsCancelled()) wake();
    // Stored even when it has just run, so Reset() has an entry to erase; a later Cancel() returns
    // before reaching the list.
    wakes_.push_front(std::move(wake));
    return Subscription(this, wakes_.begin());
}

CancelToken::Subscription::Subscription(Subscription&& other) noexcept
    : token_(std::exchange(other.token_, nullptr)), it_(other.it_) {}

CancelToken::Subscription& CancelToken::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        Reset();
        token_ = std::exchange(other.token_, nullptr);
        it_ = other.it_;
    }
    return *this;
}

CancelToken::Subscription::~Subscription() { Reset(); }

void CancelToken::Subscription::Reset() {
    if (!token_) return;
    // Waits for a Cancel() in progress, so `wake` never runs after its owner is gone.
    std::lock_guard lock(token_->mutex_);
    token_->wakes_.erase(it_);
    token_ = nullptr;
}

}  // namespace component
