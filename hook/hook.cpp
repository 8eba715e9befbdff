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

// The system calls this on the thread that installed the hook, the UI thread,
// so the gesture rules never run twice at once.
LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode >= 0) {
        // Any injected event, the worker's own clicks first of all, passes on
        // unexamined: only the user's hand may change the gesture state.
        const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        hookEventTime.store(event->time);
        if (event->flags == 0 && GetMessageExtraInfo() == 0 && ClassifyMouseEvent(static_cast<UINT>(wParam))) {
            return 1;
        }
        hookPassedCursor = event->pt;
        if (event->flags != 0) hookInjectedSeen.store(hookInjectedSeen.load() + 1);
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
