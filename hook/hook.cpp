// The low-level mouse hook: every mouse event on the desktop passes through
// MouseHookProc on the UI thread; physical ones go to the gesture rules, and
// the ones they claim are held back.
#include "hook.h"

#include "engine/engine.h"

HHOOK MouseHookHandle = nullptr;
std::atomic<DWORD> hookEventTime{0};
std::atomic<DWORD> hookHandEventTime{0};
POINT hookPassedCursor = {0, 0};
POINT hookSeenCursor = {0, 0};
std::atomic<bool> hookPassedLeftDown{false};
std::atomic<uint32_t> hookWorkerSerialSeen{0};
std::atomic<uint32_t> hookInstalls{0};

bool hookSeenLeftDown = false;

namespace {

// Windows waits for a low-level hook up to its timeout (300 ms unless set)
// and then passes the event on unexamined, never to show it to the hook. An
// event that reaches the hook this late waited behind others that may have
// gone so, the hand's among them.
constexpr DWORD kLateEventMs = 300;

// When the hook last gave up the hand's buttons for lost: the late events of
// the same backlog came after what was lost, and tell nothing more.
DWORD buttonsTakenAt = 0;

// Losses of its own events the worker has told of, and handled here.
uint32_t workerLossesHandled = 0;

// Whether this hook has seen an event of the worker's yet. The worker numbers
// its events one by one, and they reach the hook in order: after the first, a
// gap is events of its own that went past the hook unexamined.
bool workerSerialKnown = false;

// Whether the hook held back the last press of the right, middle, first and
// second extra buttons. The rules may hold back the release of a button whose
// press reached the windows (it passed before a run, or unexamined past a
// hook timeout, or while disarmed); the windows then get it, so that no button
// stays down for them. Kept over a disarm, as the gesture flags are.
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

// The worker decided its re-synchronising event on the hand's button as the
// hook had last seen it; a change of the hand's that was still waiting for
// this thread has reached the windows first. Outside a run, an event that
// would take the button away from the hand is held back, and the system's
// button stays as the windows saw it. (During a run buttonDown is the
// worker's alone, and a run that began meanwhile takes the button over.)
bool StaleResynchronisation(WPARAM message) {
    using namespace RapidFireState;
    if (firing.load() || (message == WM_LBUTTONDOWN) == leftHeld.load()) return false;
    buttonDown.store(hookPassedLeftDown.load());
    return true;
}

// Traces of events that the system passed on unexamined past a hook timeout:
// this event waited that long, the worker lost one of its own, or, at a right
// button event (which leaves the left alone), the system's left button is
// where no left event the hook saw left it.
bool EventsWereLost(WPARAM message, const MSLLHOOKSTRUCT& event, bool hand, bool worker) {
    bool gap = false;
    if (worker) {
        const auto serial = static_cast<uint32_t>(event.dwExtraInfo & kWorkerSerialMask);
        gap = workerSerialKnown && serial != ((hookWorkerSerialSeen.load() + 1) & kWorkerSerialMask);
        hookWorkerSerialSeen.store(serial);
        workerSerialKnown = true;
    }
    const uint32_t losses = RapidFireState::workerEventsLost.load();
    const bool workerLost = losses != workerLossesHandled;
    workerLossesHandled = losses;
    if (gap || workerLost) return true;
    if ((hand || worker) && GetTickCount() - event.time >= kLateEventMs &&
        static_cast<int32_t>(event.time - buttonsTakenAt) > 0) {
        return true;
    }
    if (!hand || (message != WM_RBUTTONDOWN && message != WM_RBUTTONUP)) return false;
    const bool systemDown = SystemLeftButtonDown();
    return systemDown != hookPassedLeftDown.load() && systemDown != hookSeenLeftDown;
}

bool HoldBack(WPARAM message, const MSLLHOOKSTRUCT& event) {
    const bool claimed = ClassifyMouseEvent(static_cast<UINT>(message));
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

// The system calls this on the thread that installed the hook, the UI thread,
// so the gesture rules never run twice at once.
LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode >= 0) {
        const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        const bool worker = event->flags != 0 && (event->dwExtraInfo & kWorkerMarkMask) == kWorkerMark;
        // The hand's events carry no flag and no extra information of their
        // own (a pen or a touch screen marks theirs). Injected events, the
        // worker's own clicks first of all, never reach the gesture rules:
        // only the user's hand may change the gesture state.
        const bool hand = event->flags == 0 && event->dwExtraInfo == 0;
        hookEventTime.store(event->time);
        if (hand) hookHandEventTime.store(event->time);
        if (EventsWereLost(wParam, *event, hand, worker)) {
            buttonsTakenAt = GetTickCount();
            // A press or release of another button may have gone the same
            // way: their releases pass from now on.
            for (bool& held : pressHeldBack) held = false;
            AbandonRun();
        }
        hookSeenCursor = event->pt;
        if (wParam == WM_LBUTTONDOWN || wParam == WM_LBUTTONUP) hookSeenLeftDown = wParam == WM_LBUTTONDOWN;
        if (hand && HoldBack(wParam, *event)) return 1;
        hookPassedCursor = event->pt;
        // The worker's events pass on, all but a stale re-synchronisation.
        if (worker && (event->dwExtraInfo & kResynchronisingBit) != 0 && StaleResynchronisation(wParam)) return 1;
        if (wParam == WM_LBUTTONDOWN || wParam == WM_LBUTTONUP) hookPassedLeftDown.store(wParam == WM_LBUTTONDOWN);
    }
    return CallNextHookEx(MouseHookHandle, nCode, wParam, lParam);
}

// A refused hook leaves the handle null: the engine stays armed, but no
// gesture can start a run.
void InstallMouseHook() {
    MouseHookHandle = SetWindowsHookExW(WH_MOUSE_LL, MouseHookProc, nullptr, 0);
    // A new hook has missed nothing yet.
    hookInstalls.store(hookInstalls.load() + 1);
    hookEventTime.store(GetTickCount());
    GetPhysicalCursorPos(&hookPassedCursor);
    hookSeenCursor = hookPassedCursor;
    const bool leftDown = SystemLeftButtonDown();
    hookPassedLeftDown.store(leftDown);
    hookSeenLeftDown = leftDown;
    // A press made while no hook was in reached the windows.
    const bool downNow[] = {SystemRightButtonDown(), (GetAsyncKeyState(VK_MBUTTON) & 0x8000) != 0,
                            (GetAsyncKeyState(VK_XBUTTON1) & 0x8000) != 0,
                            (GetAsyncKeyState(VK_XBUTTON2) & 0x8000) != 0};
    for (int button = 0; button < 4; ++button) pressHeldBack[button] = pressHeldBack[button] && !downNow[button];
    workerSerialKnown = false;
    buttonsTakenAt = GetTickCount();
    workerLossesHandled = RapidFireState::workerEventsLost.load();
}

void RemoveMouseHook() {
    if (MouseHookHandle == nullptr) return;
    UnhookWindowsHookEx(MouseHookHandle);
    MouseHookHandle = nullptr;
}
