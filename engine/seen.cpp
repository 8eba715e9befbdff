// What the hook saw, what the windows saw and what the system has: the
// engine's verdict on each mouse event beyond the gesture rules', and the
// views of the mouse that the worker and the watchdog read. Runs on the UI
// thread, inside the system's input path: no lock, no allocation.
//
// Beyond the gesture rules, the verdict holds three rules:
// - the release rule: a release of the right, middle or an extra button is
//   held back exactly when its press was (the press may have reached the
//   windows before a run, past a hook timeout or while disarmed; holding back
//   its release would leave that button down for them), whatever the rules
//   say: a run that ended before it, its gesture lost, must not show the
//   windows the release of a press they never had. A press the hook held
//   back and then did not see made again is told by the system's button
//   when it can be: down as the release reaches the hook, where the state
//   changes once an event has passed; at a fresh hook, where it changes
//   before the hook, no such press is kept;
// - lost events: Windows waits for a low-level hook up to its timeout and
//   then passes the event on unexamined, never to show it to the hook. The
//   system waits for the hook on each event up to the timeout in force, so
//   every event lost took a whole timeout of a UI thread that did not
//   answer. The witness is the UI thread's own latency: the time since it
//   last answered, a hook's call or the beat (a timer that runs while the
//   hook's verdicts depend on the hand: a run open, the left held or a press
//   held back). When the UI thread answers after a gap that may hold a
//   timeout, events of the hand's may have gone past. Then the hook no
//   longer knows the hand (ForgetTheHand), unless a held run's right is
//   down for the system, which then tells the hand's (the run goes on, its
//   left unsure), and forgets the presses it held back that the system now
//   has down and may not have had at the press: those reached the windows
//   past the hook. Neither the clock's grain nor
//   the events' stamps enter: Windows stamps an event when it takes it to
//   the hooks, after its wait.
// - a stale re-synchronisation: the worker decided its re-synchronising event
//   on the hand's button as the hook had last seen it; a change of the hand's
//   that was still waiting for this thread reached the windows first. Outside
//   a run, such an event that would take the button away from the hand is
//   held back, and the worker's view of the button goes back to the windows'.
//   (During a run buttonDown is the worker's alone, and a run that began
//   meanwhile takes the button over.)
#include <algorithm>

#include "engine.h"
#include "hook/hook.h"

DWORD hookSeenTime = 0;
std::atomic<DWORD> hookSeenHandTime{0};
POINT hookSeenCursor = {0, 0};
bool hookSeenLeftDown = false;
POINT windowsCursor = {0, 0};
POINT cursorHookKnew = {0, 0};
std::atomic<bool> windowsLeftDown{false};
std::atomic<bool> windowsLeftIsWorkers{false};
std::atomic<uint32_t> backWithTheWorkersPress{0};
std::atomic<uint32_t> hookSeenWorkerSerial{0};
std::atomic<uint32_t> windowsOrderDiffered{0};
std::atomic<uint32_t> windowsOrderUnsure{0};
std::atomic<DWORD> hookTimeoutMs{300};
std::atomic<uint32_t> hookAnsweredAfterStalls{0};
int hookCallsPassingOn = 0;

