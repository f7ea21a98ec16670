/*
 * Tests the clocks behind serial timing. VirtualClock moves only when waited on: it keeps separate
 * totals of blocked and yielded time and runs each scheduled action at its due time during the
 * wait that reaches it. pollUntil is checked on that clock against a MemoryLine whose far end
 * sends bytes from such actions, for when it returns, how often it tests its condition and how the
 * deadline is handled. Further tests cover how ScopedLinkClock and setInstance swap the global
 * instance and fall back to a SteadyClock, and that only a yielding SteadyClock wait runs the Qt
 * event loop.
 */
#include "TestApp.h"

#include "platform/serial/LinkClock.h"
#include "platform/serial/MemoryLine.h"

#include <gtest/gtest.h>

#include <QTimer>

using namespace serial;
using Wait = LinkClock::Wait;

namespace {

TEST(VirtualClock, EachWaitAdvancesByExactlyItsLength)
{
    VirtualClock clock(86'399'000);
    clock.waitBlocking(10);
    EXPECT_EQ(clock.now(), 86'399'010);
    clock.waitYielding(2000);
    EXPECT_EQ(clock.now(), 86'401'010);
    clock.wait(5, Wait::Blocking);
    clock.wait(0, Wait::Yielding);
    // The zero-length yielding wait adds nothing: 10 + 2000 + 5 ms.
    EXPECT_EQ(clock.now(), 86'401'015);
    // Time is counted by wait kind: blocked 10 + 5 = 15, yielded 2000 + 0.
    EXPECT_EQ(clock.blockedMs(), 15);
    EXPECT_EQ(clock.yieldedMs(), 2000);
}

TEST(VirtualClock, ScheduledActionsRunAtTheirTimesInOrder)
{
    VirtualClock clock;
    std::vector<std::pair<QString, qint64>> ran;
    auto note = [&](const char *name) { return [&ran, &clock, name] { ran.emplace_back(name, clock.now()); }; };

    clock.at(3000, note("c"));
    clock.at(1000, note("a"));
    // Actions due at the same time run in the order they were scheduled.
    clock.at(3000, note("d"));  // same time: after "c"
    clock.after(1500, [&] {
        ran.emplace_back("b", clock.now());
        // Due at 2000, inside the 5000 ms wait, so it runs in this same wait.
        clock.after(500, note("b+500"));  // scheduled from an action, inside the same wait
    });
    clock.at(9000, note("late"));

    clock.waitYielding(5000);
    EXPECT_EQ(clock.now(), 5000);
    const std::vector<std::pair<QString, qint64>> expected = {
        {"a", 1000}, {"b", 1500}, {"b+500", 2000}, {"c", 3000}, {"d", 3000}};
    EXPECT_EQ(ran, expected);
    // Only "late" at 9000 is left, beyond the wait's end at 5000.
    EXPECT_EQ(clock.pendingActions(), 1);

    clock.at(10, note("past"));  // already passed: runs at the next wait, at the current time
    clock.waitBlocking(1);
    ASSERT_EQ(ran.size(), 6u);
    EXPECT_EQ(ran.back(), (std::pair<QString, qint64>{"past", 5000}));
}

TEST(VirtualClock, ActionAtTheEndOfAWaitRunsInThatWait)
{
    VirtualClock clock;
    bool ran = false;
    clock.at(100, [&] { ran = true; });
    // The action is due exactly at 100, so the wait of 99 leaves it pending and the wait reaching
    // 100 runs it.
    clock.waitBlocking(99);
    EXPECT_FALSE(ran);
    clock.waitBlocking(1);
    EXPECT_TRUE(ran);
}

// A peer that answers after a delay, seen by a poll on the virtual clock.
class PollTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(line.open()); }
    bool byteWaiting() { return line.bytesWaiting() > 0; }

    VirtualClock clock;
    MemoryLine line;
};

TEST_F(PollTest, SeesBytesTheMomentTheyArrive)
{
    clock.at(3000, [&] { line.farEnd().send("\x06"); });
    // The poll ends the moment the byte arrives at 3000, and all of that time counts as yielded.
    EXPECT_TRUE(clock.pollUntil(4000, [&] { return byteWaiting(); }, Wait::Yielding));
    EXPECT_EQ(clock.now(), 3000);
    EXPECT_EQ(clock.yieldedMs(), 3000);
    EXPECT_EQ(clock.blockedMs(), 0);
}

TEST_F(PollTest, TimesOutExactlyAtTheDeadline)
{
    clock.at(4001, [&] { line.farEnd().send("\x06"); });
    // The action at 4001 lies past the deadline, so it never runs; the poll stops exactly at 4000.
    EXPECT_FALSE(clock.pollUntil(4000, [&] { return byteWaiting(); }, Wait::Blocking));
    EXPECT_EQ(clock.now(), 4000);
    EXPECT_EQ(clock.blockedMs(), 4000);
    EXPECT_EQ(clock.yieldedMs(), 0);
}

