// The click worker: the thread that, while a run is open, injects
// alternating left releases and presses at the intervals of the settings, and
// afterwards leaves the system's left button as the hand holds it. It polls
// the shared flags between one-millisecond sleeps, asks for a 1 ms timer only
// while it steps, and is the only code that injects input.
#include "engine.h"
#include "hook/hook.h"

// After windows.h, which it needs.
#include <mmsystem.h>

using namespace RapidFireState;

namespace {

// Timestamps of the last step of each kind. They outlive a run, so that a run
// begun right after another still waits out the interval in progress, and
// start at 0 with each worker.
struct StepClock {
    DWORD lastPressTime;
    DWORD lastReleaseTime;
    // While workerAwaitsHook is set, the worker's newest event that has not
    // yet come back through the hook: its serial, the tick count once it had
    // gone out, the hook's count of installs then; the serial and stamp the
    // hook had shown when it last showed progress, and the tick count then;
    // and whether it went past the hook unexamined.
    uint32_t serial;
    DWORD sentAt;
    uint32_t installsBase;
    uint32_t seenSoFar;
    DWORD stampSoFar;
    DWORD waitingSince;
    bool lost;
    // Whether the worker's left clicks press the physical right button: the
    // logical left one, with the buttons swapped. Taken when a run is served,
    // so that each press of the run is released on the same button should
    // the setting change meanwhile.
    bool swapped;
};

void TakeButtonSwap(StepClock& clock) {
    clock.swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
}

// Without MOUSEEVENTF_MOVE the coordinates do not move the pointer: the click
// lands wherever it is, and mouse_event ignores them (GetCursorPos gives a
// program that declares no DPI awareness logical coordinates, which would be
// wrong for it on a scaled display). A failed GetCursorPos leaves (0, 0),
// which is harmless.
void InjectLeft(bool down, bool swapped, ULONG_PTR mark) {
    POINT point = {0, 0};
    GetCursorPos(&point);
    const DWORD flags = swapped ? (down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP)
                                : (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    mouse_event(flags, static_cast<DWORD>(point.x), static_cast<DWORD>(point.y), 0, mark);
}

// Elapsed time in unsigned 32-bit arithmetic stays right across the wrap of
// the millisecond clock, where an absolute deadline would wait for 49 days.
bool WaitIsOver(DWORD now, DWORD last, int32_t waitMs) {
    return now - last >= static_cast<DWORD>(waitMs);
}

// The worker's events come back through a live hook within its timeout.
// Events reach the hook in the order they came, so one of the hand's made
// after the worker's newest means that this one went past the hook
// unexamined: lost, the system has it all the same. A hook that sees others
// of the worker's events, late, is alive, and so is one that is still
// answering the events ahead of them (Windows times each call of the hook,
// not the wait in the queue); one installed since they went out has missed
// them for good, and is new.
bool HookAnswers(StepClock& clock) {
    if (!workerAwaitsHook.load()) return true;
    const uint32_t seen = hookWorkerSerialSeen.load();
    if (seen == clock.serial || hookInstalls.load() != clock.installsBase) {
        workerAwaitsHook.store(false);
        return true;
    }
    if (static_cast<int32_t>(hookHandEventTime.load() - clock.sentAt) > 0) {
        clock.lost = true;
        workerEventsLost.store(workerEventsLost.load() + 1);
        workerAwaitsHook.store(false);
        return true;
    }
    const DWORD stamp = hookEventTime.load();
    if (seen != clock.seenSoFar || stamp != clock.stampSoFar) {
        clock.seenSoFar = seen;
        clock.stampSoFar = stamp;
        clock.waitingSince = GetTickCount();
    }
    return GetTickCount() - clock.waitingSince < kHookAnswerMs;
}

void InjectStep(StepClock& clock, bool down, ULONG_PTR resynchronising = 0) {
    if (!workerAwaitsHook.load()) {
        clock.installsBase = hookInstalls.load();
        clock.seenSoFar = hookWorkerSerialSeen.load();
        clock.stampSoFar = hookEventTime.load();
        clock.waitingSince = GetTickCount();
        clock.lost = false;
        workerAwaitsHook.store(true);
    }
    clock.serial = (clock.serial + 1) & kWorkerSerialMask;
    // The system stamps the event as it takes it: an event of the hand's
    // stamped later came after it.
    clock.sentAt = GetTickCount();
    InjectLeft(down, clock.swapped, kWorkerMark | resynchronising | clock.serial);
    // mouse_event returns once the hook has answered the event, or the
    // system has given up on the hook for it: the time spent in it was the
    // system's, and does not count against the hook.
    clock.waitingSince += GetTickCount() - clock.sentAt;
}

// buttonDown is stored before the event goes out, so that the hook, which
// may hold back a re-synchronising event, has the last word on it.
void SetSystemLeftButton(StepClock& clock, bool down, bool systemDown, ULONG_PTR resynchronising = 0) {
    if (down == systemDown) return;
    buttonDown.store(down);
    InjectStep(clock, down, resynchronising);
}

// The hook is gone, and with it what the hand does: the system's button goes
// up, and nothing waits for the hook any more. Done before hookLost is
// published, so that the window's watchdog, which then installs the hook
// again and takes the button as the system has it, comes after the release.
void LetGoWithoutHook(StepClock& clock) {
    SetSystemLeftButton(clock, false, buttonDown.load());
    workerAwaitsHook.store(false);
}

void GiveUpOnHook(StepClock& clock) {
    LetGoWithoutHook(clock);
    hookLost.store(true);
}

bool LimitReached(int32_t pressCount) {
    const int32_t limit = Settings::LimitCount.load();
    return limit != 0 && pressCount >= limit;
}

// Injects alternating releases and presses until the run ends, the engine is
// disarmed, the press limit is reached or another run has begun.
void InjectSteps(StepClock& clock, uint32_t run) {
    // The physical press that began the run counts as its first press.
    int32_t pressCount = pressCounted.load() ? 1 : 0;
    pressCounted.store(false);

    bool hookGone = false;
    timeBeginPeriod(1);
    while (enabled.load() && firing.load() && runsStarted.load() == run && !hookLost.load() &&
           !LimitReached(pressCount)) {
        if (!HookAnswers(clock)) {
            hookGone = true;
            break;
        }
        // One reading decides both the deadline and the event of the step.
        const bool releasePending = buttonDown.load();
        const DWORD now = timeGetTime();
        if (releasePending) {
            if (!WaitIsOver(now, clock.lastPressTime, Settings::WaitDown.load())) {
                Sleep(1);
                continue;
            }
            InjectStep(clock, false);
            buttonDown.store(false);
            clock.lastReleaseTime = now;
            // Always let at least one sleep separate a release from the next press.
            Sleep(1);
        } else {
            if (!WaitIsOver(now, clock.lastReleaseTime, Settings::WaitUp.load())) {
                Sleep(1);
                continue;
            }
            InjectStep(clock, true);
            buttonDown.store(true);
            ++pressCount;
            clock.lastPressTime = now;
        }
    }
    timeEndPeriod(1);
    // The release that ends the run is no step of it.
    if (hookGone) GiveUpOnHook(clock);
}

// What the system's left button is once the events on their way have reached
// it. Events reach the windows in the order they came, so once the hook has
// seen the worker's own last step it has seen whatever the hand did before
// that step, and what it passed on is what the windows saw. Without a hook
// (disarming removed it) the events on their way pass in order by themselves,
// and the worker's own last event decides.
bool SystemLeftDownAfterPendingEvents(StepClock& clock) {
    while (enabled.load() && HookAnswers(clock) && workerAwaitsHook.load()) Sleep(1);
    if (enabled.load() && workerAwaitsHook.load()) {
        GiveUpOnHook(clock);
        return false;
    }
    if (!enabled.load() || workerAwaitsHook.load()) return buttonDown.load();
    // An event that went past the hook unexamined changed the system's button
    // all the same, and what the hook passed on does not tell it.
    return clock.lost ? SystemLeftButtonDown() : hookPassedLeftDown.load();
}

// Leaves the system's left button where the user's hand has it. The event is
// marked: a change of the hand's may still be waiting for a busy UI thread,
// and reach the windows before it; the hook then holds it back.
void ResynchroniseLeftButton(StepClock& clock) {
    const bool systemDown = SystemLeftDownAfterPendingEvents(clock);
    if (hookLost.load()) return;  // the button goes up instead
    SetSystemLeftButton(clock, leftHeld.load(), systemDown, kResynchronisingBit);
}

void ServeRun(StepClock& clock, uint32_t run) {
    TakeButtonSwap(clock);
    InjectSteps(clock, run);
    // Only a run that reached its limit is still open here: it stays open,
    // injecting nothing, until the gesture ends it, another run begins or the
    // engine is disarmed; its last press must come back through the hook
    // meanwhile, or the hook is gone.
    while (enabled.load() && firing.load() && runsStarted.load() == run && !hookLost.load()) {
        if (!HookAnswers(clock)) {
            GiveUpOnHook(clock);
            break;
        }
        Sleep(1);
    }
}

}  // namespace

DWORD WINAPI ClickWorker(LPVOID) {
    // Numbered on from the newest event the hook saw, so that none of this
    // worker's events shares a number with one an earlier worker injected.
    StepClock clock = {0, 0, hookWorkerSerialSeen.load(), 0, 0, 0, 0, 0, false, false};
    TakeButtonSwap(clock);
    // A run open at arming (the engine was disarmed during it) is served below
    // like any other; every earlier one is over and was seen to its end.
    uint32_t runsSeen = runsStarted.load();
    for (;;) {
        // Loaded before firing: a run counted here has already set firing.
        const uint32_t runs = runsStarted.load();
        if (hookLost.load()) {
            // Until the window has the hook back, the run is the hand's no
            // more: its button stays up, and nothing is served.
            LetGoWithoutHook(clock);
        } else if (enabled.load() && firing.load()) {
            // firing is set after the count, so this count includes the run seen.
            runsSeen = runsStarted.load();
            ServeRun(clock, runsSeen);
            // A run that began as this one ended holds the button for itself:
            // serve it at once, with no re-synchronisation between the two.
            // Runs that began and ended meanwhile end with this one.
            const uint32_t runsNow = runsStarted.load();
            if (enabled.load() && firing.load() && runsNow != runsSeen) continue;
            runsSeen = runsNow;
            // A run whose hook is gone ends with the button up, not as the
            // hand was last seen to hold it.
            if (hookLost.load()) continue;
            ResynchroniseLeftButton(clock);
        } else if (runs != runsSeen) {
            // A run began and ended between two polls, unserved: the left
            // release it held back would otherwise leave the system's button
            // down. Outside that case the worker injects nothing while idle,
            // however the gesture rules' stores interleave with its reads.
            runsSeen = runs;
            TakeButtonSwap(clock);
            ResynchroniseLeftButton(clock);
        } else if (enabled.load() && !HookAnswers(clock)) {
            // The re-synchronising event never came back: the system dropped
            // the hook, and the hand may have changed the button unseen. As in
            // a run whose hook is gone, the button goes up.
            GiveUpOnHook(clock);
        }
        if (!enabled.load()) return 0;
        Sleep(1);
    }
}
