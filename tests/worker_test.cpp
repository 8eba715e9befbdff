// The click worker: when each step goes out, when the run stops injecting,
// and how it leaves the left button when the run ends.
//
// With the defaults (WaitDown 10, WaitUp 40) and a run started at time 0, just
// as the worker began its idle sleep, the worker notices the run at the next
// tick of the ordinary timer, at 15 ms, and then injects releases at 15, 65,
// 115, ... and presses at 55, 105, 155, ...: within the run it sleeps under a
// 1 ms timer request.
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
    uint32_t StartTime() const override { return startTime_; }
    // A fresh desktop and engine for the next case of a table.
    void Restart(uint32_t startTime = kStartTime) {
        startTime_ = startTime;
        FreshDesk();
        Arm();
    }

private:
    uint32_t startTime_ = kStartTime;
};

using Times = std::vector<uint32_t>;

enum class Gesture {
    kHeld,  // left press, right press, both kept down
    // The same, with the left still held from a press that the run before used.
    kHeldOnAUsedPress,
    kLatched,  // left press, right press, left release
};

// What happens at a time during the run: a setting stored, or the hand's
// right button.
enum class Act { kWaitDown, kWaitUp, kLimit, kRightRelease, kRightPress };

struct Change {
    uint32_t atMs;
    Act act;
    int32_t value;  // the setting's
};

struct TimingCase {
    const char* name;
    bool nearTheWrap;  // the clock wraps 30 ms into the run
    int32_t waitDownMs;
    int32_t waitUpMs;
    int32_t limit;
    Gesture gesture;
    std::vector<Change> changes;
    uint32_t untilMs;
    const char* injected;
    Times injectedAt;   // from the start of the run
    const char* atEnd;  // what the worker injects once the hand ends the run
};

// Each run starts at 0, just as the worker began its idle sleep; it stays
// open, whatever its limit, until the hand ends it after untilMs: a held run
// by the right release, a latched one by a right click. The end of a run the
// worker no longer steps is noticed at its next tick.
// clang-format off
const TimingCase kTimingCases[] = {
    {"the first step at once, then each waits its interval",
     false, 10, 40, 0, Gesture::kHeld, {}, 210,
     "UDUDUDUD", {15, 55, 65, 105, 115, 155, 165, 205}, ""},
    {"the same across the wrap of the clock",
     true, 10, 40, 0, Gesture::kHeld, {}, 210,
     "UDUDUDUD", {15, 55, 65, 105, 115, 155, 165, 205}, ""},
    {"WaitDown 0: the release in the same millisecond as the press",
     false, 0, 40, 0, Gesture::kHeld, {}, 144,
     "UDUDUDU", {15, 55, 55, 95, 95, 135, 135}, "D"},
    // WaitUp 0 is stored from outside the window's range.
    {"WaitDown and WaitUp 0: a sleep still separates a release from the next press",
     false, 0, 0, 0, Gesture::kHeld, {}, 18,
     "UDUDUDU", {15, 16, 16, 17, 17, 18, 18}, "D"},
    {"limit 1, taken by the starting press",
     false, 10, 40, 1, Gesture::kHeld, {}, 500,
     "", {}, ""},
    {"limit 3, the starting press counted",
     false, 10, 40, 3, Gesture::kHeld, {}, 500,
     "UDUD", {15, 55, 65, 105}, ""},
    {"limit 3 on a used press",
     false, 10, 40, 3, Gesture::kHeldOnAUsedPress, {}, 500,
     "UDUDUD", {15, 55, 65, 105, 115, 155}, ""},
    {"limit 2 on a used press",
     false, 10, 40, 2, Gesture::kHeldOnAUsedPress, {}, 500,
     "UDUD", {15, 55, 65, 105}, ""},
    {"a negative limit: nothing",
     false, 10, 40, -5, Gesture::kHeld, {}, 500,
     "", {}, ""},
    {"limit 3 in a latched run: the button let up at its end",
     false, 10, 40, 3, Gesture::kLatched, {}, 300,
     "UDUD", {15, 55, 65, 105}, "U"},
    // At 95 the count is 3: the starting press and two injected ones. The
    // next run, on the left still held and noticed at the tick at 312, has a
    // limit of 2 that is lifted before it is reached: no limit.
    {"limit changed during a run: at the next step",
     false, 10, 40, 0, Gesture::kHeld,
     {{95, Act::kLimit, 3}, {295, Act::kRightRelease, 0}, {297, Act::kLimit, 2}, {297, Act::kRightPress, 0},
      {342, Act::kLimit, 0}}, 642,
     "UDUDUDUDUDUDUDUDU", {15, 55, 65, 105, 312, 352, 362, 402, 412, 452, 462, 502, 512, 552, 562, 602, 612}, "D"},
    // The press is due at 165 after the first change, the release after it
    // at 175.
    {"intervals changed during a run: for the pending step",
     false, 10, 40, 0, Gesture::kHeld,
     {{74, Act::kWaitUp, 100}, {174, Act::kWaitDown, 3}, {174, Act::kWaitUp, 5}}, 194,
     "UDUDUDUDU", {15, 55, 65, 165, 175, 180, 183, 188, 191}, "D"},
    // The new run is noticed at 62, the next tick, and waits out the rest of
    // WaitDown after the press at 55.
    {"a new run soon after the last press",
     false, 10, 40, 0, Gesture::kHeld, {{59, Act::kRightRelease, 0}, {60, Act::kRightPress, 0}}, 80,
     "UDU", {15, 55, 65}, "D"},
};
// clang-format on

