// The hook watchdog: a hook that the system dropped is noticed from what the
// mouse left behind, and installed again; a live one never is.
#include "desk_fixture.h"

namespace {

class HookWatchdog : public DeskTest {
protected:
    void SetUp() override {
        DeskTest::SetUp();
        Arm();
    }

    // Time passes, with the window's timer calling the watchdog four times a
    // second, as the control window does while armed.
    static void Watch(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 250) {
            Advance(std::min<uint32_t>(250, ms - done));
            CheckMouseHook();
        }
    }

    static size_t Installs() { return simdesk::HookInstalls().size(); }
};

struct IdleDropCase {
    const char* name;
    void (*every10ms)(int tick);  // what the hand, and the game, do past the dropped hook
};

TEST_F(HookWatchdog, AHookDroppedWhileIdleIsBackOnceTheMouseMoves) {
    const IdleDropCase cases[] = {
        {"the hand moves the mouse now and then",
         [](int tick) {
             if (tick % 25 == 0) Move();
         }},
        // The pointer stands at the centre at every check.
        {"a game centres the pointer after each of the hand's moves",
         [](int) {
             Move();
             simdesk::SetCursor(640, 512);
         }},
        // At 150 % one pixel of the hand's is less than one of a program
        // that declares no DPI awareness: physical coordinates show it.
        {"one move of a pixel at 150 %",
         [](int tick) {
             if (tick != 0) return;
             simdesk::SetScale(150);
             Move();
         }},
        // Over before the next check: only where it left the pointer tells.
        {"a flick of the mouse of 100 ms each second",
         [](int tick) {
             if (tick % 100 >= 5 && tick % 100 < 15) Move();
         }},
    };
    for (const IdleDropCase& c : cases) {
        FreshDesk();
        Arm();
        Watch(1000);
        simdesk::DropHook();
        const uint32_t droppedAt = simdesk::Now();
        for (int tick = 0; !simdesk::HookInstalled() && tick < 500; ++tick) {
            c.every10ms(tick);
            Advance(10);
            if (tick % 25 == 24) CheckMouseHook();  // the window's timer
        }
        EXPECT_TRUE(simdesk::HookInstalled()) << c.name;
        EXPECT_LE(simdesk::Now() - droppedAt, 2500U) << c.name;
        EXPECT_EQ(Installs(), 2U) << c.name;
        Watch(5000 - std::min<uint32_t>(5000, simdesk::Now() - droppedAt));
        EXPECT_TRUE(GestureRuns()) << c.name;
    }
}

// The watchdog asks whether the window in front is out of reach by posting
// it a message: once for each window that comes to the front, not at each
// of its checks.
TEST_F(HookWatchdog, AsksEachWindowThatComesToTheFrontOnce) {
    Watch(10000);
    EXPECT_EQ(simdesk::MessagesPostedToTheFront(), 1);
    simdesk::SetElevatedForeground(true);
    Watch(3000);
    simdesk::SetElevatedForeground(false);
    Watch(3000);
    EXPECT_EQ(simdesk::MessagesPostedToTheFront(), 2);
    EXPECT_EQ(Installs(), 1U);
    EXPECT_TRUE(GestureRuns());
}

// The system refuses a message to a hung window with a full queue, as to an
// elevated one, but for that queue: the hand's input still reaches a live
// hook, and a dropped one is installed again.
TEST_F(HookWatchdog, AHungWindowInFrontIsNoWindowOutOfReach) {
    simdesk::SetFrontQueueFull(true);
    Watch(1000);
    simdesk::DropHook();
    for (int i = 0; i < 12; ++i) {
        Move();
        Watch(250);
    }
    EXPECT_EQ(Installs(), 2U);
    EXPECT_TRUE(GestureRuns());
}

TEST_F(HookWatchdog, APressTheHookMissedCountsWhenItComesBack) {
    Watch(1000);
    simdesk::DropHook();
    PressLeft();  // unseen: the system has the button down, the rules not
    Watch(2000);
    ASSERT_TRUE(simdesk::HookInstalled());
    const size_t before = simdesk::Injections().size();
    EXPECT_TRUE(PressRight());  // still holding the left: a run starts
    Advance(100);
    EXPECT_EQ(Injected(before), "UDU");
}

struct LostRunCase {
    const char* name;
    bool latched;
    bool byStall;           // the UI thread stalls past the hook timeout, several times over
    int timeoutsToRemoval;  // the system removes the hook at this timeout
};

