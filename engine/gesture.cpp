#include "engine.h"

using namespace RapidFireState;

namespace {

// The run ends with the store that the worker watches; latched and stopArmed
// are read on this thread only, so they follow.
void EndRun() {
    firing.store(false);
    latched.store(false);
    stopArmed.store(false);
}

bool OnRightPress() {
    const bool inRun = firing.load();
    const bool left = leftHeld.load();
    if (inRun) {
        // With the left button up this press arms the stop; the release ends the run.
        if (!left) stopArmed.store(true);
        return true;
    }
    if (left) {
        // Counted before firing is set, so that a worker that sees the run
        // also sees its count.
        runsStarted.store(runsStarted.load() + 1);
        firing.store(true);
        return true;
    }
    return latched.load();
}

bool OnRightRelease() {
    if (!firing.load()) return latched.load();
    // A release ends the run while the left is held, or after a right press
    // made with the left up; otherwise it is the tail of the starting click.
    if (leftHeld.load() || stopArmed.load()) EndRun();
    return true;
}

bool OnLeftPress() {
    leftHeld.store(true);
    if (firing.load()) {
        latched.store(false);
        return true;
    }
    // pressCounted and buttonDown are stored before any later firing, so a
    // worker that sees the run start also sees this press.
    pressCounted.store(true);
    buttonDown.store(true);
    return latched.load();
}

bool OnLeftRelease() {
    leftHeld.store(false);
    if (firing.load()) {
        latched.store(true);
        stopArmed.store(false);
        return true;
    }
    buttonDown.store(false);
    return latched.load();
}

}  // namespace

void ReconcileGesture(bool leftDown) {
    // What the system sees is known exactly here; without a worker during the
    // last arming nothing re-synchronised it at the disarm.
    buttonDown.store(leftDown);
    if (leftHeld.load() == leftDown) return;
    EndRun();
    leftHeld.store(leftDown);
    // A press the system passed on outside a run: the next run counts it.
    if (leftDown) pressCounted.store(true);
}

void AbandonRun() {
    EndRun();
    leftHeld.store(false);
}

bool ClassifyMouseEvent(UINT message) {
    switch (message) {
        case WM_RBUTTONDOWN: return OnRightPress();
        case WM_RBUTTONUP: return OnRightRelease();
        case WM_LBUTTONDOWN: return OnLeftPress();
        case WM_LBUTTONUP: return OnLeftRelease();
        default:
            // Moves, the wheel and the other buttons: held back exactly while latched.
            return latched.load();
    }
}
