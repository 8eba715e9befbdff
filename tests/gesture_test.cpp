// The gesture rules on their own, rule by rule of the table in
// engine/gesture.cpp, and the gestures a user makes, through the hook with the
// worker running.
#include <algorithm>

#include "desk_fixture.h"

namespace {

// The six gesture flags, in the order of kGestureFlags.
struct Flags {
    bool value[6];
    bool operator==(const Flags& other) const { return std::equal(value, value + 6, other.value); }
};

std::ostream& operator<<(std::ostream& out, const Flags& f) {
    for (size_t i = 0; i < 6; ++i) out << (i == 0 ? "{" : ", ") << kGestureFlagNames[i] << " " << f.value[i];
    return out << "}";
}

void Store(const Flags& f) {
    for (size_t i = 0; i < 6; ++i) kGestureFlags[i]->store(f.value[i]);
}

Flags Load() {
    Flags f = {};
    for (size_t i = 0; i < 6; ++i) f.value[i] = kGestureFlags[i]->load();
    return f;
}

struct RuleCase {
    const char* rule;
    UINT message;
    Flags before;
    Flags after;
    bool heldBack;
};

// Columns: firing, leftHeld, buttonDown, pressCounted, stopArmed, latched.
// buttonDown and pressCounted start at values the rule must not touch unless
// it writes them.
const RuleCase kRules[] = {
    {"stay", WM_RBUTTONDOWN, {1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0}, true},
    {"arm-stop", WM_RBUTTONDOWN, {1, 0, 1, 0, 0, 1}, {1, 0, 1, 0, 1, 1}, true},
    {"start", WM_RBUTTONDOWN, {0, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0}, true},
    {"no-start", WM_RBUTTONDOWN, {0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}, false},
    {"end-held", WM_RBUTTONUP, {1, 1, 0, 1, 1, 0}, {0, 1, 0, 1, 0, 0}, true},
    {"end-held", WM_RBUTTONUP, {1, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, true},
    {"end-armed", WM_RBUTTONUP, {1, 0, 1, 0, 1, 1}, {0, 0, 1, 0, 0, 0}, true},
    {"tail", WM_RBUTTONUP, {1, 0, 1, 0, 0, 1}, {1, 0, 1, 0, 0, 1}, true},
    {"pass-right", WM_RBUTTONUP, {0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, false},
    {"unlatch", WM_LBUTTONDOWN, {1, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 1, 0}, true},
    {"count", WM_LBUTTONDOWN, {0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0}, false},
    {"latch", WM_LBUTTONUP, {1, 1, 1, 0, 1, 0}, {1, 0, 1, 0, 0, 1}, true},
    {"follow", WM_LBUTTONUP, {0, 1, 1, 1, 0, 0}, {0, 0, 0, 1, 0, 0}, false},
    {"other", WM_MOUSEMOVE, {0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}, false},
    {"other", WM_MOUSEMOVE, {1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, false},
    {"other", WM_MOUSEMOVE, {1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, true},
    {"other", WM_MOUSEWHEEL, {1, 0, 0, 0, 1, 1}, {1, 0, 0, 0, 1, 1}, true},
    {"other", WM_MBUTTONDOWN, {1, 0, 1, 0, 0, 1}, {1, 0, 1, 0, 0, 1}, true},
    {"other", WM_XBUTTONUP, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, false},
    // Compared whole: a right press in the high word is no right press.
    {"other", 0x00010204, {0, 1, 1, 1, 0, 0}, {0, 1, 1, 1, 0, 0}, false},
};

TEST(GestureRules, EveryRuleWritesItsFlagsAndGivesItsVerdict) {
    for (const RuleCase& rule : kRules) {
        Store(rule.before);
        const bool heldBack = ClassifyMouseEvent(rule.message);
        EXPECT_EQ(heldBack, rule.heldBack) << rule.rule << " from " << rule.before;
        EXPECT_EQ(Load(), rule.after) << rule.rule << " from " << rule.before;
    }
}

TEST(GestureRules, OutsideARunNothingIsHeldBackAndLatchedImpliesFiring) {
    // Every sequence of button events from the idle state, up to four long.
    const UINT messages[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE};
    for (int code = 0; code < 5 * 5 * 5 * 5; ++code) {
        Store({0, 0, 0, 0, 0, 0});
        int rest = code;
        for (int i = 0; i < 4; ++i, rest /= 5) {
            const bool wasFiring = RapidFireState::firing.load();
            const bool heldBack = ClassifyMouseEvent(messages[rest % 5]);
            const bool firing = RapidFireState::firing.load();
            EXPECT_FALSE(heldBack && !wasFiring && !firing) << "sequence " << code;
            EXPECT_TRUE(!RapidFireState::latched.load() || firing) << "sequence " << code;
            EXPECT_TRUE(!RapidFireState::stopArmed.load() || firing) << "sequence " << code;
        }
    }
}

// ---- gestures through the hook, with the worker serving the runs ----

class Gestures : public DeskTest {
protected:
    void SetUp() override {
        DeskTest::SetUp();
        Arm();
    }
    static bool SawRightButton() {
        for (const auto& event : simdesk::SeenByWindows())
            if (event.message == WM_RBUTTONDOWN || event.message == WM_RBUTTONUP) return true;
        return false;
    }
};

TEST_F(Gestures, LeftThenRightStartsARunThatHidesTheRightPress) {
    EXPECT_FALSE(PressLeft());
    EXPECT_TRUE(RapidFireState::pressCounted.load());
    EXPECT_TRUE(RapidFireState::buttonDown.load());
    EXPECT_TRUE(PressRight());
    EXPECT_TRUE(RapidFireState::firing.load());
    ASSERT_EQ(simdesk::SeenByWindows().size(), 1U);
    EXPECT_EQ(simdesk::SeenByWindows()[0].message, WM_LBUTTONDOWN);
    Advance(70);  // noticed at the next tick, 15 ms on: a release then, a press at 55, a release at 65
    EXPECT_EQ(Injected(), "UDU");
    // The windows saw the hand's press, then the worker's clicks, passed on by the hook.
    const auto& seen = simdesk::SeenByWindows();
    ASSERT_EQ(seen.size(), 4U);
    const UINT messages[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].message, messages[i]) << i;
        EXPECT_EQ(seen[i].injected, i > 0) << i;
    }
}

TEST_F(Gestures, RightThenLeftStartsNoRun) {
    EXPECT_FALSE(PressRight());
    EXPECT_FALSE(PressLeft());
    EXPECT_FALSE(ReleaseRight());
    EXPECT_FALSE(ReleaseLeft());
    Advance(100);
    EXPECT_FALSE(RapidFireState::firing.load());
    EXPECT_EQ(Injected(), "");
    EXPECT_EQ(simdesk::SeenByWindows().size(), 4U);
}

// The right clicked with the left held but pressed after it starts no run;
// the next right press does, the first run of the process as any other.
TEST_F(Gestures, RightPressedAgainAfterARightClickOverTheLeftStartsARun) {
    EXPECT_FALSE(PressRight());
    EXPECT_FALSE(PressLeft());
    EXPECT_FALSE(ReleaseRight());
    EXPECT_TRUE(PressRight());
    EXPECT_TRUE(RapidFireState::firing.load());
    EXPECT_TRUE(ReleaseRight());
    EXPECT_FALSE(ReleaseLeft());
}

TEST_F(Gestures, RightReleaseWithLeftHeldEndsTheRunWithTheButtonDown) {
    StartRun();
    Advance(20);  // the first release has gone out
    EXPECT_TRUE(ReleaseRight());
    Advance(2);
    EXPECT_EQ(Injected(), "UD");  // the re-synchronising press
    EXPECT_TRUE(simdesk::SystemLeftDown());
    EXPECT_FALSE(ReleaseLeft());
    EXPECT_FALSE(simdesk::SystemLeftDown());
    EXPECT_FALSE(SawRightButton());
    Advance(200);
    EXPECT_EQ(Injected(), "UD");
}

TEST_F(Gestures, LatchedRunHoldsBackMovesUntilARightClickEndsIt) {
    StartRun();
    Advance(5);
    EXPECT_TRUE(ReleaseLeft());
    EXPECT_TRUE(RapidFireState::latched.load());
    EXPECT_TRUE(ReleaseRight());  // the tail of the starting click changes nothing
    EXPECT_TRUE(RapidFireState::firing.load());
    EXPECT_TRUE(Move());
    EXPECT_TRUE(simdesk::Physical(WM_MOUSEWHEEL));
    EXPECT_TRUE(simdesk::Physical(WM_MBUTTONDOWN));
    EXPECT_TRUE(simdesk::Physical(WM_MBUTTONUP));
    EXPECT_TRUE(simdesk::Physical(WM_XBUTTONDOWN));
    Advance(200);
    const size_t clicks = Injected().size();
    EXPECT_GE(clicks, 8U);
    EXPECT_TRUE(PressRight());
    EXPECT_TRUE(RapidFireState::stopArmed.load());
    EXPECT_TRUE(ReleaseRight());
    EXPECT_FALSE(RapidFireState::firing.load());
    Advance(2);
    EXPECT_FALSE(simdesk::SystemLeftDown());
    EXPECT_FALSE(Move());
    EXPECT_FALSE(SawRightButton());
}

TEST_F(Gestures, LeftPressUnlatchesAndItsReleaseLatchesAgain) {
    StartRun();
    ReleaseLeft();
    ReleaseRight();
    PressRight();  // arms the stop
    EXPECT_TRUE(PressLeft());
    EXPECT_FALSE(RapidFireState::latched.load());
    EXPECT_FALSE(Move());  // moves pass while the run is held
    EXPECT_TRUE(ReleaseLeft());
    EXPECT_TRUE(RapidFireState::latched.load());
    EXPECT_FALSE(RapidFireState::stopArmed.load());  // the release cancelled the stop
    EXPECT_TRUE(ReleaseRight());
    EXPECT_TRUE(RapidFireState::firing.load());
    EXPECT_TRUE(Move());
}

TEST_F(Gestures, StopArmedThenLeftPressEndsTheRunWithTheLeftHeld) {
    StartRun();
    ReleaseLeft();
    ReleaseRight();
    Advance(60);  // release, press: the system's button is down
    PressRight();
    PressLeft();
    Advance(11);  // and released again by the next step
    ASSERT_FALSE(simdesk::SystemLeftDown());
    EXPECT_TRUE(ReleaseRight());
    EXPECT_FALSE(RapidFireState::firing.load());
    Advance(2);
    EXPECT_TRUE(simdesk::SystemLeftDown());
    EXPECT_EQ(Injected().back(), 'D');
}

TEST_F(Gestures, AfterUnlatchingARightPressChangesNothingAndItsReleaseEnds) {
    StartRun();
    ReleaseLeft();
    ReleaseRight();
    PressLeft();
    EXPECT_TRUE(PressRight());
    EXPECT_FALSE(RapidFireState::stopArmed.load());
    EXPECT_TRUE(RapidFireState::firing.load());
    EXPECT_TRUE(ReleaseRight());
    EXPECT_FALSE(RapidFireState::firing.load());
}

TEST_F(Gestures, TheStartingRightButtonEndsTheRunAfterALatchAndAnUnlatch) {
    StartRun();
    EXPECT_TRUE(ReleaseLeft());
    EXPECT_TRUE(RapidFireState::latched.load());
    EXPECT_TRUE(PressLeft());
    EXPECT_FALSE(RapidFireState::latched.load());
    EXPECT_TRUE(ReleaseRight());
    EXPECT_FALSE(RapidFireState::firing.load());
}

TEST_F(Gestures, RunStartedWithTheLeftStillHeldFromThePreviousRunCountsFromZero) {
    Settings::LimitCount.store(2);
    StartRun();
    Advance(20);     // served from the next tick on
    ReleaseLeft();   // latched
    PressLeft();     // unlatched: this press belongs to the run, the next run does not count it
    ReleaseRight();  // ends the run with the left held
    Advance(2);
    EXPECT_FALSE(RapidFireState::pressCounted.load());
    const size_t before = simdesk::Injections().size();
    EXPECT_TRUE(PressRight());
    EXPECT_TRUE(RapidFireState::firing.load());
    Advance(500);
    // Counting from zero, a limit of 2 lets two injected presses through.
    EXPECT_EQ(Injected(before), "UDUD");
}

}  // namespace