// Whether the system removed the hook or the hook lived on and saw that the
// worker's events went past it unexamined (the hand's may have gone so too),
// the run ends with the button up; only a removed hook is installed again.
TEST_F(HookWatchdog, ARunWhoseHookIsGoneEndsWithTheButtonUp) {
    const LostRunCase cases[] = {
        {"held run, hook dropped", false, false, 11},
        {"latched run, hook dropped", true, false, 11},
        {"held run, UI stalled past the timeout, hook removed", false, true, 1},
        {"latched run, UI stalled past the timeout, hook removed", true, true, 1},
        {"held run, UI stalled past the timeout", false, true, 11},
        {"latched run, UI stalled past the timeout", true, true, 11},
    };
    for (const LostRunCase& c : cases) {
        FreshDesk();
        simdesk::SetTimeoutsToRemoval(c.timeoutsToRemoval);
        const bool removed = !c.byStall || c.timeoutsToRemoval == 1;
        // The button is down most of the time: it must be let up.
        Settings::WaitDown.store(100);
        Settings::WaitUp.store(1);
        Arm();
        StartRun();
        if (c.latched) {
            ReleaseLeft();
            ReleaseRight();
        }
        Watch(1000);
        // The run clicks on: its last step is at most WaitDown old.
        ASSERT_FALSE(simdesk::Injections().empty()) << c.name;
        ASSERT_LE(simdesk::Now() - simdesk::Injections().back().time, 100U) << c.name;
        const uint32_t lostAt = simdesk::Now();
        if (c.byStall) simdesk::StallUi(1200);
        else simdesk::DropHook();
        Watch(2000);
        EXPECT_EQ(simdesk::HookDrops(), removed ? 1 : 0) << c.name;
        // Nothing injected in the run after two seconds; the button is up
        // and the run is over.
        for (const simdesk::Injection& injection : simdesk::Injections()) {
            if (injection.periodDepth == 0) continue;
            EXPECT_LE(static_cast<int32_t>(injection.time - lostAt), 2000) << c.name;
        }
        EXPECT_FALSE(simdesk::SystemLeftDown()) << c.name;
        EXPECT_TRUE(simdesk::HookInstalled()) << c.name;
        EXPECT_EQ(Installs(), removed ? 2U : 1U) << c.name;
        // The run is over and the rules take the left as up, whatever the
        // hand holds: its events reach the windows, and a right click starts
        // nothing. Then the hand lets go of the old run: the release of the
        // right press that began it stays held back, as the press was, and
        // the windows see no release of a press they never had.
        if (!c.latched) {
            EXPECT_TRUE(ReleaseRight()) << c.name;
        }
        EXPECT_FALSE(Move()) << c.name;
        EXPECT_FALSE(PressRight()) << c.name;
        EXPECT_FALSE(ReleaseRight()) << c.name;
        if (!c.latched) {
            EXPECT_FALSE(ReleaseLeft()) << c.name;
        }
        EXPECT_TRUE(GestureRuns()) << c.name;
    }
}

struct SlowThenStalledCase {
    const char* name;
    uint32_t hookTimeoutMs;
    uint32_t slowMs;  // the UI thread answers the run's end this late, within the timeout
};

