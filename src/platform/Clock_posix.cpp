/*
 * Splits the system's real-time clock into local calendar fields.
 */
#include <sys/time.h>

#include <ctime>

#include "platform/Clock_p.h"

namespace platform::detail {

LocalTime SystemNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    LocalTime t;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
    // Division truncates: 999999999 ns gives 999, never 1000.
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
}

char16_t SystemTimeSeparator() { return u':'; }

}  // namespace platform::detail
