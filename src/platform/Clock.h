#pragma once

#include <functional>

namespace platform {

// A reading of the local wall clock, to the millisecond.
struct LocalTime {
    int year = 1;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

LocalTime Now();

// Tests replace the clock; an empty function returns to the system clock.
void SetClockForTesting(std::function<LocalTime()> source);

// The separator between hours, minutes and seconds that the user's regional settings name.
// Windows has such a setting; POSIX locales do not, so it is ":" there.
char16_t TimeSeparator();
// Tests replace it; 0 returns to the system's.
void SetTimeSeparatorForTesting(char16_t separator);

}  // namespace platform
