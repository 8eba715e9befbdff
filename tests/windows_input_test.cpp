// Input as Windows delivers it, and events that the hook never saw. Each case
// is a gesture on a desktop set up one of Windows' ways (a hook that lives on
// through timeouts, or one removed at the first; swapped buttons; a scaled
// display; a pen's click; another program's input; an elevated window; the
// buttons' state changed before the hook is called), beside the kinder way
// where one differs, and every case is held to the same promises: no button
// left down for the windows, no click once the gesture has ended the run, no
// live hook installed again, and a gesture that works a few seconds later.
#include <algorithm>
#include <string>

#include "desk_fixture.h"

namespace {

using Hand = DeskTest;

void Latch() {
    Hand::StartRun();
    simdesk::Advance(20);
    Hand::ReleaseLeft();
    Hand::ReleaseRight();
}
void RightClick() {
    Hand::PressRight();
    Hand::ReleaseRight();
}

// Time passes with the window's timer calling the watchdog four times a
// second while the UI thread answers, and the hand moving the mouse now and
// then when asked to.
uint32_t lastCheckAt = 0;

void Watch(uint32_t ms, bool moving = false) {
    for (uint32_t done = 0; done < ms; done += 50) {
        if (moving) Hand::Move();
        simdesk::Advance(std::min<uint32_t>(50, ms - done));
        if (simdesk::Now() - lastCheckAt >= 250 && !simdesk::UiStalled()) {
            lastCheckAt = simdesk::Now();
            CheckMouseHook();
        }
    }
}

void Type(uint32_t ms) {
    for (uint32_t done = 0; done < ms; done += 50) {
        simdesk::Keyboard();
        Watch(50);
    }
}

// A release of the right button that the hook passed on while the windows
// had it up: a run's right click, its press held back, shows them a lone
// release, which the system turns into a context menu. With unexamined, one
// that reached them past the hook or with none in counts too.
bool LoneRightReleasePassed(bool unexamined = false) {
    bool down = false;
    for (const simdesk::SeenEvent& event : simdesk::SeenByWindows()) {
        if (event.message == WM_RBUTTONUP && (event.examined || unexamined) && !down) return true;
        if (event.message == WM_RBUTTONDOWN || event.message == WM_RBUTTONUP) down = event.message == WM_RBUTTONDOWN;
    }
    return false;
}

bool SawSecondaryButton() {
    const auto& seen = simdesk::SeenByWindows();
    return std::any_of(seen.begin(), seen.end(), [](const simdesk::SeenEvent& event) {
        return event.message == WM_RBUTTONDOWN || event.message == WM_RBUTTONUP;
    });
}

struct PromiseCase {
    const char* name;
    void (*setUp)();     // the desktop's ways and the settings
    void (*gesture)();   // ends as the hand ends the run, with the hand off the mouse
    size_t maxInstalls;  // hooks installed in all: more than one only where the system removed one
};

void WindowsTimeouts() {
    simdesk::SetTimeoutsToRemoval(11);
}
void RemovedAtFirstTimeout() {
    simdesk::SetTimeoutsToRemoval(1);
}
void StateBeforeHook() {
    simdesk::SetAsyncStateBeforeHook(true);
}
// Windows' clock and stamps: the tick count in 15.625 ms steps, and each
// event stamped as the system takes it to the hooks, after its wait.
void CoarseClock() {
    simdesk::SetClockGrain(15625);
}
void StampedWhenProcessed() {
    simdesk::SetStampWhenProcessed(true);
}
void WindowsClockAndStamps() {
    CoarseClock();
    StampedWhenProcessed();
}
void SlowPresses() {
    Settings::WaitDown.store(9999);
    Settings::WaitUp.store(1);
}

// A held run 100 ms old, and the UI thread stops answering.
void HeldRunThenAStall(uint32_t stallMs) {
    Hand::StartRun();
    simdesk::Advance(100);
    simdesk::StallUi(stallMs);
}

// The hand lets go of the left, meaning to latch, while the UI thread does
// not answer; then it lets go of the right.
void LeftLostInAStall() {
    HeldRunThenAStall(400);
    Hand::ReleaseLeft();
    simdesk::Advance(450);
    Hand::ReleaseRight();
}

// A latched run at 100/1 loses one of the worker's clicks to a stall, and the
// hand moves the mouse all through it and after the right click.
void WorkerClickLostInAStall() {
    Settings::WaitDown.store(100);
    Settings::WaitUp.store(1);
    Latch();
    simdesk::Advance(300);
    simdesk::StallUi(400);
    for (int i = 0; i < 9; ++i) {
        Hand::Move();
        simdesk::Advance(50);
    }
    RightClick();
}

// The same, at 100/1 with the hand still after the right click and then
// typing for 5 s: where the worker's release went past the hook, the new
// hook's view of the worker's press outlives it.
void WorkerClickLostThenTyping() {
    WorkerClickLostInAStall();
    Type(5000);
}

// A right click ends a latched run of 100 ms presses, and the UI thread
// stalls at once: the worker's release that lets the button go waits a whole
// timeout and passes the hook unexamined.
void RightClickThenAStall(uint32_t stallMs) {
    Settings::WaitDown.store(100);  // the worker's press down at the right click
    Settings::WaitUp.store(1);
    Latch();
    simdesk::Advance(300);
    RightClick();
    simdesk::StallUi(stallMs);
}
// The hand's move after the stall tells of it. Then the hand starts a held
// run: the run goes on until the hand ends it.
void ReleaseLostThenAHeldRun() {
    RightClickThenAStall(1000);
    simdesk::Advance(1100);
    Hand::Move();
    simdesk::Advance(100);
    Settings::WaitDown.store(Settings::kDefaultWaitDown);
    Settings::WaitUp.store(Settings::kDefaultWaitUp);
    Hand::StartRun();
    simdesk::Advance(300);
    EXPECT_TRUE(RapidFireState::firing.load());
    const size_t before = simdesk::Injections().size();
    simdesk::Advance(200);
    EXPECT_GE(simdesk::Injections().size(), before + 6);
    Hand::ReleaseRight();
    Hand::ReleaseLeft();
}

// Just after arming the hand presses the left into a stall, which passes it
// on unexamined: the windows have it down. Whether or not the engine then
// takes it for the hand's, a right click at a limit of one press gets the
// windows no second press of the left.
void LeftPassedUnseenAfterArmingThenARunAtItsLimit() {
    Settings::LimitCount.store(1);
    simdesk::StallUi(400);
    Hand::PressLeft();
    Watch(600);
    const size_t before = simdesk::Injections().size();
    Hand::PressRight();
    simdesk::Advance(200);
    Hand::ReleaseRight();
    Watch(300);
    EXPECT_EQ(simdesk::Injections().size(), before);
    Hand::ReleaseLeft();
}

// The hand moves twice (held back, as the latch promises), types for a few
// seconds, and right-clicks: the run was open all along.
void MovesThenKeysInASlowLatchedRun() {
    Latch();
    Hand::Move();
    Hand::Move();
    Type(4000);
    EXPECT_TRUE(RapidFireState::latched.load());
    RightClick();
}

// A latched run at 2000/2000: the hand moves once (held back), and types in
// another window all through the worker's next clicks, a key every 20 ms.
// The window's timer checks 230 ms, 480 ms, ... after the hook's newest
// event: never with the hook's event the newest input.
void MoveThenKeysInALatchedRunOf2sClicks() {
    Settings::WaitDown.store(2000);
    Settings::WaitUp.store(2000);
    Latch();
    simdesk::Advance(300);
    Hand::Move();
    const uint32_t movedAt = simdesk::Now();
    for (uint32_t ms = 1; ms <= 6000; ++ms) {
        simdesk::Advance(1);
        if (ms % 20 == 0) simdesk::Keyboard();
        const uint32_t newest = std::max(movedAt, simdesk::Injections().back().time);
        if ((simdesk::Now() - newest) % 250 == 230) CheckMouseHook();
    }
    EXPECT_TRUE(RapidFireState::latched.load());
    RightClick();
}
// The system drops the hook afterMs into a latched run: the run ends by
// itself, and the right click after it is a plain one.
void HookLostInALatchedRun(uint32_t afterMs) {
    Latch();
    simdesk::Advance(afterMs);
    simdesk::DropHook();
    Watch(3000, true);
    EXPECT_FALSE(RapidFireState::firing.load());
    RightClick();
}

// The system drops the hook while the worker's press is down for ten seconds.
void HookLostWhileTheWorkersPressIsDown() {
    HookLostInALatchedRun(100);
}

// The hand right-clicks 100 ms into a stall of a second: the press waits past
// the hook timeout and goes on unexamined, the release comes in time.
void RightClickInAStall() {
    Latch();
    simdesk::Advance(200);
    simdesk::StallUi(1000);
    simdesk::Advance(100);
    RightClick();
    simdesk::Advance(1000);
}

bool WindowsHaveDown(UINT press, UINT release) {
    const auto& seen = simdesk::SeenByWindows();
    const auto last = std::find_if(seen.rbegin(), seen.rend(), [=](const simdesk::SeenEvent& event) {
        return event.message == press || event.message == release;
    });
    return last != seen.rend() && last->message == press;
}

bool WindowsHaveTheMiddleDown() {
    return WindowsHaveDown(WM_MBUTTONDOWN, WM_MBUTTONUP);
}

// A latched run's right press, held back, is let go and pressed again in a
// stall of two timeouts: both go past the hook, and the windows have the
// right down. The release after the stall must reach them.
void RunsRightLostInAStall() {
    Hand::StartRun();
    simdesk::Advance(20);
    Hand::ReleaseLeft();
    simdesk::Advance(20);
    simdesk::StallUi(700);
    Hand::ReleaseRight();
    Hand::PressRight();
    Hand::ReleaseRight();
    simdesk::Advance(1000);
    EXPECT_FALSE(WindowsHaveDown(WM_RBUTTONDOWN, WM_RBUTTONUP));
    // The stall may have cost the run's gesture as well: a run still open is
    // ended the hand's way.
    if (RapidFireState::firing.load()) RightClick();
}

// The middle button, pressed in a latched run (held back), is let go and
// pressed again during a stall: both go past the hook to the windows. Its
// release in the next latched run must reach them too.
void MiddleButtonLostInAStall() {
    Latch();
    simdesk::Physical(WM_MBUTTONDOWN);
    simdesk::StallUi(1000);
    simdesk::Physical(WM_MBUTTONUP);
    simdesk::Advance(350);
    simdesk::Physical(WM_MBUTTONDOWN);
    simdesk::Advance(1000);
    Hand::Move();
    EXPECT_TRUE(WindowsHaveTheMiddleDown());
    Latch();
    simdesk::Advance(100);
    simdesk::Physical(WM_MBUTTONUP);
    EXPECT_FALSE(WindowsHaveTheMiddleDown());
    RightClick();
}

// A run held open at its limit loses its last press to a stall: the press
// went past the hook, and nothing of the worker's comes after it to tell.
// The hand right-clicks after the stall and keeps moving the mouse.
void LastPressLostAtTheLimit() {
    Settings::LimitCount.store(3);
    Latch();                // the worker's release at 15, presses at 55 and 105
    simdesk::Advance(70);   // to 90
    simdesk::StallUi(400);  // the press at 105 waits until 405 and goes on unexamined
    simdesk::Advance(420);
    RightClick();
}

// The same, with the hand still after the stall: nothing comes after the
// press to tell that it went past the hook, and the hook, alive, must not be
// installed again. The stall may have cost a right click: the run ends.
void LastPressLostAtTheLimitTheHandStill() {
    Settings::LimitCount.store(3);
    Latch();
    simdesk::Advance(70);
    simdesk::StallUi(400);
    Watch(2600);
    EXPECT_FALSE(RapidFireState::firing.load());
    RightClick();
}

// The worker's release that ends a latched run lost in a stall of 400 ms,
// the hand still for 2 s after, while another program injects a move every
// 20 ms once the stall is over: only the hook's calls for those tell that it
// lives.
void ReleaseLostInAStallForeignMovesAfter() {
    RightClickThenAStall(400);
    simdesk::Advance(450);
    for (int i = 0; i < 100; ++i) {
        simdesk::ForeignInput(WM_MOUSEMOVE, 0x12345678);
        Watch(20);
    }
}

// A run held open at its limit at 10/40: an elevated window is in front for
// 40 ms as the worker makes its last press (the system drops it, and
// SendInput says nothing), the hand still; back on our desktop the hand
// moves, stays a while and right-clicks. The hand's move tells that the hook
// lives: the run stays open, and no window sees the right click that ends
// it (one would open a context menu).
void LastPressDroppedBehindAnElevatedWindow() {
    Settings::LimitCount.store(3);
    Latch();  // the worker's release at 15, presses at 55 and 105
    simdesk::Advance(70);
    simdesk::SetElevatedForeground(true);
    simdesk::Advance(40);
    simdesk::SetElevatedForeground(false);
    Watch(3000, true);
    RightClick();
    EXPECT_FALSE(SawSecondaryButton());
}

// A run ends at its limit with the worker's press down for the hand's held
// left; disarmed, the hand lets go, and types once armed again: the windows
// have the left up, as the system says, and the hook is alive.
void LeftLetGoWhileDisarmedOnTheWorkersPress() {
    Settings::LimitCount.store(2);
    Hand::StartRun();
    simdesk::Advance(100);
    Hand::ReleaseRight();
    simdesk::Advance(50);
    StopEngine();
    Hand::ReleaseLeft();
    StartEngine();
    Type(3000);
}

// One click in ten seconds: nothing of the worker's comes through the hook
// for seconds.
void SparseClicks() {
    Settings::WaitDown.store(100);
    Settings::WaitUp.store(9999);
}
void SparseClicksWindowsClockAndStamps() {
    SparseClicks();
    WindowsClockAndStamps();
}

// A sparse latched run whose stop the hand armed with a right press the hook
// saw; the release goes past the hook in a stall.
void SparseRunRightReleaseLostInAStall() {
    Latch();
    simdesk::Advance(200);
    Hand::PressRight();
    simdesk::Advance(10);
    simdesk::StallUi(400);
    Hand::ReleaseRight();
    simdesk::Advance(500);
}

// Presses held 400 ms: in a left release lost to a stall the worker's
// release (at 455) comes after the hand's, which the stall took past the
// hook, and before the hand lets go of the right.
void LongPresses() {
    Settings::WaitDown.store(400);
}

// A sparse latched run: the hand's right press goes past the hook in a
// stall, and its release, made 100 ms later, waits until the stall ends.
void RightPressLostItsReleaseAnswered() {
    Latch();
    simdesk::Advance(100);
    simdesk::StallUi(400);
    Hand::PressRight();
    simdesk::Advance(100);
    Hand::ReleaseRight();
    simdesk::Advance(500);
}

// The hand holds both buttons through a stall of the UI thread, then ends
// the run. Inside the timeout in force the stall costs nothing, and the run
// goes on; past it, it may have cost the hand's events as well as the
// worker's (the system may wait for the hook on each apart). Where the
// system's right button tells the hand's (the system takes a held-back press
// into its state) the run goes on, and its end takes the left as up, which
// the stall may have cost unseen, unless the hand let go of the left and
// pressed it again after the stall; elsewhere the run ends with the left up.
enum class AfterTheStall { Ends, GoesOn, GoesOnTheLeftUnsure };
void HeldRunThroughAStall(uint32_t stallMs, AfterTheStall after, bool leftAgain = false) {
    const bool goesOn = after != AfterTheStall::Ends;
    HeldRunThenAStall(stallMs);
    simdesk::Advance(stallMs + 100);
    const size_t before = simdesk::Injections().size();
    simdesk::Advance(200);
    EXPECT_EQ(RapidFireState::firing.load(), goesOn) << "after a stall of " << stallMs << " ms";
    if (goesOn) {
        EXPECT_GE(simdesk::Injections().size(), before + 6) << "after a stall of " << stallMs << " ms";
    } else {
        EXPECT_EQ(simdesk::Injections().size(), before) << "after a stall of " << stallMs << " ms";
        EXPECT_FALSE(simdesk::SystemLeftDown());
    }
    if (leftAgain) {
        Hand::ReleaseLeft();
        simdesk::Advance(50);
        Hand::PressLeft();
        simdesk::Advance(50);
    }
    Hand::ReleaseRight();
    simdesk::Advance(100);
    EXPECT_EQ(simdesk::SystemLeftDown(), after == AfterTheStall::GoesOn || leftAgain);
    Hand::ReleaseLeft();
}
// A held run: the hand lets go of the right as the UI thread stalls for
// 310 ms, so that the release waits a whole timeout and passes the hook
// unexamined, and holds the left for 2 s more. The run must end. Where the
// system takes a held-back press into its state only once the event has
// passed (Wine's way), no answer of the system's tells this from both
// buttons held through the same stall: the right's press was never in its
// state, and the left is the worker's; where it takes it in before the
// hook, its right button is up.
void RightLetGoAsAHeldRunStalls() {
    HeldRunThenAStall(310);
    Hand::ReleaseRight();
    simdesk::Advance(1000);
    const size_t before = simdesk::Injections().size();
    Watch(1000);
    EXPECT_EQ(simdesk::Injections().size(), before) << "clicks a second after the right was let go";
    Hand::ReleaseLeft();
}
// A held run: the hand lets go of the left as the UI thread stalls for
// 310 ms (the release passes the hook unexamined), and the engine is
// disarmed, or the window closed, 100 ms after the stall, before the hand
// lets go of the right: the worker's last event must leave the left up.
// Then the engine is armed again.
void LeftLostThenTheEngineStops(void (*stop)()) {
    HeldRunThenAStall(310);
    Hand::ReleaseLeft();
    simdesk::Advance(410);
    stop();
    EXPECT_FALSE(simdesk::SystemLeftDown()) << "once the engine stopped";
    Hand::ReleaseRight();
    Hand::Arm();
}
void LeftLostThenDisarmed() {
    LeftLostThenTheEngineStops(Hand::Disarm);
}
void LeftLostThenClosed() {
    LeftLostThenTheEngineStops(Hand::Close);
}
void HeldRunThroughAStallOf310Ms() {
    HeldRunThroughAStall(310, AfterTheStall::Ends);
}
void HeldRunThroughAStallOf500Ms() {
    HeldRunThroughAStall(500, AfterTheStall::Ends);
}
void HeldRunThroughAStallInsideTheTimeout() {
    HeldRunThroughAStall(500, AfterTheStall::GoesOn);
}
void HeldRunThroughAStallOf310MsItsRightShown() {
    HeldRunThroughAStall(310, AfterTheStall::GoesOnTheLeftUnsure);
}
void HeldRunThroughAStallOf500MsItsRightShown() {
    HeldRunThroughAStall(500, AfterTheStall::GoesOnTheLeftUnsure);
}
void HeldRunThroughAStallItsRightShownTheLeftPressedAgain() {
    HeldRunThroughAStall(310, AfterTheStall::GoesOnTheLeftUnsure, true);
}
void TimeoutOfASecond() {
    simdesk::SetHookTimeout(1000);
}
// LowLevelHooksTimeout set above what the system allows: it waits 1000 ms.
void TimeoutSetTo5s() {
    WindowsTimeouts();
    simdesk::SetHookTimeout(5000);
}
// A left release lost in a stall of 1.4 s, longer than the system waits and
// shorter than the setting.
void LeftLostInAStallPastTheLongestTimeout() {
    HeldRunThenAStall(1400);
    Hand::ReleaseLeft();
    simdesk::Advance(1450);
    Hand::ReleaseRight();
}

// Two moves of the hand wait ahead of the worker's next click in a stall of
// 3.5 s, each up to the longest timeout Windows allows: the click waits 3 s
// inside mouse_event, which is the system's time, not a sign of a dead hook.
void ClickBehindALongBacklog() {
    simdesk::SetHookTimeout(1000);
    Latch();
    simdesk::Advance(60);
    simdesk::StallUi(3500);
    Hand::Move();
    Hand::Move();
    simdesk::Advance(3600);
    RightClick();
}

// The system drops the hook in a run of an engine armed again, before the new
// worker's first click: none of its clicks may be taken for one the hook saw
// before the disarm.
void HookLostAfterArmingAgain() {
    Hand::StartRun();
    simdesk::Advance(1000);  // forty clicks, seen by the hook
    Hand::ReleaseRight();
    Hand::ReleaseLeft();
    simdesk::Advance(100);
    StopEngine();
    StartEngine();
    Hand::StartRun();
    simdesk::DropHook();  // before the new worker's first click
    const uint32_t droppedAt = simdesk::Now();
    Watch(3000);
    Hand::ReleaseRight();
    Hand::ReleaseLeft();
    Watch(1000, true);
    for (const simdesk::Injection& injection : simdesk::Injections()) {
        const auto sinceDrop = static_cast<int32_t>(injection.time - droppedAt);
        if (injection.periodDepth != 0) {
            EXPECT_LE(sinceDrop, 2000);
        }
    }
}

// A run held open at its limit, with its last press down, loses its hook.
void HookLostAtTheLimit() {
    Settings::LimitCount.store(2);
    HookLostInALatchedRun(300);
}

void LeftHanded() {
    simdesk::SwapButtons(true);
}

// For the hand and the hook the primary button is the left one: the worker
// clicks it, and the windows see nothing of the secondary one.
void LatchedRunLeftHanded() {
    Latch();
    simdesk::Advance(300);
    RightClick();
    EXPECT_FALSE(SawSecondaryButton());
}

// The buttons are swapped, or swapped back, during a latched run at 200/200,
// once the worker's press has reached the windows or once its release has:
// the press is let go on the button the windows have down, and the windows
// see nothing of the secondary button.
void SlowClicks() {
    Settings::WaitDown.store(200);
    Settings::WaitUp.store(200);
}
void SlowClicksLeftHanded() {
    SlowClicks();
    LeftHanded();
}
void SwapInALatchedRun(bool pressDown) {
    Latch();
    simdesk::Advance(300);
    for (int ms = 0; ms < 500 && simdesk::SystemLeftDown() != pressDown; ++ms) simdesk::Advance(1);
    EXPECT_EQ(simdesk::SystemLeftDown(), pressDown);
    simdesk::Advance(50);
    simdesk::SwapButtons(GetSystemMetrics(SM_SWAPBUTTON) == 0);
    simdesk::Advance(1000);
    RightClick();
    simdesk::Advance(500);
    EXPECT_FALSE(SawSecondaryButton());
}
void SwapWhileThePressIsDown() {
    SwapInALatchedRun(true);
}
void SwapWhileTheButtonIsUp() {
    SwapInALatchedRun(false);
}

void QuietLatchedRun() {
    simdesk::SetCursor(900, 600);
    Settings::WaitUp.store(9999);
}

void Scaled() {
    QuietLatchedRun();
    simdesk::SetScale(150);
}

void ScaledPhysicalCursorLogical() {
    Scaled();
    simdesk::SetPhysicalCursorPosLogical(true);
}

// The hand moves the mouse, rests it, and types.
void MoveThenTyping() {
    Hand::Move();
    Watch(400);
    Type(5000);
}

// A UAC prompt takes the input for 2 s, the hand moving the mouse there; back
// on our desktop it types: where the pointer went meanwhile is no input the
// hook missed.
void MovedAtAPromptThenTyping() {
    simdesk::SetOtherDesktop(true);
    Watch(2000, true);
    simdesk::SetOtherDesktop(false);
    Type(5000);
}

// The hand presses the left at a UAC prompt and holds it as the prompt goes,
// then types: the press the system shows is no input the hook missed.
void LeftPressedAtAPromptHeldThenTyping() {
    simdesk::SetOtherDesktop(true);
    Watch(500);
    Hand::PressLeft();
    Watch(500);
    simdesk::SetOtherDesktop(false);
    Type(5000);
    Hand::ReleaseLeft();
}

void TypingInAQuietLatchedRun() {
    Latch();
    simdesk::Advance(100);
    Type(5000);
    EXPECT_TRUE(RapidFireState::latched.load());
    RightClick();
}

// GetMessageExtraInfo answers for the last input message the UI thread
// retrieved, not for the hooked event: after a pen's click on the window the
// hand's mouse must still reach the rules.
void PenClickedTheWindow() {
    simdesk::SetExtraInfo(static_cast<LPARAM>(0xFF515701));
}

void HeldRun() {
    const size_t before = simdesk::Injections().size();
    Hand::StartRun();
    simdesk::Advance(200);
    EXPECT_TRUE(RapidFireState::firing.load());
    EXPECT_GE(simdesk::Injections().size(), before + 3);
    Hand::ReleaseRight();
    Hand::ReleaseLeft();
}

// Another program's move waits with the run's end for a busy UI thread; the
// left is held through the end, and the system's button must stay down.
void ForeignMoveAtTheRunsEnd() {
    Hand::StartRun();
    simdesk::Advance(70);
    simdesk::StallUi(100);
    simdesk::ForeignInput(WM_MOUSEMOVE, 0x12345678);
    Hand::ReleaseRight();
    simdesk::Advance(300);
    EXPECT_TRUE(simdesk::SystemLeftDown());
    Hand::ReleaseLeft();
}

void ForeignMovesAllThrough() {
    Hand::StartRun();
    for (int i = 0; i < 40; ++i) {
        simdesk::ForeignInput(WM_MOUSEMOVE, i % 2 == 0 ? 0 : 0x12345678);
        simdesk::Advance(5);
    }
    Hand::ReleaseLeft();
    for (int i = 0; i < 40; ++i) {
        simdesk::ForeignInput(i % 3 == 0 ? WM_MOUSEWHEEL : WM_MOUSEMOVE, 0);
        simdesk::Advance(5);
    }
    RightClick();
}

// Another program injects moves during a held run and then a latched one:
// with extra information of its own, or with the worker's mark, as a tool
// that replays recorded input has it: the run's own events replayed, the
// serial next to come, and the mark with the re-synchronising bit (under
// Wine one such move stopped every held run). Neither run ends or stalls.
void ForeignMovesInARun(bool marked) {
    const auto foreignMoves = [marked](size_t from) {
        std::vector<ULONG_PTR> extra = {0x12345678, 0};
        if (marked) {
            extra = {0x56540123, 0x56548123, kWorkerMark | ((hookSeenWorkerSerial.load() + 1) & kWorkerSerialMask)};
            for (size_t i = from; i < simdesk::Injections().size(); ++i)
                extra.push_back(simdesk::Injections()[i].extraInfo);
        }
        for (const ULONG_PTR info : extra) {
            simdesk::ForeignInput(WM_MOUSEMOVE, info);
            simdesk::Advance(3);
        }
    };
    const auto clicksGoOn = [](const char* run) {
        const size_t before = simdesk::Injections().size();
        simdesk::Advance(200);
        EXPECT_TRUE(RapidFireState::firing.load()) << run;
        EXPECT_GE(simdesk::Injections().size(), before + 6) << run;
    };
    Hand::StartRun();
    simdesk::Advance(200);
    foreignMoves(0);
    clicksGoOn("held");
    Hand::ReleaseLeft();
    const size_t latchedFrom = simdesk::Injections().size();
    simdesk::Advance(200);
    foreignMoves(latchedFrom);
    clicksGoOn("latched");
    RightClick();
}
void ForeignMovesOfItsOwn() {
    ForeignMovesInARun(false);
}
void ForeignMovesWithTheWorkersMark() {
    ForeignMovesInARun(true);
}

// After a latched run, another program replays the run's first click as
// recorded, a drag of 300 ms: the worker's mark and serials it sent long
// ago. The replayed press is that program's to let go: the worker injects
// nothing, and the windows keep the left down until the replayed release.
void ReplayedClickWithTheWorkersMarkAfterARun() {
    Latch();
    simdesk::Advance(200);
    RightClick();
    simdesk::Advance(300);
    const auto& injections = simdesk::Injections();
    const size_t before = injections.size();
    const ULONG_PTR release = injections[0].extraInfo;
    const ULONG_PTR press = injections[1].extraInfo;
    simdesk::ForeignInput(WM_LBUTTONDOWN, press);
    simdesk::Advance(300);
    EXPECT_TRUE(simdesk::SystemLeftDown());
    simdesk::ForeignInput(WM_LBUTTONUP, release);
    simdesk::Advance(100);
    EXPECT_EQ(simdesk::Injections().size(), before);
}

// Another program's move with a time stamp of its own (or the system's, for
// 0); then the system drops the hook, and the hand moves the mouse.
void HookLostAfterAForeignMoveStamped(DWORD stamp) {
    simdesk::ForeignInput(WM_MOUSEMOVE, 0x12345678, stamp);
    Watch(1000);
    simdesk::DropHook();
    Watch(20000, true);
}
void HookLostAfterAForeignMove() {
    HookLostAfterAForeignMoveStamped(0);
}
void HookLostAfterAForeignMoveStampedAnHourAhead() {
    HookLostAfterAForeignMoveStamped(simdesk::Now() + 3600000);
}

// The screen is locked (Win+L), or Ctrl+Alt+Del or a UAC prompt comes up,
// for lockedMs in a latched run whose press is down: the hand moves, clicks
// and types there, comes back and right-clicks. The kinder way: the hand
// moves and types on our desktop all that time.
bool otherDesktop = false;
uint32_t lockedMs = 5000;
void LockedAtTheLimit() {
    Settings::LimitCount.store(2);
}
void LockedWithPressesOf10s() {
    SlowPresses();
    lockedMs = 12000;
}
void DesktopAwayInALatchedRun() {
    Latch();
    simdesk::Advance(300);
    EXPECT_TRUE(simdesk::SystemLeftDown());  // the worker's press
    simdesk::SetOtherDesktop(otherDesktop);
    Hand::Move();
    if (otherDesktop) {
        Hand::PressLeft();
        Hand::ReleaseLeft();
    }
    Type(lockedMs);
    Hand::Move();
    simdesk::SetOtherDesktop(false);
    lockedMs = 5000;
    Watch(300);
    RightClick();
}

// A right click ends a latched run of 10 s presses, and at once the screen
// is locked for 2 s, where the hand clicks: the event that lets the worker's
// press go comes while the system takes no input. The kinder way: nothing is
// locked.
void LockedAsARunEnds() {
    SlowPresses();
    Latch();
    simdesk::Advance(300);
    RightClick();
    simdesk::SetOtherDesktop(otherDesktop);
    if (otherDesktop) {
        // On the locked screen: the system's buttons follow the hand there.
        Hand::PressLeft();
        Hand::ReleaseLeft();
    }
    Type(2000);
    simdesk::SetOtherDesktop(false);
}

// Disarmed and armed again during a latched run of 10 s presses, the second
// time without a worker (the system refused the thread): the worker's
// release at the disarm went out with no hook in, and the right click that
// ends the kept run must not reach the windows. Then armed as usual.
void RearmedDuringALatchedRun() {
    SlowPresses();
    Latch();
    simdesk::Advance(300);
    Hand::Disarm();
    simdesk::faults().refuseThread = true;
    Hand::Arm();
    RightClick();
    EXPECT_FALSE(SawSecondaryButton());
    Hand::Disarm();
    simdesk::faults().refuseThread = false;
    Hand::Arm();
}

// A held run kept over a disarm at once, before the worker's first click,
// and armed again: the worker lets the left go for its first click as the
// UI thread stalls (short of a timeout), and the hand ends the run behind it.
// The system's left is then the worker's release, not the hand's, which
// still holds it and starts a run again.
void RearmedInAHeldRunThenAStall() {
    Hand::StartRun();
    Hand::Disarm();
    Hand::Arm();
    simdesk::StallUi(200);
    Hand::ReleaseRight();
    Watch(400);
    EXPECT_TRUE(RapidFireState::leftHeld.load());
    Hand::PressRight();
    simdesk::Advance(100);
    EXPECT_TRUE(RapidFireState::firing.load());
    Hand::ReleaseRight();
    Hand::ReleaseLeft();
}

// A latched run, its right button pressed (held back) and kept so over a
// disarm; meanwhile the hand lets go of the right and presses it again (the
// windows get both), or holds it all along (they get neither), and the
// engine is armed again while the screen is locked, or an elevated window is
// in front: every key reads 0 either way. Back on our desktop, or with the
// window gone, the hand lets go of the right.
void ArmedAwayDuringAKeptRun(bool locked, bool pressedAgain = true) {
    Latch();
    simdesk::Advance(100);
    Hand::PressRight();
    Hand::Disarm();
    if (pressedAgain) {
        Hand::ReleaseRight();
        Hand::PressRight();
    }
    (locked ? simdesk::SetOtherDesktop : simdesk::SetElevatedForeground)(true);
    Hand::Arm();
    simdesk::Advance(100);
    (locked ? simdesk::SetOtherDesktop : simdesk::SetElevatedForeground)(false);
    Watch(300);
    Hand::ReleaseRight();
}
void ArmedWhileLockedDuringAKeptRun() {
    ArmedAwayDuringAKeptRun(true);
}
void ArmedBehindAnElevatedWindowDuringAKeptRun() {
    ArmedAwayDuringAKeptRun(false);
}
void ArmedWhileLockedDuringAKeptRunTheRightHeld() {
    ArmedAwayDuringAKeptRun(true, false);
}

// A held run ends with the left held: the worker presses it again for the
// hand, and the hook sees that press pass. Disarmed, the hand lets go and
// presses again, and the engine is armed with the left held; then the UI
// thread stalls for 400 ms. The press the windows have is the hand's, not the
// worker's to let go: it stays down until the hand lets go.
void ArmedOnThePressOfTheHandsAfterTheWorkers() {
    Hand::StartRun();
    simdesk::Advance(20);
    Hand::ReleaseRight();
    simdesk::Advance(100);
    EXPECT_TRUE(simdesk::SystemLeftDown());
    Hand::Disarm();
    Hand::ReleaseLeft();
    Hand::PressLeft();
    Hand::Arm();
    simdesk::Advance(100);
    simdesk::StallUi(400);
    simdesk::Advance(1400);
    EXPECT_TRUE(simdesk::SystemLeftDown());
    Hand::ReleaseLeft();
}

// A latched run at 9999/1 with the worker's press down; an elevated window
// comes to the front, which drops the release of the disarm, and the engine
// is armed again behind it, where the left reads up. Once the window goes,
// the press is still the worker's to let go.
void ArmedAgainBehindAnElevatedWindowOnTheWorkersPress() {
    Latch();
    for (int ms = 0; ms < 500 && !simdesk::SystemLeftDown(); ++ms) simdesk::Advance(1);
    simdesk::SetElevatedForeground(true);
    Watch(300);
    Hand::Disarm();
    Hand::Arm();
    Watch(300);
    simdesk::SetElevatedForeground(false);
    Watch(3000);
}

// An elevated window comes to the front for elevatedMs as the worker's press
// of a latched run at 200/200 reaches the windows; the hand moves there and
// comes back, right-clicks, and right-clicks again: the second one starts
// no run. The kinder way: no window, the hand moving all that time.
uint32_t elevatedMs = 0;
void ElevatedWhileThePressIsDown() {
    Latch();
    simdesk::Advance(250);
    for (int ms = 0; ms < 500 && !simdesk::SystemLeftDown(); ++ms) simdesk::Advance(1);
    simdesk::SetElevatedForeground(elevatedMs != 0);
    Watch(elevatedMs != 0 ? elevatedMs : 3000, true);
    simdesk::SetElevatedForeground(false);
    Watch(500, true);
    RightClick();
    Watch(500, true);
    EXPECT_FALSE(Hand::PressRight());
    EXPECT_FALSE(RapidFireState::firing.load());
    Hand::ReleaseRight();
}

// Two minutes in an elevated window, the hand moving there (the hook sees
// none of it, as a dropped one would not); back on our desktop, the hand's
// first move waits for a busy UI thread and, the Windows way, the system
// removes the hook at that first timeout. Then the hand clicks and holds the
// left a little, or only moves the mouse: the hook must be back within the
// 2 s the promises give it.
void BackFromAnElevatedWindow(bool toARemovedHook, bool clicks) {
    simdesk::SetElevatedForeground(true);
    Watch(120000, true);
    simdesk::SetElevatedForeground(false);
    if (toARemovedHook) {
        simdesk::SetTimeoutsToRemoval(1);
        simdesk::StallUi(400);
    }
    Hand::Move();
    Watch(500, true);
    if (!clicks) return;
    Hand::PressLeft();
    Watch(600, true);
    Hand::ReleaseLeft();
}
void BackFromAnElevatedWindowToALiveHook() {
    BackFromAnElevatedWindow(false, true);
}
void BackFromAnElevatedWindowToARemovedHook() {
    BackFromAnElevatedWindow(true, true);
}
void BackFromAnElevatedWindowToARemovedHookOnlyMoving() {
    BackFromAnElevatedWindow(true, false);
}

// A latched run held at its limit: an elevated window comes to the front
// for 0.6 s, where the hand moves and clicks; the run ends as the window comes, and
// the worker's release that lets its press go is dropped. Back on our
// desktop the hand only types: the worker gives that release up long after
// the window went.
void ElevatedAtTheLimitThenKeys() {
    Settings::LimitCount.store(2);
    Latch();
    simdesk::Advance(100);
    simdesk::SetElevatedForeground(true);
    Watch(300, true);
    Hand::PressLeft();
    Hand::ReleaseLeft();
    Watch(300, true);
    simdesk::SetElevatedForeground(false);
    Type(3000);
}

// A run at its limit of two presses at 10/40, latched only after the
// worker's last press: where the system takes a held-back event into its
// state, the let-go reads the left up while the windows have that press.
// An elevated window then comes to the front for 1.75 s and drops the
// release that lets the press go; the hand is off the mouse.
void ElevatedAfterTheLetGoAtTheLimit() {
    Settings::LimitCount.store(2);
    Hand::StartRun();
    simdesk::Advance(150);
    Hand::ReleaseLeft();
    Hand::ReleaseRight();
    simdesk::Advance(150);
    simdesk::SetElevatedForeground(true);
    Watch(1750);
    simdesk::SetElevatedForeground(false);
    Watch(500, true);
}

// No run: an elevated window comes to the front for 0.6 s, where the hand
// moves the mouse; back on our desktop the hand only types.
void ElevatedWhileIdleThenKeys() {
    simdesk::SetElevatedForeground(true);
    Watch(600, true);
    simdesk::SetElevatedForeground(false);
    Type(3000);
}

// An elevated window stands in front for 60 ms between two of the window's
// checks as the worker's last event goes out, and the system drops it: the
// last press of a latched run at 200/200 held at its limit, or the release
// that lets the press of a run of 10 s presses go as a right click ends it.
// The hand types, and moves the mouse just after the worker has given the
// event up, before the next check, or types on with the mouse still: the
// hook is installed again then, and the windows' left is still the worker's
// press to let go.
void UnseenElevatedWindowAsTheLastEventGoesOut(bool atTheLimit, bool handMoves = true) {
    if (atTheLimit) Settings::LimitCount.store(2);
    Latch();
    simdesk::Advance(20);
    if (!atTheLimit) RightClick();
    // The last event goes out 200 ms after the run's first release, or at once.
    const uint32_t lastAt = atTheLimit ? simdesk::Injections().back().time + 200 : simdesk::Now();
    CheckMouseHook();
    while (static_cast<int32_t>(simdesk::Now() + 20 - lastAt) < 0) simdesk::Advance(1);
    simdesk::SetElevatedForeground(true);
    simdesk::Advance(60);
    simdesk::SetElevatedForeground(false);
    for (uint32_t at = 100; at < 1500; at += 250) {
        while (simdesk::Now() - lastAt < at) {
            simdesk::Advance(10);
            simdesk::Keyboard();
        }
        CheckMouseHook();
    }
    // The worker gives its event up 1.5 s after it went out.
    while (RapidFireState::hookReply.load() != RapidFireState::HookReply::Lost && simdesk::Now() - lastAt < 1800)
        simdesk::Advance(1);
    EXPECT_EQ(RapidFireState::hookReply.load(), RapidFireState::HookReply::Lost);
    if (handMoves) {
        Hand::Move();
        simdesk::Advance(5);
        CheckMouseHook();
    } else {
        Type(1000);
    }
    lastCheckAt = simdesk::Now();
    Watch(500, true);
    RightClick();
}
void UnseenElevatedWindowAsTheLastPressGoesOut() {
    UnseenElevatedWindowAsTheLastEventGoesOut(true);
}
void UnseenElevatedWindowAsTheReleaseGoesOut() {
    UnseenElevatedWindowAsTheLastEventGoesOut(false);
}
void UnseenElevatedWindowAsTheReleaseGoesOutTheMouseStill() {
    UnseenElevatedWindowAsTheLastEventGoesOut(false, false);
}

// A latched run at 9999/9999: the worker's press at 10 s comes back, the
// system drops the hook at 12 s, and the worker's release at 20 s passes no
// hook. The hand moves once just after it, then rests: the hook is installed
// again once, after the worker has given its release up.
void HookDroppedBeforeTheReleaseOf10sPresses() {
    Latch();
    Watch(12000);
    simdesk::DropHook();
    Watch(8100);
    EXPECT_EQ(simdesk::Injections().size(), 3U);  // releases at 15 and 20 s, a press at 10 s
    Hand::Move();
    Watch(3000);
}

// At the default 10/40 the same may come at any moment of a click: atMs
// after the latch's first 200 ms.
uint32_t atMs = 0;
void ElevatedAtAMomentOfAClick() {
    Latch();
    simdesk::Advance(200 + atMs);
    simdesk::SetElevatedForeground(true);
    Watch(1650, true);
    simdesk::SetElevatedForeground(false);
    Watch(500, true);
    RightClick();
    Watch(500, true);
    EXPECT_FALSE(Hand::PressRight());
    Hand::ReleaseRight();
}
void LockedAtAMomentOfAClick() {
    Latch();
    simdesk::Advance(200 + atMs);
    simdesk::SetOtherDesktop(true);
    Type(2000);
    simdesk::SetOtherDesktop(false);
    Watch(300);
    RightClick();
}
void SwapAtAMomentOfAClick() {
    Latch();
    simdesk::Advance(200 + atMs);
    simdesk::SwapButtons(GetSystemMetrics(SM_SWAPBUTTON) == 0);
    simdesk::Advance(500);
    RightClick();
    simdesk::Advance(500);
    EXPECT_FALSE(SawSecondaryButton());
}

// The hand switches to an elevated window during a run, works there for a
// while (the hook sees none of it, the worker's clicks are dropped) and
// comes back.
void ElevatedWindowDuringARun() {
    Hand::StartRun();
    simdesk::Advance(100);
    simdesk::SetElevatedForeground(true);
    Hand::ReleaseRight();
    Hand::ReleaseLeft();
    // It looks like a dropped hook, but the window in front refuses our
    // message: the run ends and nothing is installed while it stays.
    Watch(30000, true);
    simdesk::SetElevatedForeground(false);
    Watch(1000, true);
    RightClick();
}

// A latched run at 0/1: the UI thread stalls for 700 ms just as the worker's
// press goes out, and 50 ms into the stall an elevated window comes to the
// front for 2.4 s, the hand there and then off the mouse. The press waits
// out a timeout and reaches the windows unexamined, and the system drops
// every event of the worker's after it, its release too: back on our
// desktop the left is down, and it is the worker's press, not the hand's.
void StallAsAnElevatedWindowComes() {
    Latch();
    simdesk::Advance(100);
    for (int ms = 0; ms < 50 && (simdesk::Injections().back().flags & MOUSEEVENTF_LEFTUP) == 0; ++ms)
        simdesk::Advance(1);
    simdesk::StallUi(700);
    simdesk::Advance(50);
    simdesk::SetElevatedForeground(true);
    Watch(2400);
    simdesk::SetElevatedForeground(false);
    Watch(100, true);
    RightClick();
}

// A held run: the hand switches to an elevated window, lets the right go
// there and presses it again (the windows get both, past the hook), stays
// until the worker has lost its clicks, and comes back to let the right go,
// then the left.
void RightPressedAgainInAnElevatedWindow() {
    Hand::StartRun();
    simdesk::Advance(100);
    simdesk::SetElevatedForeground(true);
    Hand::ReleaseRight();
    Hand::PressRight();
    Watch(3000);
    simdesk::SetElevatedForeground(false);
    Hand::ReleaseRight();
    Hand::ReleaseLeft();
}

// Another program's low-level hook that passes each event on after 0 to
// 3 ms, before ours (installed after it) or after it, with each thread
// waiting for the chain on its own.
void ForeignHook(bool beforeOurs) {
    simdesk::AddForeignHook(beforeOurs, 0, 3);
    simdesk::SetEachThreadWaitsOnItsOwn(true);
}
void ForeignHookBeforeOurs() {
    ForeignHook(true);
}
void ForeignHookAfterOurs() {
    ForeignHook(false);
}

// Another program's hook before ours that keeps each event 1 to 5 ms, each
// thread waiting for the chain on its own, where the system takes an event
// into its state before the hooks.
void SlowForeignHookBeforeOursStateBeforeHook() {
    simdesk::AddForeignHook(true, 1, 5);
    simdesk::SetEachThreadWaitsOnItsOwn(true);
    StateBeforeHook();
}

// Another program's hook after ours, 3 ms for each event, called from our
// hook's CallNextHookEx, where the UI thread answers the next calls of our
// hook as they come.
void NestedCallsWithAForeignHookAfterOurs() {
    simdesk::AddForeignHook(false, 3, 3);
    simdesk::SetEachThreadWaitsOnItsOwn(true);
    simdesk::SetHookCallsNest(true);
}

// Another program's hook after ours that keeps each event 3 ms: where the
// system changes a button's state once its event has passed, a change
// through ours but not through it is in neither the hook's view nor the
// system's button.
void SlowForeignHookAfterOurs() {
    simdesk::AddForeignHook(false, 3, 3);
}

// The hand lets go of the left just as the engine is armed, and
// right-clicks rightClickMs later: a right click with the left up is the
// windows'. At 0 ms the right press waits in the chain behind the let-go.
void LetGoAsArmedThenARightClick(uint32_t rightClickMs) {
    Hand::PressLeft();
    simdesk::Advance(100);
    Hand::Disarm();
    Hand::ReleaseLeft();
    Hand::Arm();
    simdesk::Advance(rightClickMs);
    const size_t injected = simdesk::Injections().size();
    RightClick();
    simdesk::Advance(10);
    EXPECT_TRUE(SawSecondaryButton());
    EXPECT_EQ(simdesk::Injections().size(), injected);
}
void ArmedAsTheLeftIsLetGo() {
    LetGoAsArmedThenARightClick(100);
}
void ArmedAsTheLeftIsLetGoARightClickBehind() {
    LetGoAsArmedThenARightClick(0);
}

// The hand presses the left just as the engine is armed, and right-clicks
// 100 ms later: a run begins. Or the right click is a quick one, so that the
// run begins and ends between two of the worker's polls: the worker leaves
// the left down as the windows have it, with no press of its own.
void PressedAsArmedThenARightClick(bool quick) {
    Hand::Disarm();
    Hand::PressLeft();
    Hand::Arm();
    simdesk::Advance(100);
    const size_t injected = simdesk::Injections().size();
    if (quick) {
        RightClick();
        simdesk::Advance(100);
        EXPECT_EQ(simdesk::Injections().size(), injected);
    } else {
        Hand::PressRight();
        simdesk::Advance(100);
        EXPECT_GT(simdesk::Injections().size(), injected + 2);
        Hand::ReleaseRight();
    }
    Hand::ReleaseLeft();
}
void ArmedAsTheLeftIsPressed() {
    PressedAsArmedThenARightClick(false);
}
void ArmedAsTheLeftIsPressedThenAQuickRightClick() {
    PressedAsArmedThenARightClick(true);
}

// Armed with the hand's left up, a right click 100 ms later is the windows'.
void ArmedARightClickStartsNoRun(const std::string& when) {
    Hand::Arm();
    simdesk::Advance(100);
    const size_t injected = simdesk::Injections().size();
    EXPECT_FALSE(Hand::PressRight()) << when;
    Hand::ReleaseRight();
    simdesk::Advance(10);
    EXPECT_EQ(simdesk::Injections().size(), injected) << when;
}

// The hand, holding the left after a run, moves as the engine is disarmed:
// the UI thread answers the move while it waits for the worker. Then the
// hand lets go just as the engine is armed again, at every phase of the
// beat that move started, and right-clicks: a right click with the left up
// is the windows', and starts no run.
void ArmedAgainAsTheLeftIsLetGo() {
    for (uint32_t phaseMs = 0; phaseMs < 30; phaseMs += 2) {
        Hand::StartRun();
        simdesk::Advance(200);
        Hand::ReleaseRight();
        simdesk::Advance(10);
        simdesk::StallUi(1);
        Hand::Move();
        Hand::Disarm();
        simdesk::Advance(phaseMs);
        Hand::ReleaseLeft();
        ArmedARightClickStartsNoRun("let go " + std::to_string(phaseMs) + " ms after the disarm");
    }
}

// Held runs let go of, the right and the left at once, at every phase of a
// click, disarmed a tick later and armed again: the worker's re-synchronising
// press for the left it still took as held may come to the hook after the
// hand's release, which held it back; where the system takes a press into
// its state before the hook, its left still shows that press at the arming.
// A right click then starts no run.
void ArmedAgainAfterAHeldBackPress() {
    for (uint32_t phaseMs = 0; phaseMs < 50; ++phaseMs) {
        Hand::StartRun();
        simdesk::Advance(150 + phaseMs);
        Hand::ReleaseRight();
        Hand::ReleaseLeft();
        simdesk::Advance(16);
        Hand::Disarm();
        simdesk::Advance(300);
        ArmedARightClickStartsNoRun(std::to_string(phaseMs) + " ms into a click");
    }
}

// Held runs disarmed at every phase of a click as the hand lets go of the
// left: the UI thread, busy with the disarm, answers the release after it.
// Armed again at once, before the hand lets go of the right.
void DisarmedAsTheLeftIsLetGo() {
    for (uint32_t phaseMs = 0; phaseMs < 50; phaseMs += 5) {
        Hand::StartRun();
        simdesk::Advance(150 + phaseMs);
        simdesk::StallUi(1);
        Hand::ReleaseLeft();
        Hand::Disarm();
        Hand::Arm();
        simdesk::Advance(10);
        Hand::ReleaseRight();
        simdesk::Advance(300);
        EXPECT_FALSE(simdesk::SystemLeftDown()) << "at " << phaseMs << " ms";
    }
}

void FastClicks() {
    Settings::WaitDown.store(0);
    Settings::WaitUp.store(1);
}

// Held runs let go of quickly at every phase of a click at 10/40, the right
// first, a move, and the left 0 to 5 ms after the right: the worker's
// re-synchronising press may reach the hook before the hand's left release,
// which the windows get first.
void QuickLetGosWith(void (*letGoOfTheLeft)(uint32_t gapMs)) {
    for (uint32_t phaseMs = 0; phaseMs < 50; phaseMs += 5) {
        for (uint32_t gapMs = 0; gapMs <= 5; ++gapMs) {
            Hand::StartRun();
            simdesk::Advance(150 + phaseMs);
            Hand::ReleaseRight();
            letGoOfTheLeft(gapMs);
            simdesk::Advance(300);
            EXPECT_FALSE(simdesk::SystemLeftDown())
                << phaseMs << " ms into a click, the left " << gapMs << " ms after the right";
        }
    }
}
void QuickLetGos() {
    QuickLetGosWith([](uint32_t gapMs) {
        Hand::Move();
        simdesk::Advance(gapMs);
        Hand::ReleaseLeft();
    });
}
// The same, the hand's release taken by the system at its time, whatever the
// UI thread does: also while our hook waits in CallNextHookEx for another
// program's hook after ours, with the worker's re-synchronising press.
void QuickLetGosTakenAtTheirTime() {
    QuickLetGosWith([](uint32_t gapMs) { simdesk::PhysicalAfter(gapMs, WM_LBUTTONUP); });
}

// Held runs let go of at every phase of a click, the right first and the
// left 1 ms later, then disarmed or closed 0 to 3 ms after the left: the
// worker's last event, a press for the left it still takes as held, may
// reach the hook before the hand's release, kept in another program's hook,
// and the windows after it, with the engine already disarmed.
void EndedJustAfterALetGo(void (*end)()) {
    for (uint32_t phaseMs = 0; phaseMs < 50; phaseMs += 5) {
        for (uint32_t gapMs = 0; gapMs <= 3; ++gapMs) {
            Hand::StartRun();
            simdesk::Advance(150 + phaseMs);
            Hand::ReleaseRight();
            simdesk::Advance(1);
            Hand::ReleaseLeft();
            simdesk::Advance(gapMs);
            end();
            simdesk::Advance(300);
            EXPECT_FALSE(simdesk::SystemLeftDown())
                << phaseMs << " ms into a click, ended " << gapMs << " ms after the left";
            Hand::Arm();
        }
    }
}
void DisarmedJustAfterALetGo() {
    EndedJustAfterALetGo(Hand::Disarm);
}
void ClosedJustAfterALetGo() {
    EndedJustAfterALetGo(Hand::Close);
}

// A held run disarmed with both buttons held: the hook, which held back the
// right's press, stays in for its release, which would reach the windows
// alone, and goes once the hand lets go. Armed again after.
void DisarmedInAHeldRunTheRightLetGoAfter() {
    Hand::StartRun();
    simdesk::Advance(100);
    Hand::Disarm();
    simdesk::Advance(200);
    EXPECT_TRUE(simdesk::HookInstalled()) << "while the hand holds the right";
    Hand::ReleaseRight();
    simdesk::Advance(30);
    EXPECT_FALSE(simdesk::HookInstalled()) << "once the right is let go";
    Hand::ReleaseLeft();
    simdesk::Advance(50);
    Hand::Arm();
    EXPECT_FALSE(LoneRightReleasePassed(true));
}
// The same for a latched run whose ending right press is held as it is
// disarmed. The kept hook judges nothing: the run kept over the disarm goes
// on once armed again, and a right click ends it.
void DisarmedAsALatchedRunEnds() {
    Latch();
    simdesk::Advance(100);
    Hand::PressRight();
    Hand::Disarm();
    simdesk::Advance(50);
    Hand::ReleaseRight();
    simdesk::Advance(30);
    EXPECT_FALSE(simdesk::HookInstalled()) << "once the right is let go";
    Hand::Arm();
    simdesk::Advance(100);
    RightClick();
    EXPECT_FALSE(LoneRightReleasePassed(true));
}
// The window closed in a held run with both buttons held, the right let go
// 200 ms later: the close waits for that release, and no longer.
void ClosedInAHeldRunTheRightLetGoDuringTheWait() {
    Hand::StartRun();
    simdesk::Advance(100);
    simdesk::PhysicalAfter(200, WM_RBUTTONUP);
    const uint32_t closedAt = simdesk::Now();
    Hand::Close();
    EXPECT_FALSE(simdesk::HookInstalled());
    EXPECT_LE(simdesk::Now() - closedAt, 250U) << "the close waited past the right's release";
    simdesk::Advance(300);  // the release is through, the close waiting for it or not
    Hand::ReleaseLeft();
    simdesk::Advance(50);
    Hand::Arm();
    EXPECT_FALSE(LoneRightReleasePassed(true));
}
// The right let go before the disarm: the hook goes with it.
void RightLetGoBeforeTheDisarm() {
    Hand::StartRun();
    simdesk::Advance(100);
    Hand::ReleaseRight();
    Hand::Disarm();
    EXPECT_FALSE(simdesk::HookInstalled()) << "with the right let go";
    Hand::ReleaseLeft();
    simdesk::Advance(50);
    Hand::Arm();
    EXPECT_FALSE(LoneRightReleasePassed(true));
}
// Armed again while the hook is kept for the right's release: the new hook
// takes it over, and the run kept over the disarm ends at the release.
void ArmedAgainWhileTheHookIsKeptForTheRight() {
    Hand::StartRun();
    simdesk::Advance(100);
    Hand::Disarm();
    simdesk::Advance(100);
    Hand::Arm();
    simdesk::Advance(100);
    Hand::ReleaseRight();
    Hand::ReleaseLeft();
    EXPECT_FALSE(LoneRightReleasePassed(true));
}

// Latched runs ended by a right click at every phase of a click at 10/40,
// a move, and the left pressed 0 to 5 ms after the right release: the
// worker's re-synchronising release may reach the hook before the hand's
// press, which the windows get first. The hand holds the left: so must the
// windows.
void QuickPressesAfterARightClick() {
    for (uint32_t phaseMs = 0; phaseMs < 50; phaseMs += 5) {
        for (uint32_t gapMs = 0; gapMs <= 5; ++gapMs) {
            Latch();
            simdesk::Advance(150 + phaseMs);
            Hand::PressRight();
            Hand::ReleaseRight();
            Hand::Move();
            simdesk::Advance(gapMs);
            Hand::PressLeft();
            simdesk::Advance(300);
            EXPECT_TRUE(simdesk::SystemLeftDown())
                << phaseMs << " ms into a click, the left " << gapMs << " ms after the right";
            Hand::ReleaseLeft();
            simdesk::Advance(100);
        }
    }
}

// Latched runs at 0/1 ended by right clicks held 0 to 40 ms, and held runs
// ended 0 to 3 ms after they start: the windows see nothing of the right
// button.
void RunsEndedQuickly() {
    Settings::WaitDown.store(0);
    Settings::WaitUp.store(1);
    for (uint32_t holdMs = 0; holdMs <= 40; holdMs += 5) {
        Latch();
        simdesk::Advance(100 + holdMs);
        Hand::PressRight();
        simdesk::Advance(holdMs);
        Hand::ReleaseRight();
        simdesk::Advance(300);
        EXPECT_FALSE(RapidFireState::firing.load()) << "a right click held " << holdMs << " ms";
    }
    for (uint32_t runMs = 0; runMs <= 3; ++runMs) {
        Hand::StartRun();
        simdesk::Advance(runMs);
        Hand::ReleaseRight();
        Hand::ReleaseLeft();
        simdesk::Advance(300);
    }
    EXPECT_FALSE(SawSecondaryButton());
}

// A held run at 0/1 stalls for 969 ms 210 ms in; the hand lets go of the
// left 270 ms into the stall and of the right 42 ms later, then right-clicks
// with the left up 2 s after it.
void LetGoInAStallOfAFastRun() {
    Settings::WaitDown.store(0);
    Settings::WaitUp.store(1);
    Hand::StartRun();
    simdesk::Advance(210);
    simdesk::StallUi(969);
    simdesk::Advance(270);
    Hand::ReleaseLeft();
    simdesk::Advance(42);
    Hand::ReleaseRight();
    Watch(2700, true);
    EXPECT_FALSE(simdesk::SystemLeftDown());
    const size_t before = simdesk::Injections().size();
    RightClick();
    simdesk::Advance(300);
    EXPECT_LE(simdesk::Injections().size(), before + 1);
}

class WindowsInput : public DeskTest {
protected:
    // The case on a fresh desktop, then the promises, as the hand keeps
    // moving the mouse.
    void KeepsThePromises(const PromiseCase& c) const {
        SCOPED_TRACE(c.name);  // for the checks inside the gestures
        FreshDesk();
        otherDesktop = false;
        elevatedMs = 0;
        c.setUp();
        Arm();
        lastCheckAt = simdesk::Now();
        c.gesture();
        const uint32_t endedAt = simdesk::Now();
        const size_t injectedAtEnd = simdesk::Injections().size();
        // The hand keeps moving the mouse; the left must be up within the
        // worker's deadline for its events, not once the mouse stands still.
        Watch(2000, true);
        EXPECT_FALSE(simdesk::SystemLeftDown()) << c.name;
        EXPECT_FALSE(simdesk::SystemRightDown()) << c.name;
        EXPECT_FALSE(RapidFireState::firing.load()) << c.name;
        // No click once the gesture has ended the run: at most the event
        // that leaves the button as the hand has it, under no timer request.
        // Where the system removed the hook it never showed the gesture: the
        // worker stops once its own clicks stop coming back.
        const auto& injections = simdesk::Injections();
        for (size_t i = injectedAtEnd; i < injections.size(); ++i) {
            const uint32_t at = injections[i].time - endedAt;
            if (c.maxInstalls == 1) {
                EXPECT_EQ(injections[i].periodDepth, 0) << c.name << ": a click at " << at;
            } else {
                EXPECT_LE(at, 2000U) << c.name;
            }
        }
        if (c.maxInstalls == 1) {
            EXPECT_LE(injections.size(), injectedAtEnd + 1) << c.name;
        }
        EXPECT_TRUE(simdesk::HookInstalled()) << c.name;
        EXPECT_LE(simdesk::HookInstalls().size(), c.maxInstalls) << c.name;
        EXPECT_FALSE(LoneRightReleasePassed()) << c.name;
        Settings::WaitDown.store(Settings::kDefaultWaitDown);
        Settings::WaitUp.store(Settings::kDefaultWaitUp);
        Settings::LimitCount.store(Settings::kDefaultLimitCount);
        EXPECT_TRUE(GestureRuns()) << c.name;
    }

