// The hook's filter and its install and removal, and the switch that arms and
// disarms the engine.
#include <algorithm>

#include "desk_fixture.h"

namespace {

using HookProc = DeskTest;

// An event made just now, as the system hands it to the hook.
LRESULT CallHook(int nCode, UINT message, DWORD flags, ULONG_PTR extraInfo = 0) {
    MSLLHOOKSTRUCT event = {};
    event.flags = flags;
    event.time = GetTickCount();
    event.dwExtraInfo = extraInfo;
    return MouseHookProc(nCode, message, reinterpret_cast<LPARAM>(&event));
}

void StartLatchedRun() {
    RapidFireState::firing.store(true);
    RapidFireState::latched.store(true);
}

TEST_F(HookProc, EventsTheFilterTurnsAwayPassOnUntouched) {
    struct Case {
        const char* name;
        int nCode;
        DWORD flags;
        ULONG_PTR extraInfo;  // the event's own
    };
    const Case cases[] = {
        {"negative code", -1, 0, 0},
        {"injected", 0, LLMHF_INJECTED, 0},
        {"injected from a lower integrity level", 0, LLMHF_LOWER_IL_INJECTED, 0},
        {"an unknown flag", 0, 0x80, 0},
        {"extra information of its own", 0, 0, 0x1234},
        {"a pen's", 0, 0, 0xFF515701},
        {"another program's, with extra information", 0, LLMHF_INJECTED, 0x12345678},
    };
    const UINT messages[] = {WM_LBUTTONUP, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE};
    Arm();
    simdesk::SetNextHookResult(7);
    for (const Case& c : cases) {
        for (const UINT message : messages) {
            StartLatchedRun();
            RapidFireState::leftHeld.store(false);
            const int calls = simdesk::NextHookCallCount();
            EXPECT_EQ(CallHook(c.nCode, message, c.flags, c.extraInfo), 7) << c.name;
            ASSERT_EQ(simdesk::NextHookCallCount(), calls + 1) << c.name;
            const simdesk::NextHookCall next = simdesk::LastNextHookCall();
            EXPECT_EQ(next.hook, MouseHookHandle) << c.name;
            EXPECT_EQ(next.nCode, c.nCode) << c.name;
            EXPECT_EQ(next.wParam, message) << c.name;
            EXPECT_TRUE(RapidFireState::latched.load()) << c.name;
            EXPECT_FALSE(RapidFireState::leftHeld.load()) << c.name;
            EXPECT_FALSE(RapidFireState::stopArmed.load()) << c.name;
        }
    }
}

TEST_F(HookProc, HeldBackEventReturnsOneWithoutCallingTheNextHook) {
    Arm();
    StartLatchedRun();
    simdesk::SetNextHookResult(7);
    EXPECT_EQ(CallHook(0, WM_MOUSEMOVE, 0), 1);
    EXPECT_EQ(simdesk::NextHookCallCount(), 0);
    RapidFireState::latched.store(false);
    EXPECT_EQ(CallHook(0, WM_MOUSEMOVE, 0), 7);  // a passed event gets the chain's answer
}

TEST_F(HookProc, InstallsASystemWideLowLevelHookFromTheUiThread) {
    InstallMouseHook();
    ASSERT_EQ(simdesk::HookInstalls().size(), 1U);
    const simdesk::HookInstall& install = simdesk::HookInstalls()[0];
    EXPECT_EQ(install.idHook, WH_MOUSE_LL);
    EXPECT_EQ(install.proc, &MouseHookProc);
    EXPECT_EQ(install.module, nullptr);
    EXPECT_EQ(install.threadId, 0U);
    EXPECT_TRUE(install.fromTestThread);
    RemoveMouseHook();
    EXPECT_EQ(MouseHookHandle, nullptr);
    RemoveMouseHook();  // a second removal does nothing: the desktop notes no bad handle
    EXPECT_FALSE(simdesk::HookInstalled());
}

using EngineSwitch = DeskTest;

TEST_F(EngineSwitch, ArmThenDisarmJoinsTheWorkerAndChangesOnlyEnabled) {
    Arm();
    EXPECT_TRUE(RapidFireState::enabled.load());
    EXPECT_TRUE(simdesk::HookInstalled());
    EXPECT_EQ(simdesk::LiveThreads(), 1);  // enabled was set before the worker's first test
    EXPECT_NE(WorkerHandle, nullptr);
    Disarm();
    EXPECT_FALSE(RapidFireState::enabled.load());
    EXPECT_FALSE(simdesk::HookInstalled());
    EXPECT_EQ(simdesk::LiveThreads(), 0);
    EXPECT_EQ(simdesk::OpenThreadHandles(), 0);
    EXPECT_EQ(WorkerHandle, nullptr);
    for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(kGestureFlags[i]->load()) << kGestureFlagNames[i];
    EXPECT_TRUE(simdesk::Injections().empty());
    EXPECT_TRUE(simdesk::PeriodCalls().empty());
}

TEST_F(EngineSwitch, ShutdownRecordsTheArmedStateAndStopsEverything) {
    const struct {
        bool armed;
        int32_t loaded;
        int32_t saved;
    } cases[] = {{true, 0, 1}, {true, 7, 1}, {false, 7, 0}, {false, -1, 0}};
    for (const auto& c : cases) {
        Settings::EnabledStart.store(c.loaded);
        if (c.armed) Arm();
        ShutdownEngine();
        EXPECT_EQ(Settings::EnabledStart.load(), c.saved);
        EXPECT_FALSE(RapidFireState::enabled.load());
        EXPECT_FALSE(simdesk::HookInstalled());
        EXPECT_EQ(simdesk::LiveThreads(), 0);
        EXPECT_EQ(WorkerHandle, nullptr);
    }
}

struct StaleRunCase {
    const char* name;
    bool swapped;    // left-handed set-up: the hook's left button is the physical right one
    bool latched;    // the run had latched before the disarm
    bool leftAtArm;  // the hand's left button when the engine is armed again
    bool rightAtArm;
    bool resumes;  // the kept run still matches the button, and goes on
};

// The gesture flags outlive a disarm; what the hand did meanwhile decides
// whether the run they keep is still the hand's.
TEST_F(EngineSwitch, ArmingEndsAKeptRunWhoseLeftButtonChangedWhileDisarmed) {
    const StaleRunCase cases[] = {
        {"held run, both buttons let go", false, false, false, false, false},
        {"held run, left let go, right still held", false, false, false, true, false},
        {"held run, left let go, right still held, swapped buttons", true, false, false, true, false},
        {"held run, both still held", false, false, true, true, true},
        {"held run, both still held, swapped buttons", true, false, true, true, true},
        {"latched run, left pressed again", false, true, true, false, false},
        {"latched run, left still up", false, true, false, false, true},
    };
    for (const StaleRunCase& c : cases) {
        FreshDesk();
        simdesk::SwapButtons(c.swapped);
        Arm();
        StartRun();
        if (c.latched) {
            ReleaseLeft();
            ReleaseRight();
        }
        Advance(60);
        Disarm();
        // Unseen by any hook, the hand's changes reach the windows directly.
        if (simdesk::PhysicalLeftDown() != c.leftAtArm) c.leftAtArm ? PressLeft() : ReleaseLeft();
        if (!c.rightAtArm && !c.latched) ReleaseRight();
        const size_t before = simdesk::Injections().size();
        Arm();
        Advance(100);
        EXPECT_EQ(simdesk::Injections().size() > before, c.resumes) << c.name;  // the kept run clicks on
        EXPECT_EQ(RapidFireState::leftHeld.load(), c.leftAtArm) << c.name;
        // The user ends whatever is left the usual way, then lets go.
        if (c.rightAtArm) ReleaseRight();
        PressRight();
        ReleaseRight();
        Advance(20);
        EXPECT_EQ(simdesk::SystemLeftDown(), c.leftAtArm) << c.name;
        // Over: the left's release reaches the windows, and the worker is still.
        const size_t afterEnd = simdesk::Injections().size();
        if (c.leftAtArm) {
            EXPECT_FALSE(ReleaseLeft()) << c.name;
        }
        Advance(100);
        EXPECT_EQ(Injected(afterEnd), "") << c.name;
        EXPECT_FALSE(simdesk::SystemLeftDown()) << c.name;
        if (!c.resumes) {
            EXPECT_EQ(Injected(before), "") << c.name;  // no press after the hand let go
        }
    }
}

// The hand holds the left and presses the right as the engine is disarmed,
// the press still with another program's hook before ours: from the moment
// the disarm begins no hook of ours may judge the hand's input, though the
// worker may take until the next tick of the ordinary timer to end. Judged,
// the press would start a run (held back from the windows, whose release
// then reaches them alone) in an engine that serves none.
TEST_F(EngineSwitch, DisarmingLetsInputOnItsWayPassUnjudged) {
    for (uint32_t phaseMs = 0; phaseMs < 16; ++phaseMs) {
        FreshDesk();
        simdesk::AddForeignHook(true, 1, 1);
        Arm();
        PressLeft();
        Advance(100 + phaseMs);
        PressRight();
        Disarm();
        Advance(10);
        EXPECT_FALSE(RapidFireState::firing.load()) << phaseMs << " ms into the idle poll";
        const auto& seen = simdesk::SeenByWindows();
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [](const simdesk::SeenEvent& event) { return event.message == WM_RBUTTONDOWN; }))
            << phaseMs << " ms into the idle poll";
    }
}