TEST_F(PollTest, BytesArrivingAtTheDeadlineStillCount)
{
    clock.at(4000, [&] { line.farEnd().send("\x06"); });
    // The deadline is inclusive: the action due at 4000 runs and its byte counts.
    EXPECT_TRUE(clock.pollUntil(4000, [&] { return byteWaiting(); }, Wait::Blocking));
    EXPECT_EQ(clock.now(), 4000);
}

TEST_F(PollTest, ReadyAtOnceDoesNotWaitAndPastDeadlineWaitsNot)
{
    line.farEnd().send("x");
    // A condition already true returns at once without moving the clock.
    EXPECT_TRUE(clock.pollUntil(1000, [&] { return byteWaiting(); }, Wait::Blocking));
    EXPECT_EQ(clock.now(), 0);
    line.discardInput();
    // A deadline already passed gives false at once.
    EXPECT_FALSE(clock.pollUntil(-5, [&] { return byteWaiting(); }, Wait::Blocking));
    EXPECT_EQ(clock.now(), 0);
}

TEST_F(PollTest, StepSetsHowOftenTheConditionIsTested)
{
    clock.at(3005, [&] { line.farEnd().send("\x06"); });
    // With a step of 10, the byte sent at 3005 is first seen at the step at 3010.
    EXPECT_TRUE(clock.pollUntil(10'000, [&] { return byteWaiting(); }, Wait::Yielding, 10));
    EXPECT_EQ(clock.now(), 3010);
    // The last step is cut short at the deadline.
    EXPECT_FALSE(clock.pollUntil(3015, [] { return false; }, Wait::Yielding, 10));
    EXPECT_EQ(clock.now(), 3015);
}

TEST_F(PollTest, OnTheVirtualClockQuietStepsAreNotTested)
{
    // Only an action changes anything here: a poll tests once at the start
    // and once after each action, at the step where the real clock would
    // have seen it, however long it waits.
    int tests = 0;
    auto counted = [&] { ++tests; return byteWaiting(); };
    clock.at(1500, [] {});
    clock.at(3005, [&] { clock.after(7, [&] { line.farEnd().send("\x06"); }); });
    // The four tests are at the start, after the action at 1500, at step 3010 after the action at
    // 3005, and at step 3020 after the send at 3012, which finds the byte.
    EXPECT_TRUE(clock.pollUntil(10'000, counted, Wait::Yielding, 10));
    EXPECT_EQ(clock.now(), 3020);
    EXPECT_EQ(clock.yieldedMs(), 3020);
    EXPECT_EQ(tests, 4);

    line.discardInput();
    tests = 0;
    EXPECT_FALSE(clock.pollUntil(8000, counted, Wait::Blocking));
    EXPECT_EQ(clock.now(), 8000);
    // 8000 - 3020 = 4980 ms blocked, tested once at 3020 and once at the deadline.
    EXPECT_EQ(clock.blockedMs(), 8000 - 3020);
    EXPECT_EQ(tests, 2);
}

TEST(LinkClockInstance, ScopedClockInstallsAndRestores)
{
    LinkClock *steady = &LinkClock::instance();
    // With no clock installed, the instance is a SteadyClock.
    EXPECT_NE(dynamic_cast<SteadyClock *>(steady), nullptr);
    VirtualClock outer(1), inner(2);
    {
        ScopedLinkClock a(outer);
        EXPECT_EQ(&LinkClock::instance(), &outer);
        {
            ScopedLinkClock b(inner);
            EXPECT_EQ(LinkClock::instance().now(), 2);
        }
        EXPECT_EQ(&LinkClock::instance(), &outer);
    }
    // Nested scopes restore in reverse order, back to the default clock.
    EXPECT_EQ(&LinkClock::instance(), steady);

    LinkClock::setInstance(&inner);
    EXPECT_EQ(&LinkClock::instance(), &inner);
    // Setting nullptr falls back to the same default, not to the last clock installed.
    LinkClock::setInstance(nullptr);
    EXPECT_EQ(&LinkClock::instance(), steady);
}

TEST(SteadyClock, OnlyYieldingWaitsRunTheEventLoop)
{
    testApp();
    SteadyClock clock;
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    // A blocking wait does not process the zero-delay timer.
    clock.waitBlocking(0);
    EXPECT_EQ(fired, 0);
    // A yielding wait runs pending events even when it lasts 0 ms.
    clock.waitYielding(0);
    EXPECT_EQ(fired, 1);

    QTimer::singleShot(0, [&] { ++fired; });
    const qint64 before = clock.now();
    clock.waitYielding(1);
    EXPECT_EQ(fired, 2);
    // On real time only monotonicity can be asserted, not an exact value.
    EXPECT_GE(clock.now(), before);  // monotonic
}

} // namespace
