// The gesture rules: the left and right buttons start, latch, unlatch and end
// a run, and every physical mouse event is held back or passed on. Called by
// the hook for each physical event, on the UI thread, one at a time; the
// worker reads the flags written here. No platform call, no lock, constant
// time: this runs inside the system's input path.
//
// The rules, by event and by the flags loaded first (run: firing; left:
// leftHeld; stop: stopArmed). Stores are made in the order given; "latched"
// as a verdict is its value after the stores, which outside a run is always
// false, so outside a run everything passes on.
//
//   rule        event          condition               stores, in order                       verdict
//   stay        right press    run, left held          -                                      held back
//   arm-stop    right press    run, left up            stopArmed                              held back
//   start       right press    no run, left held       runState: the next run, open; firing   held back
//   no-start    right press    no run, left up         -                                      latched
//   end-held    right release  run, left held          end: firing, runState's kRunOpen,      held back
//                                                      latched, stopArmed cleared
//   end-armed   right release  run, left up, stop      end, as above                          held back
//   tail        right release  run, left up, no stop   -                                      held back
//   pass-right  right release  no run                  -                                      latched
//   unlatch     left press     run                     leftHeld, latched cleared              held back
//   count       left press     no run                  leftHeld, pressCounted, buttonDown     latched
//   latch       left release   run                     leftHeld cleared, latched, stop clear  held back
//   follow      left release   no run                  leftHeld cleared, buttonDown cleared   latched
//   other       anything else  -                       -                                      latched
//
// For the left button, leftHeld is stored first in every case, before firing
// is loaded. For the right press, firing is loaded before leftHeld; for the
// right release, leftHeld only in a run, and stopArmed only with the left up.
// The rules store buttonDown and pressCounted outside a run but never load
// them: the worker reads them.
#include "engine.h"

using namespace RapidFireState;

namespace {

// The worker reads runState alone, which tells it the run's end in the one
// store; latched and stopArmed are read on this thread only.
void EndRun() {
    firing.store(false);
    runState.store(runState.load() & ~kRunOpen);
    latched.store(false);
    stopArmed.store(false);
}

// stay, arm-stop, start, no-start
bool OnRightPress() {
    const bool inRun = firing.load();
    const bool left = leftHeld.load();
    if (inRun) {
        // With the left button up this press arms the stop; the release ends the run.
        if (!left) stopArmed.store(true);
        return true;
    }
    if (left) {
        runState.store((runState.load() + 2) | kRunOpen);
        firing.store(true);
        return true;
    }
    return latched.load();
}

// end-held, end-armed, tail, pass-right
bool OnRightRelease() {
    if (!firing.load()) return latched.load();
    // A release ends the run while the left is held, or after a right press
    // made with the left up; otherwise it is the tail of the starting click.
    if (leftHeld.load() || stopArmed.load()) EndRun();
    return true;
}

// unlatch, count
bool OnLeftPress() {
    leftHeld.store(true);
    if (firing.load()) {
        latched.store(false);
        return true;
    }
    // pressCounted and buttonDown are stored before any later run opens, so
    // a worker that sees the run open also sees this press.
    pressCounted.store(true);
    buttonDown.store(true);
    return latched.load();
}

// latch, follow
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

// leftHeld first: the worker re-synchronises to it once it sees the run end.
void ForgetTheHand() {
    leftHeld.store(false);
    EndRun();
}

bool ClassifyMouseEvent(UINT message) {
    switch (message) {
        case WM_RBUTTONDOWN: return OnRightPress();
        case WM_RBUTTONUP: return OnRightRelease();
        case WM_LBUTTONDOWN: return OnLeftPress();
        case WM_LBUTTONUP: return OnLeftRelease();
        default:
            // other: moves, the wheel and the other buttons, held back exactly while latched.
            return latched.load();
    }
}