namespace {

// When the UI thread last answered: a hook's call or the beat.
DWORD uiAnsweredAt = 0;

// A silence that may hold a timeout was witnessed, and the hook has not been
// called since.
bool stallAwaitsTheHook = false;

// The held run (its runState) that went on through such a silence, which
// may have cost the hand's left release, while the hook has seen no left
// event of the hand's since; 0, which no open run has, otherwise.
uint32_t runWithTheLeftUnsure = 0;

// The stamp and the direction of the newest left event of the worker's that
// the hook passed on, if any since it was installed.
DWORD workerLeftStamp = 0;
bool workerLeftDown = false;
bool workerLeftPassed = false;
// Whether that event's call may still wait in CallNextHookEx, and how many
// calls waited there outside it: a call with no more outside it comes once
// that one has returned.
bool workerLeftWithTheNextHooks = false;
int workerLeftCallsOutside = 0;

UINT_PTR beatTimer = 0;

// Disarmed, the hook stays in while the hand holds the right whose press it
// held back, for that release alone, from this time on (UI thread only).
bool hookKeptForTheRight = false;
DWORD hookKeptSince = 0;

// Whether the hook has seen a left event of the hand's since it was
// installed, and whether the beat has come since.
bool handLeftSeenSinceInstall = false;
bool beatSinceInstall = false;

// Whether the hook held back the last press of the right, middle, first and
// second extra buttons, and whether the system had that button down as the
// hook held the press back (where the system takes a button into its state
// before the hook is called, a held-back press is in it). Kept over a disarm,
// as the gesture flags are.
bool pressHeldBack[4] = {false, false, false, false};
bool downAtHeldBackPress[4] = {false, false, false, false};

int OtherButton(WPARAM message, DWORD mouseData) {
    switch (message) {
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: return 0;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: return 1;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP: return (mouseData >> 16) == 2 ? 3 : 2;
        default: return -1;
    }
}

bool IsPress(WPARAM message) {
    return message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_XBUTTONDOWN;
}

bool IsLeft(WPARAM message) {
    return message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
}

// The worker's press that the hook held back, where the system took it into
// its state before the hook (its left shows down as the hook is called, the
// windows' left up): the system's left then tells of a press that neither
// the hand nor the windows have, until the next left event. Kept over a
// disarm, as no hook sees the hand's events meanwhile.
bool heldBackPressInState = false;

bool StaleResynchronisation(WPARAM message) {
    using namespace RapidFireState;
    if (firing.load() || (message == WM_LBUTTONDOWN) == leftHeld.load()) return false;
    buttonDown.store(windowsLeftDown.load());
    heldBackPressInState = message == WM_LBUTTONDOWN && !windowsLeftDown.load() && SystemLeftButtonDown();
    return true;
}

// How far an event's serial lies past the newest of the worker's the hook saw.
uint32_t SerialsAhead(const MSLLHOOKSTRUCT& event) {
    return (static_cast<uint32_t>(event.dwExtraInfo) - hookSeenWorkerSerial.load()) & kWorkerSerialMask;
}

// The worker's own events carry its mark and a serial that it has sent and
// the hook not yet seen. Another program's event may carry the mark too (a
// tool that replays recorded input carries it for certain), but its serial
// is then one the worker sent long ago or none it sent at all: such an event
// passes on as anyone's, and neither ends a run nor answers for one. Only
// one that carries exactly a serial still on its way, a chance of one in
// 32,768 while one is, is taken for the worker's; the worker's own then
// passes as a repeat.
bool IsWorkersEvent(const MSLLHOOKSTRUCT& event) {
    if (event.flags == 0 || (event.dwExtraInfo & kWorkerMarkMask) != kWorkerMark) return false;
    const uint32_t ahead = SerialsAhead(event);
    return ahead != 0 && ahead <= ((workerSentSerial.load() - hookSeenWorkerSerial.load()) & kWorkerSerialMask);
}

bool SystemHasButtonDown(int button) {
    switch (button) {
        case 0: return SystemRightButtonDown();
        case 1: return (GetAsyncKeyState(VK_MBUTTON) & 0x8000) != 0;
        case 2: return (GetAsyncKeyState(VK_XBUTTON1) & 0x8000) != 0;
        default: return (GetAsyncKeyState(VK_XBUTTON2) & 0x8000) != 0;
    }
}

// A button the system has down whose press the hook held back may have been
// pressed again past the hook: the windows have it then, and its release
// must reach them. One the system has up stays held back, so that the
// windows never see the release of a press they did not get. Where the
// system takes a held-back press into its state, a press still held looks
// the same as one made again: it stays held back if the system had it down
// as the hook held it back and the hand cannot have let it go and pressed it
// again unseen, in a stall too short for two of its events to go past; over
// a longer stall, a disarm or a dropped hook it does not, since a button
// left down for the windows is worse than a release they see alone. There
// the system's button tells nothing at the hook's call for a release: the
// release is in the state already, the press gone past before it or not.
void ForgetPressesTheWindowsGot(bool pressedAgainMayBeUnseen) {
    for (int button = 0; button < 4; ++button) {
        const bool down = SystemHasButtonDown(button);
        if (pressHeldBack[button] &&
            (pressedAgainMayBeUnseen ? down || downAtHeldBackPress[button] : down && !downAtHeldBackPress[button]))
            pressHeldBack[button] = false;
    }
}

// A held run whose right the system has down: the system's right button is
// the hand's alone (the worker presses only the left), and the hand holds it,
// pressed again past the hook or never let go. Where the system takes a
// held-back press into its state only once the event has passed, the run's
// right press is not in it, and a held run ends after the stall as one whose
// right release went past the hook would.
bool HeldRunKeepsItsRight() {
    using namespace RapidFireState;
    return firing.load() && leftHeld.load() && SystemRightButtonDown();
}

// The UI thread answers, a hook's call or the beat, at now. A silence that
// may hold a timeout may have cost events of the hand's, whatever the
// worker's own cost: the system waits for the hook on the hand's events and
// on each injecting thread's apart (Wine does; Windows documents nothing),
// so that each of them can lose one in the same timeout. A held run whose
// right the system shows held goes on: the left, which the worker's events
// may hide from the system's button, is unsure until the hook sees it.
void HandleAnswer(DWORD now) {
    const DWORD gap = now - uiAnsweredAt;
    uiAnsweredAt = now;
    const DWORD timeout = hookTimeoutMs.load();
    if (gap + 2 * kClockGrainMs < timeout) return;
    stallAwaitsTheHook = true;
    ForgetPressesTheWindowsGot(gap + 3 * kClockGrainMs >= 2 * timeout);
    if (HeldRunKeepsItsRight()) {
        runWithTheLeftUnsure = RapidFireState::runState.load();
        return;
    }
    ForgetTheHand();
}

bool VerdictsDependOnTheHand() {
    using namespace RapidFireState;
    return firing.load() || leftHeld.load() || pressHeldBack[0] || pressHeldBack[1] || pressHeldBack[2] ||
           pressHeldBack[3];
}

// Arming reads the system's left, which a change of the hand's still with
// another program's hook after ours, past ours, has not reached: the new
// hook never sees it, and a let-go kept held would let a right click start a
// run, a press taken as up would cost the hand's next run. By the first beat
// such a change has passed the chain, and the beat reads the system's left
// again as the arming did, as does a right press before it (one that waited
// behind the change in the chain comes to the hook once the change is
// through): only where no event of the hand's told the hook of the left,
// outside a run, with nothing of the worker's on its way and the windows'
// left not the worker's (its press or its release, a run's first click over
// the hand's held left, is the system's button then). After a stall too:
// outside a run, with nothing of the worker's on its way, the system's left
// is the hand's.
void TakeTheLeftNoEventToldOf() {
    using namespace RapidFireState;
    if (beatSinceInstall || handLeftSeenSinceInstall || firing.load() ||
        workerSentSerial.load() != hookSeenWorkerSerial.load() || windowsLeftIsWorkers.load())
        return;
    // The windows got that change too.
    const bool down = SystemLeftDownBeyondTheHook();
    windowsLeftDown.store(down);
    hookSeenLeftDown = down;
    ReconcileGesture(down);
}

// The hand holds the right whose press the hook held back, as far as the
// system tells: where it takes a held-back press into its state its button
// is down; elsewhere it is up, unless pressed again past the hook, and then
// the windows have that press and are owed its release.
bool HandHoldsTheHeldBackRight() {
    return pressHeldBack[0] && SystemRightButtonDown() == downAtHeldBackPress[0];
}

void CALLBACK Beat(HWND, UINT, UINT_PTR, DWORD) {
    if (hookKeptForTheRight) {
        HookStillKeptForTheRight();
        return;
    }
    if (!RapidFireState::enabled.load() && MouseHookHandle == nullptr) {
        SystemLeftDownBeyondTheHook();
        if (!heldBackPressInState) StopTheBeat();
        return;
    }
    HandleAnswer(GetTickCount());
    TakeTheLeftNoEventToldOf();
    beatSinceInstall = true;
    if (!VerdictsDependOnTheHand()) StopTheBeat();
}

// Disarmed with no hook in, while the system's left shows only the worker's
// press that the hook held back, the beat watches it: once it shows up, the
// hand's left event has changed it, and the arming may read it again.
void WatchTheHeldBackPress() {
    if (heldBackPressInState && beatTimer == 0) beatTimer = SetTimer(nullptr, 0, kBeatMs, Beat);
}

bool ReleaseRuleHoldsBack(WPARAM message, const MSLLHOOKSTRUCT& event, bool claimed) {
    const int button = OtherButton(message, event.mouseData);
    if (button < 0) return claimed;
    if (IsPress(message)) {
        pressHeldBack[button] = claimed;
        if (claimed) downAtHeldBackPress[button] = SystemHasButtonDown(button);
        return claimed;
    }
    // Where the system changes a button's state once its event has passed,
    // a button it has down as the hook is called for the release is one
    // whose press reached the windows: made while no hook was in, or past
    // it. A fresh hook may have kept the press held back on the system's 0,
    // which is no answer while an elevated window is in front. Where the
    // system changes the state before the hook, it has the button up here.
    const bool pressWasHeldBack = pressHeldBack[button] && !SystemHasButtonDown(button);
    pressHeldBack[button] = false;
    return pressWasHeldBack;
}

// The windows' left as the events passed on leave it, in the order the
// windows get them: the order of their stamps, the order in which the system
// took them. Another program's hook before or after ours may keep an event
// of the hand's longer than a later one of the worker's, which then reaches
// the hook first; a left event of the hand's stamped before the worker's
// newest that the hook passed on reaches the windows before it, and leaves
// them the worker's button; stamped alike, it may have. So does one whose
// call comes while the worker's waits in CallNextHookEx for the hooks after
// ours, stamped later: the thread answers the next calls as it waits, and
// the inner call, answered first, has its event queued for the windows
// first. The worker is told, to leave the button as the hand holds it once
// its events are back.
void FollowTheWindowsLeft(bool down, const MSLLHOOKSTRUCT& event, bool physical, bool worker) {
    if (worker) {
        workerLeftStamp = event.time;
        workerLeftDown = down;
        workerLeftPassed = true;
        workerLeftWithTheNextHooks = true;
        workerLeftCallsOutside = hookCallsPassingOn;
    } else if (physical && workerLeftPassed &&
               (static_cast<int32_t>(event.time - workerLeftStamp) < 0 || workerLeftWithTheNextHooks)) {
        windowsOrderDiffered.store(windowsOrderDiffered.load() + 1);
        return;
    } else if (physical && workerLeftPassed && event.time == workerLeftStamp && down != workerLeftDown) {
        // Stamped alike, the two may have reached the windows either way:
        // the system's button tells, once both are through.
        windowsOrderUnsure.store(windowsOrderUnsure.load() + 1);
    }
    windowsLeftDown.store(down);
    windowsLeftIsWorkers.store(worker);
}

}  // namespace

