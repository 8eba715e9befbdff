// What the hook saw, what the windows saw and what the system has: the
// engine's verdict on each mouse event beyond the gesture rules', and the
// views of the mouse that the worker and the watchdog read. Runs on the UI
// thread, inside the system's input path: no lock, no allocation.
//
// Beyond the gesture rules, the verdict holds three rules:
// - the release rule: a release of the right, middle or an extra button is
//   held back only if its press was (the press may have reached the windows
//   before a run, past a hook timeout or while disarmed; holding back its
//   release would leave that button down for them);
// - lost events: Windows waits for a low-level hook up to its timeout and
//   then passes the event on unexamined, never to show it to the hook. Events
//   reach the hook in the order they came, so these traces tell that some
//   went past it: an event that reaches the hook that late after its stamp
//   (it waited behind others that may have gone so); a gap in the worker's
//   serial numbers; a worker's event that the worker found lost
//   (FollowEventOnItsWay, worker.cpp); and, at a right button event of the hand's
//   (which leaves the left alone), a system left button that neither what the
//   windows saw nor what the hook saw explains. Then the hook no longer knows
//   the hand (ForgetTheHand), and forgets which presses it held back;
// - a stale re-synchronisation: the worker decided its re-synchronising event
//   on the hand's button as the hook had last seen it; a change of the hand's
//   that was still waiting for this thread reached the windows first. Outside
//   a run, such an event that would take the button away from the hand is
//   held back, and the worker's view of the button goes back to the windows'.
//   (During a run buttonDown is the worker's alone, and a run that began
//   meanwhile takes the button over.)
#include "engine.h"
#include "hook/hook.h"

DWORD hookSeenTime = 0;
std::atomic<DWORD> hookSeenHandTime{0};
bool hookSeenLeftDown = false;
POINT hookSeenCursor = {0, 0};
POINT windowsCursor = {0, 0};
POINT cursorHookKnew = {0, 0};
std::atomic<bool> windowsLeftDown{false};
std::atomic<bool> windowsLeftIsWorkers{false};
std::atomic<uint32_t> hookSeenWorkerSerial{0};

