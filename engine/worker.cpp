#include "engine.h"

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
};

// Without MOUSEEVENTF_MOVE the coordinates do not move the pointer: the click
// lands wherever it is. A failed GetCursorPos leaves (0, 0), which is harmless.
void InjectLeft(DWORD flags) {
    POINT point = {0, 0};
    GetCursorPos(&point);
    mouse_event(flags, static_cast<DWORD>(point.x), static_cast<DWORD>(point.y), 0, 0);
}

// Elapsed time in unsigned 32-bit arithmetic stays right across the wrap of
// the millisecond clock, where an absolute deadline would wait for 49 days.
bool WaitIsOver(DWORD now, DWORD last, int32_t waitMs) {
    return now - last >= static_cast<DWORD>(waitMs);
}

bool LimitReached(int32_t pressCount) {
    const int32_t limit = Settings::LimitCount.load();
    return limit != 0 && pressCount >= limit;
}

// Injects alternating releases and presses until the run ends, the engine is
// disarmed or the press limit is reached.
void InjectSteps(StepClock& clock) {
    // The physical press that began the run counts as its first press.
    int32_t pressCount = pressCounted.load() ? 1 : 0;
    pressCounted.store(false);

    timeBeginPeriod(1);
    while (enabled.load() && firing.load() && !LimitReached(pressCount)) {
        // One reading decides both the deadline and the event of the step.
        const bool releasePending = buttonDown.load();
        const DWORD now = timeGetTime();
        if (releasePending) {
            if (!WaitIsOver(now, clock.lastPressTime, Settings::WaitDown.load())) {
                Sleep(1);
                continue;
            }
            InjectLeft(MOUSEEVENTF_LEFTUP);
            buttonDown.store(false);
            clock.lastReleaseTime = now;
            // Always let at least one sleep separate a release from the next press.
            Sleep(1);
        } else {
            if (!WaitIsOver(now, clock.lastReleaseTime, Settings::WaitUp.load())) {
                Sleep(1);
                continue;
            }
            InjectLeft(MOUSEEVENTF_LEFTDOWN);
            buttonDown.store(true);
            pressCount = pressCount + 1;
            clock.lastPressTime = now;
        }
    }
    timeEndPeriod(1);
}

// Leaves the system's left button where the user's hand has it.
void ResynchroniseLeftButton() {
    const bool held = leftHeld.load();
    if (held == buttonDown.load()) return;
    InjectLeft(held ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    buttonDown.store(held);
}

void ServeRun(StepClock& clock) {
    InjectSteps(clock);
    // Only a run that reached its limit is still open here: it stays open,
    // injecting nothing, until the gesture ends it or the engine is disarmed.
    while (enabled.load() && firing.load()) Sleep(1);
}

}  // namespace

DWORD WINAPI ClickWorker(LPVOID) {
    StepClock clock = {0, 0};
    for (;;) {
        if (enabled.load() && firing.load()) ServeRun(clock);
        // After a run, and at every idle poll too: a run that began and ended
        // between two polls was never served, and the left release it held
        // back would otherwise leave the system's button down. Outside a run
        // the gesture rules keep the two flags equal, so this injects nothing.
        ResynchroniseLeftButton();
        if (!enabled.load()) return 0;
        Sleep(1);
    }
}