bool HoldBackMouseEvent(WPARAM message, const MSLLHOOKSTRUCT& event, bool physical) {
    const bool worker = IsWorkersEvent(event);
    // The hook's own clock, not the event's stamp: another program may stamp
    // its events with any time (SendInput takes one), an hour ahead as well.
    hookSeenTime = GetTickCount();
    if (physical) hookSeenHandTime.store(event.time);
    if (hookCallsPassingOn <= workerLeftCallsOutside) workerLeftWithTheNextHooks = false;
    HandleAnswer(hookSeenTime);
    if (stallAwaitsTheHook) {
        stallAwaitsTheHook = false;
        hookAnsweredAfterStalls.store(hookAnsweredAfterStalls.load() + 1);
    }
    if (worker) hookSeenWorkerSerial.store(static_cast<uint32_t>(event.dwExtraInfo & kWorkerSerialMask));
    const bool move = message == WM_MOUSEMOVE;
    if (move) hookSeenCursor = event.pt;
    if (IsLeft(message)) {
        hookSeenLeftDown = message == WM_LBUTTONDOWN;
        heldBackPressInState = false;
    }
    if (physical && IsLeft(message)) handLeftSeenSinceInstall = true;
    if (physical) {
        if (message == WM_RBUTTONUP) EndARunWhoseLeftIsUnsure();
        if (IsLeft(message)) runWithTheLeftUnsure = 0;
        // Disarmed, while the worker ends, the gesture rules do not run: the
        // hand's left is taken as an arming takes it (a run kept over the
        // disarm ends where it changed), and the release rule still holds.
        const bool armed = RapidFireState::enabled.load();
        if (!armed && IsLeft(message)) ReconcileGesture(message == WM_LBUTTONDOWN);
        if (armed && message == WM_RBUTTONDOWN) TakeTheLeftNoEventToldOf();
        const bool claimed = armed && ClassifyMouseEvent(static_cast<UINT>(message));
        const bool heldBack = ReleaseRuleHoldsBack(message, event, claimed);
        if (beatTimer == 0 && VerdictsDependOnTheHand()) beatTimer = SetTimer(nullptr, 0, kBeatMs, Beat);
        if (heldBack) return true;
    }
    if (worker && (event.dwExtraInfo & kResynchronisingBit) != 0 && StaleResynchronisation(message)) return true;
    if (move) windowsCursor = event.pt;
    if (IsLeft(message)) FollowTheWindowsLeft(message == WM_LBUTTONDOWN, event, physical, worker);
    return false;
}