namespace {

// Often the whole of LowLevelHooksTimeout: an event this late waited behind
// others long enough for them to have gone past unexamined.
constexpr DWORD kLateEventMs = 300;

// When the hook last forgot the hand: the late events of the same backlog
// came after what was lost, and tell nothing more.
DWORD handForgottenAt = 0;

// Losses of its own events the worker has told of, and handled here.
uint32_t workerLossesHandled = 0;

// Whether this hook has seen an event of the worker's yet: after the first,
// a gap in the serials is the worker's events that went past it.
bool workerSerialKnown = false;

// Whether the hook held back the last press of the right, middle, first and
// second extra buttons. Kept over a disarm, as the gesture flags are.
bool pressHeldBack[4] = {false, false, false, false};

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

bool StaleResynchronisation(WPARAM message) {
    using namespace RapidFireState;
    if (firing.load() || (message == WM_LBUTTONDOWN) == leftHeld.load()) return false;
    buttonDown.store(windowsLeftDown.load());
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

bool EventsWereLost(WPARAM message, const MSLLHOOKSTRUCT& event, bool physical, bool worker) {
    bool gap = false;
    if (worker) {
        gap = workerSerialKnown && SerialsAhead(event) != 1;
        hookSeenWorkerSerial.store(static_cast<uint32_t>(event.dwExtraInfo & kWorkerSerialMask));
        workerSerialKnown = true;
    }
    const uint32_t losses = RapidFireState::workerEventsLost.load();
    const bool workerLost = losses != workerLossesHandled;
    workerLossesHandled = losses;
    // The serials of the events the worker told of are no gap once more: the
    // next of its events starts the count again.
    if (workerLost && !worker) workerSerialKnown = false;
    if (gap || workerLost) return true;
    if ((physical || worker) && GetTickCount() - event.time >= kLateEventMs &&
        static_cast<int32_t>(event.time - handForgottenAt) > 0) {
        return true;
    }
    if (!physical || (message != WM_RBUTTONDOWN && message != WM_RBUTTONUP)) return false;
    const bool systemDown = SystemLeftButtonDown();
    return systemDown != windowsLeftDown.load() && systemDown != hookSeenLeftDown;
}

bool ReleaseRuleHoldsBack(WPARAM message, const MSLLHOOKSTRUCT& event, bool claimed) {
    const int button = OtherButton(message, event.mouseData);
    if (button < 0) return claimed;
    if (IsPress(message)) {
        pressHeldBack[button] = claimed;
        return claimed;
    }
    const bool pressWasHeldBack = pressHeldBack[button];
    pressHeldBack[button] = false;
    return claimed && pressWasHeldBack;
}

}  // namespace

bool HoldBackMouseEvent(WPARAM message, const MSLLHOOKSTRUCT& event, bool physical) {
    const bool worker = IsWorkersEvent(event);
    // The hook's own clock, not the event's stamp: another program may stamp
    // its events with any time (SendInput takes one), an hour ahead as well.
    hookSeenTime = GetTickCount();
    if (physical) hookSeenHandTime.store(event.time);
    if (EventsWereLost(message, event, physical, worker)) {
        handForgottenAt = GetTickCount();
        for (bool& held : pressHeldBack) held = false;
        ForgetTheHand();
    }
    const bool move = message == WM_MOUSEMOVE;
    if (move) hookSeenCursor = event.pt;
    if (IsLeft(message)) hookSeenLeftDown = message == WM_LBUTTONDOWN;
    if (physical && ReleaseRuleHoldsBack(message, event, ClassifyMouseEvent(static_cast<UINT>(message)))) return true;
    if (worker && (event.dwExtraInfo & kResynchronisingBit) != 0 && StaleResynchronisation(message)) return true;
    if (move) windowsCursor = event.pt;
    if (IsLeft(message)) {
        windowsLeftDown.store(message == WM_LBUTTONDOWN);
        windowsLeftIsWorkers.store(worker);
    }
    return false;
}

void InstallFreshHook() {
    InstallMouseHook();
    hookSeenTime = GetTickCount();
    // Fails while another desktop has the input, where every key reads 0.
    const bool systemAnswers = GetPhysicalCursorPos(&cursorHookKnew) != FALSE;
    windowsCursor = cursorHookKnew;
    hookSeenCursor = cursorHookKnew;
    // The worker's own press that the windows got is let go only by an event
    // the hook sees pass: the system's answer of 0 is no answer while an
    // elevated window is in front or another desktop has the input (every
    // key reads 0 then), and the press stays down on our desktop. Should the
    // hand have let it go unseen meanwhile, the worker's release is one more.
    if (!WorkersPressIsDown()) {
        windowsLeftDown.store(SystemLeftButtonDown());
        windowsLeftIsWorkers.store(false);
    }
    hookSeenLeftDown = windowsLeftDown.load();
    // A press made while no hook was in reached the windows; one the system
    // cannot tell of may have.
    const bool downNow[] = {SystemRightButtonDown(), (GetAsyncKeyState(VK_MBUTTON) & 0x8000) != 0,
                            (GetAsyncKeyState(VK_XBUTTON1) & 0x8000) != 0,
                            (GetAsyncKeyState(VK_XBUTTON2) & 0x8000) != 0};
    for (int button = 0; button < 4; ++button)
        pressHeldBack[button] = pressHeldBack[button] && systemAnswers && !downNow[button];
    workerSerialKnown = false;
    handForgottenAt = GetTickCount();
    workerLossesHandled = RapidFireState::workerEventsLost.load();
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

bool SystemRightButtonDown() {
    const int key = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_LBUTTON : VK_RBUTTON;
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}
