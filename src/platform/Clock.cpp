#include "platform/Clock.h"

#include <mutex>

#include "platform/Clock_p.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::function<LocalTime()> g_source;

}  // namespace

LocalTime Now() {
    std::function<LocalTime()> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_source;
    }
    return source ? source() : detail::SystemNow();
}

void SetClockForTesting(std::function<LocalTime()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

}  // namespace platform
