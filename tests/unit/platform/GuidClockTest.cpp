/*
 * Checks that fresh GUIDs differ and that the clock obeys an injected reading until it is reset.
 * The injected clock is state shared by the whole process, so the test has to put the system clock
 * back before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "platform/Clock.h"
#include "platform/Guid.h"

TEST(Guid, FreshValuesDiffer) {
    platform::Guid a = platform::NewGuid();
    platform::Guid b = platform::NewGuid();
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.data3 >> 12, 4);  // version 4
}

namespace {

// Seconds since the epoch of a local clock reading (milliseconds dropped).
std::time_t Seconds(const platform::LocalTime& t) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // A negative value lets mktime work out whether daylight saving applies.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace

TEST(Clock, InjectedClockIsUsedUntilReset) {
    // A reading the system clock cannot give, in every field.
    platform::SetClockForTesting([] { return platform::LocalTime{1999, 11, 28, 23, 59, 58, 999}; });
    const platform::LocalTime t = platform::Now();
    EXPECT_EQ(Seconds(t), Seconds({1999, 11, 28, 23, 59, 58, 0}));
    EXPECT_EQ(t.millisecond, 999);

    platform::SetClockForTesting(nullptr);
    // The reading is bracketed by two system times, so the check holds even when a second ticks
    // over in between.
    const std::time_t before = std::time(nullptr);
    const platform::LocalTime now = platform::Now();
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(Seconds(now), before);
    EXPECT_LE(Seconds(now), after);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}