    void AtEveryMomentOfAClick(const PromiseCase& way) const;
};

TEST_F(WindowsInput, EveryWayOfDeliveringInputKeepsThePromises) {
    const PromiseCase cases[] = {
        {"a left release lost to a timeout", WindowsTimeouts, LeftLostInAStall, 1},
        {"a left release lost to a timeout, state before the hook",
         [] {
             WindowsTimeouts();
             StateBeforeHook();
         },
         LeftLostInAStall, 1},
        {"a left release lost as the hook is removed", RemovedAtFirstTimeout, LeftLostInAStall, 2},
        {"a left release lost to a timeout, LowLevelHooksTimeout set to 5 s", TimeoutSetTo5s,
         LeftLostInAStallPastTheLongestTimeout, 1},
        {"a worker's click lost to a timeout", WindowsTimeouts, WorkerClickLostInAStall, 1},
        {"a release lost to a timeout, then a held run", WindowsTimeouts, ReleaseLostThenAHeldRun, 1},
        {"the left passed unseen just after arming, then a run at its limit", WindowsTimeouts,
         LeftPassedUnseenAfterArmingThenARunAtItsLimit, 1},
        {"a worker's click lost as the hook is removed", RemovedAtFirstTimeout, WorkerClickLostInAStall, 2},
        {"a worker's click lost as the hook is removed, then typing", RemovedAtFirstTimeout, WorkerClickLostThenTyping,
         2},
        {"moves then keys in a slow latched run", SlowPresses, MovesThenKeysInASlowLatchedRun, 1},
        {"moves then keys in a slow latched run, the pointer following held-back moves",
         [] {
             SlowPresses();
             simdesk::SetCursorFollowsHeldBackMoves(true);
         },
         MovesThenKeysInASlowLatchedRun, 1},
        {"a move then keys in a latched run of 2 s clicks", [] {}, MoveThenKeysInALatchedRunOf2sClicks, 1},
        {"a move then keys in a latched run of 2 s clicks, the pointer following held-back moves",
         [] { simdesk::SetCursorFollowsHeldBackMoves(true); }, MoveThenKeysInALatchedRunOf2sClicks, 1},
        // The latching release, held back, takes the system's left up while
        // the worker's press is down: no sign of a dropped hook.
        {"moves then keys in a slow latched run, state before the hook",
         [] {
             SlowPresses();
             StateBeforeHook();
         },
         MovesThenKeysInASlowLatchedRun, 1},
        {"the hook lost while the worker's press is down", SlowPresses, HookLostWhileTheWorkersPressIsDown, 2},
        {"a right click in a stall", WindowsTimeouts, RightClickInAStall, 1},
        {"a right click in a stall, state before the hook",
         [] {
             WindowsTimeouts();
             StateBeforeHook();
         },
         RightClickInAStall, 1},
        {"a right click in a stall that removes the hook", RemovedAtFirstTimeout, RightClickInAStall, 2},
        {"the hook lost in a run held open at its limit", [] {}, HookLostAtTheLimit, 2},
        {"a click behind a long backlog", WindowsTimeouts, ClickBehindALongBacklog, 1},
        {"the hook lost in a run after arming again", [] {}, HookLostAfterArmingAgain, 3},
        {"the last press of a run held at its limit lost to a timeout", WindowsTimeouts, LastPressLostAtTheLimit, 1},
        {"a middle button's release and press lost in a stall", WindowsTimeouts, MiddleButtonLostInAStall, 1},
        {"a middle button's release and press lost in a stall, state before the hook",
         [] {
             WindowsTimeouts();
             StateBeforeHook();
         },
         MiddleButtonLostInAStall, 1},
        {"a run's right let go and pressed again in a stall", WindowsTimeouts, RunsRightLostInAStall, 1},
        {"a run's right let go and pressed again in a stall, state before the hook",
         [] {
             WindowsTimeouts();
             StateBeforeHook();
         },
         RunsRightLostInAStall, 1},
        {"a release lost to a timeout, the hand still beside another program's moves", WindowsTimeouts,
         ReleaseLostInAStallForeignMovesAfter, 1},
        {"a release lost to a timeout, the hand still beside another program's moves, Windows' clock and stamps",
         [] {
             WindowsTimeouts();
             WindowsClockAndStamps();
         },
         ReleaseLostInAStallForeignMovesAfter, 1},
        {"the last press at the limit dropped behind an elevated window", [] {}, LastPressDroppedBehindAnElevatedWindow,
         1},
        {"the last press at the limit dropped behind an elevated window, Windows' clock and stamps",
         WindowsClockAndStamps, LastPressDroppedBehindAnElevatedWindow, 1},
        {"a latched run, buttons as made", [] {}, LatchedRunLeftHanded, 1},
        {"a latched run, buttons swapped", LeftHanded, LatchedRunLeftHanded, 1},
        {"buttons swapped while the worker's press is down", SlowClicks, SwapWhileThePressIsDown, 1},
        {"buttons swapped back while the worker's press is down", SlowClicksLeftHanded, SwapWhileThePressIsDown, 1},
        {"buttons swapped while the worker's button is up", SlowClicks, SwapWhileTheButtonIsUp, 1},
        {"buttons swapped back while the worker's button is up", SlowClicksLeftHanded, SwapWhileTheButtonIsUp, 1},
        {"typing in a quiet latched run, display as made", QuietLatchedRun, TypingInAQuietLatchedRun, 1},
        {"typing in a quiet latched run, display at 150 %, GetPhysicalCursorPos physical", Scaled,
         TypingInAQuietLatchedRun, 1},
        {"typing in a quiet latched run, display at 150 %, GetPhysicalCursorPos logical", ScaledPhysicalCursorLogical,
         TypingInAQuietLatchedRun, 1},
        {"moved at a UAC prompt, then typing", [] {}, MovedAtAPromptThenTyping, 1},
        {"the left pressed at a UAC prompt and held as it goes, then typing", [] {}, LeftPressedAtAPromptHeldThenTyping,
         1},
        {"a move then typing, display at 150 %, GetPhysicalCursorPos physical", Scaled, MoveThenTyping, 1},
        {"a move then typing, display at 150 %, GetPhysicalCursorPos logical", ScaledPhysicalCursorLogical,
         MoveThenTyping, 1},
        {"a held run after a pen's click on the window", PenClickedTheWindow, HeldRun, 1},
        {"another program's move at the run's end", [] {}, ForeignMoveAtTheRunsEnd, 1},
        {"another program's moves all through held and latched runs", [] {}, ForeignMovesAllThrough, 1},
        {"another program's moves in held and latched runs", [] {}, ForeignMovesOfItsOwn, 1},
        {"another program's moves with the worker's mark in held and latched runs", [] {},
         ForeignMovesWithTheWorkersMark, 1},
        {"another program's replayed click with the worker's mark after a run", [] {},
         ReplayedClickWithTheWorkersMarkAfterARun, 1},
        {"the hook lost after another program's move", [] {}, HookLostAfterAForeignMove, 2},
        {"the hook lost after another program's move stamped an hour ahead", [] {},
         HookLostAfterAForeignMoveStampedAnHourAhead, 2},
        {"a latched run at its limit, typing for 5 s", LockedAtTheLimit, DesktopAwayInALatchedRun, 1},
        {"a latched run at its limit, the screen locked for 5 s",
         [] {
             LockedAtTheLimit();
             otherDesktop = true;
         },
         DesktopAwayInALatchedRun, 1},
        {"a latched run of 10 s presses, typing for 12 s", LockedWithPressesOf10s, DesktopAwayInALatchedRun, 1},
        {"a latched run of 10 s presses, the screen locked for 12 s",
         [] {
             LockedWithPressesOf10s();
             otherDesktop = true;
         },
         DesktopAwayInALatchedRun, 1},
        {"a run of 10 s presses ended by a right click", [] {}, LockedAsARunEnds, 1},
        {"a run of 10 s presses ended by a right click as the screen is locked", [] { otherDesktop = true; },
         LockedAsARunEnds, 1},
        // Installed again by the armings.
        {"disarmed and armed again in a latched run", [] {}, RearmedDuringALatchedRun, 3},
        {"armed again while the screen is locked, in a latched run kept over a disarm", [] {},
         ArmedWhileLockedDuringAKeptRun, 2},
        {"armed again while the screen is locked, in a latched run kept over a disarm, the right held all along", [] {},
         ArmedWhileLockedDuringAKeptRunTheRightHeld, 2},
        {"armed again behind an elevated window, in a latched run kept over a disarm", [] {},
         ArmedBehindAnElevatedWindowDuringAKeptRun, 2},
        {"armed again behind an elevated window, in a latched run kept over a disarm, state before the hook",
         StateBeforeHook, ArmedBehindAnElevatedWindowDuringAKeptRun, 2},
        {"armed on the hand's press after the worker's", [] {}, ArmedOnThePressOfTheHandsAfterTheWorkers, 2},
        {"armed again behind an elevated window that dropped the release of the worker's press", SlowPresses,
         ArmedAgainBehindAnElevatedWindowOnTheWorkersPress, 2},
        {"a latched run at 200/200, the hand moving", SlowClicks, ElevatedWhileThePressIsDown, 1},
        // The worker's release is dropped: its deadline passes with the window
        // in front (3 s) or 20 ms before it goes (1.65 s).
        {"a latched run at 200/200, an elevated window in front for 1.65 s as the press is down",
         [] {
             SlowClicks();
             elevatedMs = 1650;
         },
         ElevatedWhileThePressIsDown, 1},
        {"a latched run at 200/200, an elevated window in front for 3 s as the press is down",
         [] {
             SlowClicks();
             elevatedMs = 3000;
         },
         ElevatedWhileThePressIsDown, 1},
        {"no run, an elevated window in front for 0.6 s, then keys", [] {}, ElevatedWhileIdleThenKeys, 1},
        {"a latched run at 0/1, a stall as an elevated window comes", FastClicks, StallAsAnElevatedWindowComes, 1},
        {"a latched run at 0/1, a stall as an elevated window comes, the hook removed at its first timeout",
         [] {
             FastClicks();
             RemovedAtFirstTimeout();
         },
         StallAsAnElevatedWindowComes, 2},
        {"a latched run at its limit, an elevated window in front for 0.6 s, then keys", [] {},
         ElevatedAtTheLimitThenKeys, 1},
        {"a latched run at its limit, let go of after its last press, then an elevated window", [] {},
         ElevatedAfterTheLetGoAtTheLimit, 1},
        {"a latched run at its limit, let go of after its last press, then an elevated window, state before the hook",
         StateBeforeHook, ElevatedAfterTheLetGoAtTheLimit, 1},
        {"a latched run at 200/200 at its limit, an elevated window that no check sees as the last press goes out",
         SlowClicks, UnseenElevatedWindowAsTheLastPressGoesOut, 1},
        {"a run of 10 s presses ended by a right click, an elevated window that no check sees as the release goes out",
         SlowPresses, UnseenElevatedWindowAsTheReleaseGoesOut, 1},
        // Installed again: with no event of the hand's since, nothing tells the
        // dropped release from one that went past a dead hook.
        {"a run of 10 s presses ended by a right click, an elevated window that no check sees as the release goes out, "
         "the mouse still",
         SlowPresses, UnseenElevatedWindowAsTheReleaseGoesOutTheMouseStill, 2},
        {"a latched run at 9999/9999, the hook dropped before a release",
         [] {
             Settings::WaitDown.store(9999);
             Settings::WaitUp.store(9999);
         },
         HookDroppedBeforeTheReleaseOf10sPresses, 2},
        {"back from two minutes in an elevated window", [] {}, BackFromAnElevatedWindowToALiveHook, 1},
        {"back from two minutes in an elevated window to a hook removed at its first timeout", [] {},
         BackFromAnElevatedWindowToARemovedHook, 2},
        {"back from two minutes in an elevated window to a hook removed at its first timeout, the hand only moving",
         [] {}, BackFromAnElevatedWindowToARemovedHookOnlyMoving, 2},
        {"the last press at the limit lost, the hand still", WindowsTimeouts, LastPressLostAtTheLimitTheHandStill, 1},
        {"the last press at the limit lost, the hand still, Windows' clock and stamps", WindowsClockAndStamps,
         LastPressLostAtTheLimitTheHandStill, 1},
        {"the left let go while disarmed on the worker's press", [] {}, LeftLetGoWhileDisarmedOnTheWorkersPress, 2},
        {"a sparse run's right release lost", SparseClicks, SparseRunRightReleaseLostInAStall, 1},
        {"a sparse run's right release lost, Windows' clock and stamps", SparseClicksWindowsClockAndStamps,
         SparseRunRightReleaseLostInAStall, 1},
        {"a sparse run's right click lost", SparseClicks, RightClickInAStall, 1},
        {"a sparse run's right click lost, Windows' clock and stamps", SparseClicksWindowsClockAndStamps,
         RightClickInAStall, 1},
        {"the left lost before the worker's release", LongPresses, LeftLostInAStall, 1},
        {"the left lost before the worker's release, state before the hook",
         [] {
             LongPresses();
             StateBeforeHook();
         },
         LeftLostInAStall, 1},
        {"the left lost before the worker's release, state before the hook, Windows' clock and stamps",
         [] {
             LongPresses();
             StateBeforeHook();
             WindowsClockAndStamps();
         },
         LeftLostInAStall, 1},
        // Installed again by the arming.
        {"a held run's left lost in a stall, then disarmed", [] {}, LeftLostThenDisarmed, 2},
        {"a held run's left lost in a stall, then disarmed, state before the hook", StateBeforeHook,
         LeftLostThenDisarmed, 2},
        {"a held run's left lost in a stall, then the window closed, state before the hook", StateBeforeHook,
         LeftLostThenClosed, 2},
        {"the left lost before the worker's release, stamped when processed",
         [] {
             LongPresses();
             StampedWhenProcessed();
         },
         LeftLostInAStall, 1},
        {"a right press lost, its release answered", SparseClicks, RightPressLostItsReleaseAnswered, 1},
        {"a right press lost, its release answered, the coarse clock",
         [] {
             SparseClicks();
             CoarseClock();
         },
         RightPressLostItsReleaseAnswered, 1},
        {"a held run through a stall just past the timeout", [] {}, HeldRunThroughAStallOf310Ms, 1},
        {"a held run through a stall just past the timeout, Windows' clock and stamps", WindowsClockAndStamps,
         HeldRunThroughAStallOf310Ms, 1},
        {"the right let go as a held run stalls just past the timeout", [] {}, RightLetGoAsAHeldRunStalls, 1},
        {"the right let go as a held run stalls just past the timeout, Windows' clock and stamps",
         WindowsClockAndStamps, RightLetGoAsAHeldRunStalls, 1},
        {"a held run through a stall past the timeout", [] {}, HeldRunThroughAStallOf500Ms, 1},
        {"a held run through a stall just past the timeout, state before the hook", StateBeforeHook,
         HeldRunThroughAStallOf310MsItsRightShown, 1},
        {"a held run through a stall just past the timeout, state before the hook, Windows' clock and stamps",
         [] {
             StateBeforeHook();
             WindowsClockAndStamps();
         },
         HeldRunThroughAStallOf310MsItsRightShown, 1},
        {"a held run through a stall past the timeout, state before the hook", StateBeforeHook,
         HeldRunThroughAStallOf500MsItsRightShown, 1},
        {"a held run through a stall just past the timeout, state before the hook, the left let go and pressed again",
         StateBeforeHook, HeldRunThroughAStallItsRightShownTheLeftPressedAgain, 1},
        {"the right let go as a held run stalls just past the timeout, state before the hook", StateBeforeHook,
         RightLetGoAsAHeldRunStalls, 1},
        {"the right let go as a held run stalls just past the timeout, state before the hook, Windows' clock and "
         "stamps",
         [] {
             StateBeforeHook();
             WindowsClockAndStamps();
         },
         RightLetGoAsAHeldRunStalls, 1},
        {"a held run through a stall inside a timeout of a second", TimeoutOfASecond,
         HeldRunThroughAStallInsideTheTimeout, 1},
        {"a held run through a stall inside a timeout of a second, Windows' clock and stamps",
         [] {
             TimeoutOfASecond();
             WindowsClockAndStamps();
         },
         HeldRunThroughAStallInsideTheTimeout, 1},
        {"quick let-gos", [] {}, QuickLetGos, 1},
        {"quick let-gos, another program's hook before ours", ForeignHookBeforeOurs, QuickLetGos, 1},
        {"quick let-gos, another program's hook after ours", ForeignHookAfterOurs, QuickLetGos, 1},
        {"quick let-gos taken at their time", [] {}, QuickLetGosTakenAtTheirTime, 1},
        {"quick let-gos taken at their time, another program's hook after ours, calls nested",
         NestedCallsWithAForeignHookAfterOurs, QuickLetGosTakenAtTheirTime, 1},
        {"quick presses after a right click", [] {}, QuickPressesAfterARightClick, 1},
        {"quick presses after a right click, another program's hook before ours", ForeignHookBeforeOurs,
         QuickPressesAfterARightClick, 1},
        {"quick presses after a right click, another program's hook after ours", ForeignHookAfterOurs,
         QuickPressesAfterARightClick, 1},
        {"quick let-gos, the coarse clock", CoarseClock, QuickLetGos, 1},
        {"quick let-gos, the coarse clock, another program's hook before ours",
         [] {
             CoarseClock();
             ForeignHookBeforeOurs();
         },
         QuickLetGos, 1},
        {"quick let-gos, the coarse clock, another program's hook after ours",
         [] {
             CoarseClock();
             ForeignHookAfterOurs();
         },
         QuickLetGos, 1},
        {"let go in a stall of a fast run, a timeout of a second", TimeoutOfASecond, LetGoInAStallOfAFastRun, 1},
        {"let go in a stall of a fast run, a timeout of a second, another program's hook before ours",
         [] {
             TimeoutOfASecond();
             ForeignHookBeforeOurs();
         },
         LetGoInAStallOfAFastRun, 1},
        {"let go in a stall of a fast run, a timeout of a second, another program's hook after ours",
         [] {
             TimeoutOfASecond();
             ForeignHookAfterOurs();
         },
         LetGoInAStallOfAFastRun, 1},
        {"the hook lost in a fast latched run", FastClicks, HookLostWhileTheWorkersPressIsDown, 2},
        {"the hook lost in a fast latched run, another program's hook before ours",
         [] {
             FastClicks();
             simdesk::AddForeignHook(true, 2, 4);
         },
         HookLostWhileTheWorkersPressIsDown, 2},
        {"armed as the left is let go", [] {}, ArmedAsTheLeftIsLetGo, 2},
        {"armed as the left is let go, another program's hook after ours", SlowForeignHookAfterOurs,
         ArmedAsTheLeftIsLetGo, 2},
        {"armed as the left is let go, another program's hook after ours, state before the hook",
         [] {
             SlowForeignHookAfterOurs();
             StateBeforeHook();
         },
         ArmedAsTheLeftIsLetGo, 2},
        {"armed as the left is let go, a right click behind it", [] {}, ArmedAsTheLeftIsLetGoARightClickBehind, 2},
        {"armed as the left is let go, a right click behind it, another program's hook before ours",
         ForeignHookBeforeOurs, ArmedAsTheLeftIsLetGoARightClickBehind, 2},
        {"armed as the left is let go, a right click behind it, another program's hook after ours",
         SlowForeignHookAfterOurs, ArmedAsTheLeftIsLetGoARightClickBehind, 2},
        {"armed as the left is let go, a right click behind it, another program's hook after ours, state before the "
         "hook",
         [] {
             SlowForeignHookAfterOurs();
             StateBeforeHook();
         },
         ArmedAsTheLeftIsLetGoARightClickBehind, 2},
        {"armed as the left is pressed, a quick right click", [] {}, ArmedAsTheLeftIsPressedThenAQuickRightClick, 2},
        {"armed as the left is pressed, a quick right click, another program's hook before ours", ForeignHookBeforeOurs,
         ArmedAsTheLeftIsPressedThenAQuickRightClick, 2},
        {"armed as the left is pressed, a quick right click, another program's hook after ours",
         SlowForeignHookAfterOurs, ArmedAsTheLeftIsPressedThenAQuickRightClick, 2},
        {"armed as the left is pressed", [] {}, ArmedAsTheLeftIsPressed, 2},
        {"armed as the left is pressed, another program's hook before ours", ForeignHookBeforeOurs,
         ArmedAsTheLeftIsPressed, 2},
        {"armed as the left is pressed, another program's hook after ours", SlowForeignHookAfterOurs,
         ArmedAsTheLeftIsPressed, 2},
        {"armed as the left is pressed, another program's hook after ours, state before the hook",
         [] {
             SlowForeignHookAfterOurs();
             StateBeforeHook();
         },
         ArmedAsTheLeftIsPressed, 2},
        {"armed again as the left is let go", [] {}, ArmedAgainAsTheLeftIsLetGo, 16},
        {"armed again as the left is let go, another program's hook before ours", ForeignHookBeforeOurs,
         ArmedAgainAsTheLeftIsLetGo, 16},
        {"armed again as the left is let go, another program's hook after ours", SlowForeignHookAfterOurs,
         ArmedAgainAsTheLeftIsLetGo, 16},
        {"armed again after a held-back press, state before the hook", StateBeforeHook, ArmedAgainAfterAHeldBackPress,
         51},
        {"armed again after a held-back press, another program's hook before ours, state before the hook",
         SlowForeignHookBeforeOursStateBeforeHook, ArmedAgainAfterAHeldBackPress, 51},
        {"armed again after a held-back press, another program's hook after ours, state before the hook",
         [] {
             ForeignHookAfterOurs();
             StateBeforeHook();
         },
         ArmedAgainAfterAHeldBackPress, 51},
        {"disarmed as the left is let go", [] {}, DisarmedAsTheLeftIsLetGo, 11},
        {"disarmed just after a let-go", [] {}, DisarmedJustAfterALetGo, 41},
        {"disarmed just after a let-go, another program's hook before ours", ForeignHookBeforeOurs,
         DisarmedJustAfterALetGo, 41},
        {"disarmed just after a let-go, another program's hook after ours", ForeignHookAfterOurs,
         DisarmedJustAfterALetGo, 41},
        {"closed just after a let-go", [] {}, ClosedJustAfterALetGo, 41},
        {"closed just after a let-go, another program's hook before ours", ForeignHookBeforeOurs, ClosedJustAfterALetGo,
         41},
        {"closed just after a let-go, another program's hook after ours", ForeignHookAfterOurs, ClosedJustAfterALetGo,
         41},
        {"disarmed in a held run, the right let go after", [] {}, DisarmedInAHeldRunTheRightLetGoAfter, 2},
        {"disarmed in a held run, the right let go after, another program's hook before ours", ForeignHookBeforeOurs,
         DisarmedInAHeldRunTheRightLetGoAfter, 2},
        {"disarmed in a held run, the right let go after, another program's hook after ours", ForeignHookAfterOurs,
         DisarmedInAHeldRunTheRightLetGoAfter, 2},
        {"disarmed in a held run, the right let go after, state before the hook", StateBeforeHook,
         DisarmedInAHeldRunTheRightLetGoAfter, 2},
        {"disarmed as a latched run ends", [] {}, DisarmedAsALatchedRunEnds, 2},
        {"disarmed as a latched run ends, state before the hook", StateBeforeHook, DisarmedAsALatchedRunEnds, 2},
        {"closed in a held run, the right let go during the wait", [] {}, ClosedInAHeldRunTheRightLetGoDuringTheWait,
         2},
        {"closed in a held run, the right let go during the wait, another program's hook before ours",
         ForeignHookBeforeOurs, ClosedInAHeldRunTheRightLetGoDuringTheWait, 2},
        {"closed in a held run, the right let go during the wait, another program's hook after ours",
         ForeignHookAfterOurs, ClosedInAHeldRunTheRightLetGoDuringTheWait, 2},
        {"closed in a held run, the right let go during the wait, state before the hook", StateBeforeHook,
         ClosedInAHeldRunTheRightLetGoDuringTheWait, 2},
        {"the right let go before the disarm", [] {}, RightLetGoBeforeTheDisarm, 2},
        {"the right let go before the disarm, state before the hook", StateBeforeHook, RightLetGoBeforeTheDisarm, 2},
        {"armed again while the hook is kept for the right", [] {}, ArmedAgainWhileTheHookIsKeptForTheRight, 2},
        {"armed again while the hook is kept for the right, another program's hook after ours", ForeignHookAfterOurs,
         ArmedAgainWhileTheHookIsKeptForTheRight, 2},
        {"armed again in a held run, then a stall", [] {}, RearmedInAHeldRunThenAStall, 2},
        {"runs ended quickly", [] {}, RunsEndedQuickly, 1},
        {"runs ended quickly, another program's hook before ours", ForeignHookBeforeOurs, RunsEndedQuickly, 1},
        {"runs ended quickly, another program's hook after ours", ForeignHookAfterOurs, RunsEndedQuickly, 1},
        {"an elevated window in front for 30 s during a run", [] {}, ElevatedWindowDuringARun, 1},
        // The system answers 0 for every button while the elevated window is
        // in front; before the hook, it takes the held-back press into its
        // state.
        {"the right pressed again in an elevated window during a held run", [] {}, RightPressedAgainInAnElevatedWindow,
         1},
        {"the right pressed again in an elevated window during a held run, state before the hook", StateBeforeHook,
         RightPressedAgainInAnElevatedWindow, 1},
    };
    for (const PromiseCase& c : cases) KeepsThePromises(c);
}

// Each way at each of the 50 ms of a click, as a test of its own, so that
// the four run side by side.
void WindowsInput::AtEveryMomentOfAClick(const PromiseCase& way) const {
    for (atMs = 0; atMs < 50; ++atMs) {
        SCOPED_TRACE("at " + std::to_string(atMs) + " ms");
        KeepsThePromises(way);
    }
}

TEST_F(WindowsInput, AnElevatedWindowAtEveryMomentOfAClick) {
    AtEveryMomentOfAClick({"an elevated window in front for 1.65 s", [] {}, ElevatedAtAMomentOfAClick, 1});
}

TEST_F(WindowsInput, TheScreenLockedAtEveryMomentOfAClick) {
    AtEveryMomentOfAClick({"the screen locked for 2 s", [] {}, LockedAtAMomentOfAClick, 1});
}

TEST_F(WindowsInput, ButtonsSwappedAtEveryMomentOfAClick) {
    AtEveryMomentOfAClick({"buttons swapped", [] {}, SwapAtAMomentOfAClick, 1});
    AtEveryMomentOfAClick({"buttons swapped back", LeftHanded, SwapAtAMomentOfAClick, 1});
}

}  // namespace
