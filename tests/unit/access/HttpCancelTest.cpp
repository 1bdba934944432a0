/*
 * Checks that CancelToken runs subscribed callbacks when cancelled, and that a subscription lasts
 * just as long as the object OnCancel returns. The first test fixes the order of events on one
 * thread, the second races subscribing against Cancel, and the last looks at the error type
 * Cancelled.
 */
#include <gtest/gtest.h>

#include <thread>

#include "access/HttpCancel.h"

using component::CancelToken;

TEST(CancelToken, WakesSubscribersOnceAndLateOnesAtOnce) {
    CancelToken token;
    int early = 0, gone = 0, late = 0;
    auto kept = token.OnCancel([&] { ++early; });
    {
        auto dropped = token.OnCancel([&] { ++gone; });
    }
    EXPECT_FALSE(token.IsCancelled());
    token.Cancel();
    token.Cancel();
    EXPECT_TRUE(token.IsCancelled());
    // The token is already cancelled, so the callback has to run during this call; no later Cancel
    // would wake it.
    auto after = token.OnCancel([&] { ++late; });
    EXPECT_EQ(early, 1);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(late, 1);
}

TEST(CancelToken, SubscriptionsComeAndGoWhileAnotherThreadCancels) {
    for (int round = 0; round < 50; ++round) {
        CancelToken token;
        std::thread canceller([&] { token.Cancel(); });
        for (int i = 0; i < 100; ++i) {
            // On the heap, so that a callback running after its subscription has ended would touch
            // freed memory, which a memory checker reports.
            int* counter = new int(0);
            {
                auto s = token.OnCancel([counter] { ++*counter; });
            }
            delete counter;  // never touched after its subscription ended
        }
        canceller.join();
        EXPECT_TRUE(token.IsCancelled());
    }
}

TEST(CancelToken, CancelledIsABenchErrorWithItsOwnMessage) {
    const component::Cancelled error(u"调用 http://127.0.0.1:1/extend: cancelled");
    const BenchError& base = error;
    EXPECT_EQ(base.message(), u"cancelled");
    EXPECT_EQ(base.detail(), u"调用 http://127.0.0.1:1/extend: cancelled");
}
