/*
 * Gives the time and its separator from a test's replacement if set, else from the system.
 */
#include "platform/Clock.h"

#include <atomic>
#include <mutex>

#include "platform/Clock_p.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::function<LocalTime()> g_source;
std::atomic<char16_t> g_separator{0};

}  // namespace

LocalTime Now() {
    std::function<LocalTime()> source;
    {
        // Only the copy is made under the lock; the source runs outside it, so it may call
        // SetClockForTesting without deadlock.
        std::lock_guard lock(g_mutex);
        source = g_source;
    }
    return source ? source() : detail::SystemNow();
}

void SetClockForTesting(std::function<LocalTime()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

char16_t TimeSeparator() {
    // Loaded once, so a concurrent reset cannot make this return 0.
    char16_t separator = g_separator.load();
    return separator != 0 ? separator : detail::SystemTimeSeparator();
}

void SetTimeSeparatorForTesting(char16_t separator) { g_separator.store(separator); }

}  // namespace platform