// A run latched with the right still held (the worker's press is let go at
// the disarm, the hand holds no left).
void LatchHoldingTheRight() {
    DeskTest::StartRun();
    DeskTest::Advance(20);
    DeskTest::ReleaseLeft();
    DeskTest::Advance(80);
}

// A hook kept after a disarm for the release of a right the hand holds goes
// within its time whatever became of the release: still held, lost to a
// stall, past a hook the system dropped, or made on another desktop; where
// the system takes a held-back press into its state, its right button tells
// of a release lost to a stall, and the hook goes after the stall. A close
// waits for it as long at the most, and the hook is gone after.
TEST_F(EngineSwitch, AHookKeptForTheRightGoesWithinItsTime) {
    struct Case {
        const char* name;
        bool stateBeforeHook;
        void (*meanwhile)();
        uint32_t goneWithinMs;  // of the disarm
    };
    const auto heldToTheEnd = [] {
        Advance(kHookKeptForTheRightMs - 100);
        EXPECT_TRUE(simdesk::HookInstalled()) << "while the right is held";
    };
    const auto lostToAStall = [] {
        simdesk::StallUi(400);
        ReleaseRight();
    };
    const Case cases[] = {
        {"the right held", false, heldToTheEnd, kHookKeptForTheRightMs + 30},
        {"the release lost to a stall", false, lostToAStall, kHookKeptForTheRightMs + 30},
        {"the release lost to a stall, state before the hook", true, lostToAStall, 450},
        {"the hook dropped", false,
         [] {
             simdesk::DropHook();
             ReleaseRight();
         },
         kHookKeptForTheRightMs + 30},
        {"the release on another desktop", false,
         [] {
             simdesk::SetOtherDesktop(true);
             ReleaseRight();
         },
         kHookKeptForTheRightMs + 30},
    };
    for (const Case& c : cases) {
        FreshDesk();
        simdesk::SetAsyncStateBeforeHook(c.stateBeforeHook);
        Arm();
        LatchHoldingTheRight();
        Disarm();
        const uint32_t disarmedAt = simdesk::Now();
        EXPECT_TRUE(simdesk::HookInstalled()) << c.name;
        c.meanwhile();
        while (simdesk::HookInstalled() && simdesk::Now() - disarmedAt < 2 * kHookKeptForTheRightMs) Advance(1);
        EXPECT_LE(simdesk::Now() - disarmedAt, c.goneWithinMs) << c.name;
    }
    FreshDesk();
    Arm();
    LatchHoldingTheRight();
    const uint32_t closedAt = simdesk::Now();
    Close();
    EXPECT_FALSE(simdesk::HookInstalled());
    EXPECT_GE(simdesk::Now() - closedAt, kHookKeptForTheRightMs);
    EXPECT_LE(simdesk::Now() - closedAt, kHookKeptForTheRightMs + 100);
}

