// The click worker: when each step goes out, when the run stops injecting,
// and how it leaves the left button when the run ends.
//
// With the defaults (WaitDown 10, WaitUp 40) and a run started at time 0 the
// worker notices the run at its next poll, 1 ms later, and then injects
// releases at 1, 51, 101, ... and presses at 41, 91, 141, ...
#include <cstdint>
#include <vector>

#include "desk_fixture.h"

namespace {

class Worker : public DeskTest {
protected:
    void SetUp() override {
        DeskTest::SetUp();
        Arm();
    }
    // A fresh desktop and engine for the next case of a table.
    void Restart() {
        ShutdownEngine();
        simdesk::Reset(StartTime());
        ResetEngineState();
        Arm();
    }
};

using Times = std::vector<uint32_t>;

TEST_F(Worker, FirstStepGoesOutAtOnceThenEachWaitsItsInterval) {
    StartRun();
    Advance(200);
    EXPECT_EQ(Injected(), "UDUDUDUD");
    EXPECT_EQ(InjectedAt(), (Times{1, 41, 51, 91, 101, 141, 151, 191}));
}

TEST_F(Worker, WaitDownZeroReleasesInTheSameMillisecondAsThePress) {
    Settings::WaitDown.store(0);
    StartRun();
    Advance(130);
    EXPECT_EQ(InjectedAt(), (Times{1, 41, 41, 81, 81, 121, 121}));
}

TEST_F(Worker, ASleepAlwaysSeparatesAReleaseFromTheNextPress) {
    Settings::WaitDown.store(0);
    Settings::WaitUp.store(0);  // stored from outside the window's range
    StartRun();
    Advance(4);
    EXPECT_EQ(InjectedAt(), (Times{1, 2, 2, 3, 3, 4, 4}));
}

TEST_F(Worker, InjectedEventsLandWherePointerIsWithoutMovingIt) {
    simdesk::SetCursor(640, 480);
    StartRun();
    Advance(2);
    simdesk::faults().failCursor = true;
    Advance(40);
    const auto& injections = simdesk::Injections();
    ASSERT_EQ(injections.size(), 2U);
    EXPECT_EQ(injections[0].dx, 640U);
    EXPECT_EQ(injections[0].dy, 480U);
    EXPECT_EQ(injections[1].dx, 0U);  // a failed GetCursorPos leaves (0, 0)
    EXPECT_EQ(injections[1].dy, 0U);
    for (const auto& injection : injections) {
        EXPECT_EQ(injection.data, 0U);
        EXPECT_EQ(injection.extraInfo, 0U);
    }
}

struct LimitCase {
    int32_t limit;
    bool firstPressCounted;
    const char* injected;
};

TEST_F(Worker, PressLimitStopsInjectingAfterThatManyPresses) {
    const LimitCase cases[] = {
        {1, true, ""}, {3, true, "UDUD"}, {3, false, "UDUDUD"}, {2, false, "UDUD"}, {-5, true, ""},
    };
    for (const LimitCase& c : cases) {
        Restart();
        Settings::LimitCount.store(c.limit);
        PressLeft();
        // As if the left were still held from a press that the run before used.
        if (!c.firstPressCounted) RapidFireState::pressCounted.store(false);
        PressRight();
        Advance(500);
        EXPECT_EQ(Injected(), c.injected) << "limit " << c.limit << (c.firstPressCounted ? " counted" : "");
        // The run stays open, still holding back the buttons, until the user ends it.
        EXPECT_TRUE(RapidFireState::firing.load());
        EXPECT_TRUE(PressRight());
        EXPECT_TRUE(ReleaseRight());
        Advance(2);
        EXPECT_EQ(simdesk::SystemLeftDown(), simdesk::PhysicalLeftDown()) << "limit " << c.limit;
        EXPECT_EQ(simdesk::PeriodDepth(), 0);
    }
}

TEST_F(Worker, LimitedLatchedRunReleasesTheButtonWhenItEnds) {
    Settings::LimitCount.store(3);
    StartRun();
    ReleaseLeft();
    Advance(300);
    EXPECT_EQ(Injected(), "UDUD");
    EXPECT_TRUE(simdesk::SystemLeftDown());
    PressRight();
    ReleaseRight();
    Advance(2);
    EXPECT_EQ(Injected(), "UDUDU");
    EXPECT_FALSE(simdesk::SystemLeftDown());
}

TEST_F(Worker, LimitChangedDuringARunTakesEffectAtTheNextStep) {
    StartRun();
    Advance(95);  // count 3: the physical press and two injected ones
    Settings::LimitCount.store(3);
    Advance(200);
    EXPECT_EQ(Injected(), "UDUD");

    ReleaseRight();
    Advance(2);
    const size_t before = simdesk::Injections().size();
    Settings::LimitCount.store(2);
    PressRight();
    Advance(45);
    Settings::LimitCount.store(0);  // lifted before it was reached: no limit
    Advance(300);
    EXPECT_GT(Injected(before).size(), 6U);
}

TEST_F(Worker, IntervalsChangedDuringARunApplyToThePendingStep) {
    StartRun();
    Advance(60);  // U1 D41 U51
    Settings::WaitUp.store(100);
    Advance(100);  // the press is now due at 151, and the release after it at 161
    Settings::WaitDown.store(3);
    Settings::WaitUp.store(5);
    Advance(20);
    EXPECT_EQ(InjectedAt(), (Times{1, 41, 51, 151, 161, 166, 169, 174, 177}));
}

TEST_F(Worker, NewRunSoonAfterTheLastPressWaitsOutTheRestOfWaitDown) {
    StartRun();
    Advance(45);  // U1 D41
    ReleaseRight();
    Advance(1);
    PressRight();
    Advance(20);
    EXPECT_EQ(InjectedAt(), (Times{1, 41, 51}));
}

struct EndCase {
    const char* name;
    bool latched;
    uint32_t endAtMs;  // 45: the last step was a press; 60: a release
    bool byDisarm;
    const char* resync;  // what the worker injects after the end
};

// The re-synchronisation: whatever ends the run, the system's left button
// ends up as the user's hand holds it, with at most one event.
TEST_F(Worker, EveryWayARunEndsLeavesTheLeftButtonAsThePhysicalOne) {
    const EndCase cases[] = {
        {"held, right release after a press", false, 45, false, ""},
        {"held, right release after a release", false, 60, false, "D"},
        {"latched, right click after a press", true, 45, false, "U"},
        {"latched, right click after a release", true, 60, false, ""},
        {"held, disarm after a press", false, 45, true, ""},
        {"held, disarm after a release", false, 60, true, "D"},
        {"latched, disarm after a press", true, 45, true, "U"},
        {"latched, disarm after a release", true, 60, true, ""},
    };
    for (const EndCase& c : cases) {
        Restart();
        StartRun();
        if (c.latched) ReleaseLeft();
        Advance(c.endAtMs);
        const size_t before = simdesk::Injections().size();
        if (c.byDisarm) {
            Disarm();
            EXPECT_EQ(simdesk::LiveThreads(), 0) << c.name;
            EXPECT_TRUE(RapidFireState::firing.load()) << c.name;  // the run outlives disarming
        } else {
            if (c.latched) PressRight();
            ReleaseRight();
            Advance(200);
            Disarm();
        }
        EXPECT_EQ(Injected(before), c.resync) << c.name;
        EXPECT_EQ(simdesk::SystemLeftDown(), simdesk::PhysicalLeftDown()) << c.name;
        EXPECT_EQ(simdesk::PeriodDepth(), 0) << c.name;
    }
}

TEST_F(Worker, EachRunAsksForOneMillisecondTimerAndGivesItBack) {
    Settings::LimitCount.store(2);
    StartRun();
    Advance(100);  // the limit is reached at 41; the run stays open
    ReleaseRight();
    Advance(10);
    Settings::LimitCount.store(0);
    PressRight();
    Advance(30);
    Disarm();  // mid-run
    const auto& calls = simdesk::PeriodCalls();
    ASSERT_EQ(calls.size(), 4U);
    const bool begins[] = {true, false, true, false};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].begin, begins[i]) << i;
        EXPECT_EQ(calls[i].period, 1U) << i;
    }
    // Given back when the step loop stops at the limit, not when the run ends.
    EXPECT_EQ(calls[1].time - kStartTime, 41U);
}