// Wine waits 2 s for every low-level hook and reads no setting for it (its
// wine_get_version export tells it); Windows reads LowLevelHooksTimeout, per
// user, in milliseconds, allows at most 1000 since Windows 10 1709 and waits
// 300 where it is unset. A value this cannot read counts as unset: the
// shortest timeout errs toward events taken for lost.
DWORD HookTimeoutInForce() {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) return 2000;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LowLevelHooksTimeout", RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS ||
        value == 0) {
        return 300;
    }
    return std::min<DWORD>(value, 1000);
}

// With the left taken as up, as a stall that may have cost it ends a run:
// the worker's re-synchronisation must not press a left the hand may have
// let go.
void EndARunWhoseLeftIsUnsure() {
    if (runWithTheLeftUnsure != 0 && runWithTheLeftUnsure == RapidFireState::runState.load()) ForgetTheHand();
}

// The release rule holds the right's release back, disarmed too; the hook
// that stays in for it runs no gesture rules, as while the worker ends.
void KeepTheHookForTheRight() {
    if (MouseHookHandle == nullptr || !HandHoldsTheHeldBackRight()) {
        RemoveMouseHook();
        WatchTheHeldBackPress();
        return;
    }
    hookKeptForTheRight = true;
    hookKeptSince = GetTickCount();
    if (beatTimer == 0) beatTimer = SetTimer(nullptr, 0, kBeatMs, Beat);
}

