#include <sys/time.h>

#include <ctime>
#include <mutex>

#include "platform/Clock.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::function<LocalTime()> g_source;

LocalTime SystemNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
}

}  // namespace

LocalTime Now() {
    std::function<LocalTime()> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_source;
    }
    return source ? source() : SystemNow();
}

void SetClockForTesting(std::function<LocalTime()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

}  // namespace platform