TEST_F(Worker, EachStepGoesOutAtItsTimeAndNoneAfterTheLimit) {
    for (const TimingCase& c : kTimingCases) {
        Restart(c.nearTheWrap ? 0xFFFFFFFFU - 30 : kStartTime);
        Settings::WaitDown.store(c.waitDownMs);
        Settings::WaitUp.store(c.waitUpMs);
        Settings::LimitCount.store(c.limit);
        PressLeft();
        if (c.gesture == Gesture::kHeldOnAUsedPress) RapidFireState::pressCounted.store(false);
        PressRight();
        if (c.gesture == Gesture::kLatched) ReleaseLeft();
        uint32_t now = 0;
        for (const Change& change : c.changes) {
            Advance(change.atMs - now);
            now = change.atMs;
            switch (change.act) {
                case Act::kWaitDown: Settings::WaitDown.store(change.value); break;
                case Act::kWaitUp: Settings::WaitUp.store(change.value); break;
                case Act::kLimit: Settings::LimitCount.store(change.value); break;
                case Act::kRightRelease: ReleaseRight(); break;
                case Act::kRightPress: PressRight(); break;
            }
        }
        Advance(c.untilMs - now);
        EXPECT_EQ(Injected(), c.injected) << c.name;
        EXPECT_EQ(InjectedAt(), c.injectedAt) << c.name;
        // The system's button is the one the worker injected last.
        const std::string injected = Injected();
        EXPECT_EQ(simdesk::SystemLeftDown(), injected.empty() ? simdesk::PhysicalLeftDown() : injected.back() == 'D')
            << c.name;

        const size_t before = simdesk::Injections().size();
        if (c.gesture == Gesture::kLatched) {
            EXPECT_TRUE(PressRight()) << c.name;
        }
        EXPECT_TRUE(ReleaseRight()) << c.name;  // held back: the run was still open
        Advance(16);
        EXPECT_EQ(Injected(before), c.atEnd) << c.name;
        EXPECT_EQ(simdesk::SystemLeftDown(), simdesk::PhysicalLeftDown()) << c.name;
        EXPECT_EQ(simdesk::PeriodDepth(), 0) << c.name;
    }
}

TEST_F(Worker, InjectedEventsLandWherePointerIsWithoutMovingIt) {
    simdesk::SetCursor(640, 480);
    StartRun();
    Advance(16);
    simdesk::faults().failCursor = true;
    Advance(40);
    const auto& injections = simdesk::Injections();
    ASSERT_EQ(injections.size(), 2U);
    EXPECT_EQ(injections[0].dx, 640U);
    EXPECT_EQ(injections[0].dy, 480U);
    EXPECT_EQ(injections[1].dx, 0U);  // a failed GetCursorPos leaves (0, 0)
    EXPECT_EQ(injections[1].dy, 0U);
    // Each carries the worker's mark, and a serial of its own.
    for (const auto& injection : injections) {
        EXPECT_EQ(injection.data, 0U);
        EXPECT_EQ(injection.extraInfo & 0xFFFF0000, 0x56540000U);
    }
    EXPECT_NE(injections[0].extraInfo, injections[1].extraInfo);
}

struct EndCase {
    const char* name;
    bool latched;
    uint32_t endAtMs;  // 60: the last step was a press; 70: a release
    bool byDisarm;
    const char* resync;  // what the worker injects after the end
};