TEST_F(EngineSwitch, RefusedHookLeavesTheEngineArmedButBlind) {
    simdesk::faults().refuseHook = true;
    Arm();
    EXPECT_TRUE(RapidFireState::enabled.load());
    EXPECT_EQ(MouseHookHandle, nullptr);
    EXPECT_EQ(simdesk::LiveThreads(), 1);
    EXPECT_FALSE(PressLeft());
    EXPECT_FALSE(PressRight());
    Advance(100);
    EXPECT_FALSE(RapidFireState::firing.load());
    EXPECT_TRUE(simdesk::Injections().empty());
    Disarm();
    EXPECT_EQ(simdesk::LiveThreads(), 0);
}

TEST_F(EngineSwitch, RefusedThreadLeavesTheRulesRunningButInjectsNothing) {
    simdesk::faults().refuseThread = true;
    Arm();
    EXPECT_EQ(WorkerHandle, nullptr);
    EXPECT_TRUE(simdesk::HookInstalled());
    StartRun();
    EXPECT_TRUE(RapidFireState::firing.load());
    Advance(100);
    EXPECT_TRUE(simdesk::Injections().empty());
    Disarm();  // no worker to wait for; the hook stays for the right's release
    ReleaseRight();
    Advance(30);
    EXPECT_FALSE(simdesk::HookInstalled());
}

}  // namespace
