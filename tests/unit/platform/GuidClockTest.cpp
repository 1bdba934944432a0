#include <gtest/gtest.h>

#include <cstring>

#include "platform/Clock.h"
#include "platform/Guid.h"

TEST(Guid, FreshValuesDiffer) {
    platform::Guid a = platform::NewGuid();
    platform::Guid b = platform::NewGuid();
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.data3 >> 12, 4);  // version 4
}

TEST(Clock, InjectedClockIsUsedUntilReset) {
    platform::SetClockForTesting([] { return platform::LocalTime{2024, 3, 5, 14, 5, 9, 31}; });
    platform::LocalTime t = platform::Now();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.millisecond, 31);
    platform::SetClockForTesting(nullptr);
    EXPECT_GE(platform::Now().year, 2024);
}