TEST_F(Worker, RearmingDuringARunServesItAtOnce) {
    StartRun();
    ReleaseLeft();
    Advance(45);
    Disarm();
    EXPECT_TRUE(RapidFireState::latched.load());
    Advance(1000);
    EXPECT_FALSE(Move());  // no hook while disarmed: nothing is held back
    const size_t before = simdesk::Injections().size();
    Arm();
    // The new worker's clock starts at 0, so its first step is due at once.
    ASSERT_EQ(simdesk::Injections().size(), before + 1);
    EXPECT_EQ(simdesk::Injections()[before].time, simdesk::Now());
    EXPECT_TRUE(Move());  // latched again from the moment the hook is back
    PressRight();
    ReleaseRight();
    Advance(2);
    EXPECT_FALSE(RapidFireState::firing.load());
    EXPECT_FALSE(simdesk::SystemLeftDown());
}

class WorkerAcrossTheClockWrap : public Worker {
protected:
    uint32_t StartTime() const override { return 0xFFFFFFFFU - 30; }
};

TEST_F(WorkerAcrossTheClockWrap, KeepsItsIntervalsWhenTheClockWraps) {
    StartRun();
    Advance(200);
    EXPECT_EQ(InjectedAt(), (Times{1, 41, 51, 91, 101, 141, 151, 191}));
}

}  // namespace
