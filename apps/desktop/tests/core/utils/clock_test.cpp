/*
 * Moves a ManualClock forward by hand and checks which timers fire, in what order, and what time
 * their callbacks see. The tests keep the handles that singleShot and periodic return, because
 * dropping a handle cancels its timer.
 */
#include "core/utils/clock.h"

#include <QString>
#include <gtest/gtest.h>

#include <vector>

using namespace quorvanth;
using namespace std::chrono_literals;

TEST(ManualClockTest, FiresDueTimersInOrderAndCancelsOnDestruction)
{
    ManualClock clock(1'000'000);
    std::vector<QString> fired;
    auto late = clock.singleShot(500ms, [&] { fired.push_back("late"); });
    auto early = clock.singleShot(200ms, [&] { fired.push_back("early"); });
    auto cancelled = clock.singleShot(100ms, [&] { fired.push_back("cancelled"); });
    cancelled.reset();

    clock.advance(199ms);
    EXPECT_TRUE(fired.empty());
    // 199 ms plus 301 ms lands exactly on 500 ms, so a timer due at the very end of an advance
    // still fires.
    clock.advance(301ms);
    EXPECT_EQ(fired, (std::vector<QString>{"early", "late"}));
    EXPECT_EQ(clock.nowMicros(), 1'500'000);
    EXPECT_FALSE(late->isActive());
}

TEST(ManualClockTest, PeriodicTimerRepeatsAndSeesItsOwnTime)
{
    ManualClock clock;
    std::vector<qint64> at;
    auto tick = clock.periodic(250ms, [&] { at.push_back(clock.nowMicros() / 1000); });
    clock.advance(1000ms);
    // The callback reads its own due time, not the 1000 ms where the advance ends.
    EXPECT_EQ(at, (std::vector<qint64>{250, 500, 750, 1000}));
    tick.reset();
    clock.advance(1000ms);
    EXPECT_EQ(at.size(), 4u);
}

TEST(ManualClockTest, TimerStartedFromACallbackFallsDueInTheSameAdvance)
{
    ManualClock clock;
    int fired = 0;
    std::unique_ptr<TimerHandle> second;
    auto first = clock.singleShot(100ms, [&] { second = clock.singleShot(100ms, [&] { ++fired; }); });
    clock.advance(250ms);
    EXPECT_EQ(fired, 1);
}