// The release held back, a press passed on (its release is the windows'),
// the system showing the right let go or pressed again past the hook, a
// stall that may have let the release past, or the time up: the hook goes.
bool HookStillKeptForTheRight() {
    if (!hookKeptForTheRight) return false;
    const DWORD now = GetTickCount();
    HandleAnswer(now);
    if (HandHoldsTheHeldBackRight() && now - hookKeptSince < kHookKeptForTheRightMs) return true;
    LetTheKeptHookGo();
    return false;
}

void LetTheKeptHookGo() {
    if (!hookKeptForTheRight) return;
    hookKeptForTheRight = false;
    StopTheBeat();
    RemoveMouseHook();
    WatchTheHeldBackPress();
}

void StopTheBeat() {
    if (beatTimer == 0) return;
    KillTimer(nullptr, beatTimer);
    beatTimer = 0;
}

void InstallFreshHook() {
    InstallMouseHook();
    hookTimeoutMs.store(HookTimeoutInForce());
    uiAnsweredAt = GetTickCount();
    handLeftSeenSinceInstall = false;
    beatSinceInstall = false;
    // The caller takes the hand's left from the system.
    runWithTheLeftUnsure = 0;
    TakeTheViewsFromTheSystem();
    // The flags the caller takes from the system next may make the verdicts
    // depend on the hand: the beat's first call looks, a whole beat from now
    // (one that ran on while the last disarm waited for the worker would
    // come too soon for a change still in the chain to have passed it).
    StopTheBeat();
    beatTimer = SetTimer(nullptr, 0, kBeatMs, Beat);
}