// The re-synchronisation: whatever ends the run, the system's left button
// ends up as the user's hand holds it, with at most one event.
TEST_F(Worker, EveryWayARunEndsLeavesTheLeftButtonAsThePhysicalOne) {
    const EndCase cases[] = {
        {"held, right release after a press", false, 60, false, ""},
        {"held, right release after a release", false, 70, false, "D"},
        {"latched, right click after a press", true, 60, false, "U"},
        {"latched, right click after a release", true, 70, false, ""},
        {"held, disarm after a press", false, 60, true, ""},
        {"held, disarm after a release", false, 70, true, "D"},
        {"latched, disarm after a press", true, 60, true, "U"},
        {"latched, disarm after a release", true, 70, true, ""},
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
    Advance(100);  // the limit is reached at 55; the run stays open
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
    EXPECT_EQ(calls[1].time - kStartTime, 55U);
}

TEST_F(Worker, RearmingDuringARunServesItAtOnce) {
    StartRun();
    ReleaseLeft();
    Advance(45);
    Disarm();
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
    EXPECT_FALSE(Move());  // the run is over
    EXPECT_FALSE(simdesk::SystemLeftDown());
}

// Between two idle polls the worker sees only what the flags say when it
// wakes; it must still tell a run it missed from the middle of a plain click.
TEST_F(Worker, ARunBegunAndEndedBetweenTwoPollsLeavesTheButtonReleased) {
    // The worker sleeps until the tick at 15; the whole latched run and its
    // end come before it.
    PressLeft();
    PressRight();
    ReleaseLeft();   // held back: the system's button stays down
    ReleaseRight();  // the tail of the starting click
    PressRight();
    ReleaseRight();  // ends the run
    EXPECT_TRUE(simdesk::SystemLeftDown());
    Advance(16);
    EXPECT_EQ(Injected(), "U");
    EXPECT_FALSE(simdesk::SystemLeftDown());
    Advance(200);
    EXPECT_EQ(Injected(), "U");
    EXPECT_EQ(simdesk::PeriodDepth(), 0);
}

TEST_F(Worker, APollInTheMiddleOfAPlainPressInjectsNothing) {
    // The gesture rules have stored leftHeld for a press and not yet the
    // button the system will see.
    RapidFireState::leftHeld.store(true);
    Advance(16);
    PressLeft();  // the rules complete the press, and it reaches the windows
    Advance(50);
    ReleaseLeft();
    Advance(50);
    EXPECT_EQ(Injected(), "");
    EXPECT_EQ(SeenLeft(), "du");
}

struct LateHandCase {
    const char* name;
    uint32_t firstStallMs;   // begins as the run ends; the hand lets the left go meanwhile
    uint32_t secondStallMs;  // begins as the first ends; the hand presses again meanwhile (0: it does not)
    int timeoutsToRemoval;   // the system removes the hook at this timeout
    const char* injected;    // by the worker from the end of the run on
};

// The end of a run is decided on the hand's button as the hook last saw it,
// and a change of the hand's that waits for a busy UI thread reaches the
// windows before the worker's re-synchronising event: the hook, which sees
// both in their order, holds that event back. Past the hook timeout the
// hand's change passes unexamined; a hook the system dropped then sees
// neither, and the button goes up; a hook that lives on sees the worker's
// event late, gives up what it knew of the hand and holds the event back.
TEST_F(Worker, HandChangesQueuedBehindABusyUiThreadWinOverTheReSynchronisation) {
    const LateHandCase cases[] = {
        {"one stall within the hook timeout", 200, 0, 11, "D"},
        {"then a press during a second stall", 200, 100, 11, "D"},
        {"then a press during a second stall past the hook timeout", 200, 400, 11, "D"},
        {"then a press during a second stall past the hook timeout, which removes it", 200, 400, 1, "D"},
        {"one stall past the hook timeout", 400, 0, 11, "D"},
        {"one stall past the hook timeout, which removes it", 400, 0, 1, "DU"},
    };
    for (const LateHandCase& c : cases) {
        Restart();
        simdesk::SetTimeoutsToRemoval(c.timeoutsToRemoval);
        StartRun();
        Advance(70);  // just after a release step: the end of the run presses the button again
        const size_t before = simdesk::Injections().size();
        ReleaseRight();
        simdesk::StallUi(c.firstStallMs);
        EXPECT_FALSE(ReleaseLeft()) << c.name;  // waits for the UI thread, ahead of the worker's press
        Advance(c.firstStallMs);
        if (c.secondStallMs != 0) {
            simdesk::StallUi(c.secondStallMs);
            PressLeft();
            Advance(c.secondStallMs);
        }
        for (int check = 0; check < 12; ++check) {  // the window's timer, the hand moving now and then
            if (check % 4 == 0) Move();
            Advance(250);
            CheckMouseHook();
        }
        EXPECT_EQ(simdesk::SystemLeftDown(), simdesk::PhysicalLeftDown()) << c.name;
        EXPECT_EQ(Injected(before), c.injected) << c.name;
        // The last left event the windows saw is the hand's own, or a release.
        const std::string seen = SeenLeft();
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_NE(seen.back(), 'D') << c.name << ": " << seen;
    }
}

struct FollowingRunCase {
    const char* name;
    uint32_t endAtMs;  // when the first run ends and the next begins, in the same millisecond
    const char* secondRun;
};

// A run that begins before the worker has seen the one before it end is a
// new run: its presses count from its own start.
TEST_F(Worker, ARunBegunAsTheOneBeforeEndsIsServedAsANewRun) {
    const FollowingRunCase cases[] = {
        // Limit 3, reached at 105: the worker waits in the end of that run.
        {"while the worker waits at the limit", 200, "UDUDUD"},
        // After the first release: the worker is between two steps.
        {"while the worker steps", 20, "DUDUD"},
    };
    for (const FollowingRunCase& c : cases) {
        Restart();
        Settings::LimitCount.store(3);
        StartRun();
        Advance(c.endAtMs);
        const size_t before = simdesk::Injections().size();
        ReleaseRight();  // ends the run with the left held
        PressRight();    // and starts the next, which counts from zero
        Advance(500);
        EXPECT_EQ(Injected(before), c.secondRun) << c.name;
    }
}

}  // namespace
