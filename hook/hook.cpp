// The low-level mouse hook: every mouse event on the desktop passes through
// MouseHookProc on the UI thread; physical ones go to the gesture rules, and
// the ones they claim are held back.
#include "hook.h"

#include "engine/engine.h"

HHOOK MouseHookHandle = nullptr;
std::atomic<DWORD> hookEventTime{0};
POINT hookPassedCursor = {0, 0};
std::atomic<bool> hookPassedLeftDown{false};
std::atomic<uint32_t> hookInjectedSeen{0};
std::atomic<uint32_t> hookInstalls{0};

namespace {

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

}  // namespace

// The system calls this on the thread that installed the hook, the UI thread,
// so the gesture rules never run twice at once.
LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode >= 0) {
        // Injected events, the worker's own clicks first of all, never reach
        // the gesture rules: only the user's hand may change the gesture
        // state. They pass on, all but a stale re-synchronisation.
        const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        hookEventTime.store(event->time);
        if (event->flags == 0 && GetMessageExtraInfo() == 0 && ClassifyMouseEvent(static_cast<UINT>(wParam))) {
            return 1;
        }
        hookPassedCursor = event->pt;
        if (event->flags != 0) {
            hookInjectedSeen.store(hookInjectedSeen.load() + 1);
            if (event->dwExtraInfo == kResynchronisingMark && StaleResynchronisation(wParam)) return 1;
        }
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
    GetCursorPos(&hookPassedCursor);
    hookPassedLeftDown.store(SystemLeftButtonDown());
}

void RemoveMouseHook() {
    if (MouseHookHandle == nullptr) return;
    UnhookWindowsHookEx(MouseHookHandle);
    MouseHookHandle = nullptr;
}