void TakeTheViewsFromTheSystem() {
    hookSeenTime = GetTickCount();
    // Fails while another desktop has the input, leaving the point as it was.
    GetPhysicalCursorPos(&cursorHookKnew);
    windowsCursor = cursorHookKnew;
    hookSeenCursor = cursorHookKnew;
    // The worker's own press that the windows got is let go only by an event
    // the hook sees pass: the system's answer of 0 is no answer while an
    // elevated window is in front or another desktop has the input (every
    // key reads 0 then), and the press stays down on our desktop. Should the
    // hand have let it go unseen meanwhile, the worker's release is one more.
    if (!WorkersPressIsDown()) {
        windowsLeftDown.store(SystemLeftDownBeyondTheHook());
        windowsLeftIsWorkers.store(false);
    }
    hookSeenLeftDown = windowsLeftDown.load();
    // The worker's events so far reached the windows before any that the
    // hook will see.
    workerLeftPassed = false;
    // A press made while no hook was in, or past it, reached the windows.
    // A held-back press that the system took into its state as the hook was
    // called tells nothing by the button now: down, it may have been pressed
    // again while no hook was in; up, it was let go, or the system does not
    // answer (every key reads 0 while an elevated window is in front or
    // another desktop has the input), and its release, which shows the button
    // up as it reaches the hook, cannot tell either. Its release is owed
    // nothing. Any other held-back press that the system cannot tell of now
    // is judged at its release, which finds the button down if it was
    // pressed again.
    ForgetPressesTheWindowsGot(true);
}

void TakeTheLeftAsTheWorkers() {
    if (windowsLeftDown.load()) windowsLeftIsWorkers.store(true);
}

void ForgetOwedReleases() {
    for (bool& held : pressHeldBack) held = false;
    heldBackPressInState = false;
    // Its timers went with the process before.
    beatTimer = 0;
}

bool WorkersPressIsDown() {
    return windowsLeftDown.load() && windowsLeftIsWorkers.load();
}

bool HandsLeftAsTheSystemHasIt() {
    return SystemLeftButtonDown() && !WorkersPressIsDown();
}

// Windows answers GetAsyncKeyState for the physical buttons, and with the
// buttons swapped the hook's left button is the physical right one.
bool SystemLeftButtonDown() {
    const int key = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}

// Down only for the press the hook held back, the system's left is taken as
// up: a press of the hand's made since, while no hook was in, looks the same,
// and taken as up it costs the hand one press of the left, where taken as
// held a right click would start a run the hand never asked for. Shown up,
// a left event came since, unseen: the state is the hand's again.
bool SystemLeftDownBeyondTheHook() {
    if (!SystemLeftButtonDown()) heldBackPressInState = false;
    return SystemLeftButtonDown() && !heldBackPressInState;
}

bool SystemRightButtonDown() {
    const int key = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_LBUTTON : VK_RBUTTON;
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}