// The run's end reaches the hook late, the hand lets the left go just after,
// and the UI thread stalls past the hook timeout: the hand's release and the
// worker's re-synchronising press pass unexamined, and the system's button is
// down under a hand that is up. The watchdog, which may see the loss first,
// leaves it to the worker's own deadline, which lets the button up; only then
// is the hook installed again and the button taken as the system has it.
TEST_F(HookWatchdog, ALateRunEndThenAStallLeavesTheButtonAsTheHand) {
    const SlowThenStalledCase cases[] = {
        {"run end answered at once", 300, 0},
        {"run end answered 290 ms late", 300, 290},
        {"run end answered 900 ms late, 1 s timeout", 1000, 900},
    };
    for (const SlowThenStalledCase& c : cases) {
        // The hook removed at the stall's timeout, or living on past it.
        for (const int timeoutsToRemoval : {1, 11}) {
            FreshDesk();
            simdesk::SetHookTimeout(c.hookTimeoutMs);
            simdesk::SetTimeoutsToRemoval(timeoutsToRemoval);
            Settings::WaitUp.store(1000);  // no step between the run's end and its late answer
            Arm();
            StartRun();
            Advance(70);  // the release step at 15 is the run's last
            simdesk::StallUi(c.slowMs);
            ReleaseRight();  // ends the run with the left held: the worker presses again
            Advance(c.slowMs);
            simdesk::StallUi(c.hookTimeoutMs + 100);
            ReleaseLeft();                              // waits ahead of the worker's press, past the timeout
            for (int check = 0; check < 16; ++check) {  // the hand moves now and then
                Watch(250);
                if (check % 2 == 0) Move();
            }
            EXPECT_EQ(simdesk::HookDrops(), timeoutsToRemoval == 1 ? 1 : 0) << c.name;
            EXPECT_TRUE(simdesk::HookInstalled()) << c.name;
            EXPECT_FALSE(simdesk::SystemLeftDown()) << c.name << ", removal at " << timeoutsToRemoval;
            // The rules have the left up, as the hand: a right click starts no run.
            EXPECT_FALSE(PressRight()) << c.name << ", removal at " << timeoutsToRemoval;
            EXPECT_FALSE(ReleaseRight()) << c.name << ", removal at " << timeoutsToRemoval;
            Settings::WaitUp.store(Settings::kDefaultWaitUp);
            EXPECT_TRUE(GestureRuns()) << c.name << ", removal at " << timeoutsToRemoval;
        }
    }
}

struct FalseAlarmCase {
    const char* name;
    void (*every100ms)(int tick);
};

// What a live hook must never be mistaken for: a run that is silent for
// seconds, keys without the mouse, a game that moves the pointer itself, a UI
// thread that answers late but within the timeout.
TEST_F(HookWatchdog, ALiveHookIsNeverInstalledAgain) {
    const FalseAlarmCase cases[] = {
        {"a latched run at WaitUp 9999",
         [](int) {
         }},
        {"typing, the mouse left alone",
         [](int) {
             simdesk::Keyboard();
         }},
        {"a game moving the pointer",
         [](int tick) {
             simdesk::SetCursor(tick, 500);
         }},
        // Keys are no mouse input, and the mouse moved a moment ago: the
        // pointer where the game put it is no sign.
        {"typing as a game moves the pointer, the mouse moved now and then",
         [](int tick) {
             if (tick % 10 == 0) Move();
             simdesk::Keyboard();
             simdesk::SetCursor(tick, 500);
         }},
        // Each event waits up to 250 ms, within the hook timeout of 300 ms.
        {"a loaded machine",
         [](int tick) {
             if (tick % 5 == 0) simdesk::StallUi(250);
             Move();
         }},
        // The worker's click after a wait of ten seconds comes as the UI
        // thread, busy, checks: it is on its way, not missed.
        {"a click on its way to a busy UI thread",
         [](int tick) {
             if (tick % 100 == 99) simdesk::StallUi(250);
         }},
        // Where the system takes a button into its state as it begins to call
        // the hook, the hand's press shows while the UI thread, busy with the
        // window's timer, has not answered for it yet.
        {"a press on its way as the window's timer checks",
         [](int tick) {
             if (tick == 0) simdesk::SetAsyncStateBeforeHook(true);
             if (tick % 50 != 25) return;
             simdesk::StallUi(5);
             PressLeft();
             CheckMouseHook();
             Advance(10);
             ReleaseLeft();
         }},
    };
    for (const FalseAlarmCase& c : cases) {
        FreshDesk();
        Settings::WaitDown.store(300);  // a press that is still down when the busy thread checks
        Settings::WaitUp.store(9999);
        Arm();
        StartRun();
        ReleaseLeft();
        ReleaseRight();
        for (int tick = 0; tick < 300; ++tick) {
            c.every100ms(tick);
            Advance(100);
            CheckMouseHook();
        }
        Advance(300);  // whatever waits for the UI thread has reached the hook
        EXPECT_EQ(Installs(), 1U) << c.name;
        EXPECT_EQ(simdesk::HookDrops(), 0) << c.name;
        EXPECT_GE(simdesk::Injections().size(), 5U) << c.name;  // a click every ten seconds
        EXPECT_TRUE(Move()) << c.name;                          // still latched
        PressRight();
        ReleaseRight();
        Advance(20);
        EXPECT_FALSE(Move()) << c.name;  // the run is over
    }
}

}  // namespace
