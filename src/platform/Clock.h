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

}  // namespace platform
