// The low-level mouse hook: every mouse event on the desktop passes through
// MouseHookProc on the UI thread, and the ones the engine claims are held
// back. The system calls it on the thread that installed it, the UI thread,
// so the gesture rules never run twice at once.
#include "hook.h"

#include "engine/engine.h"

HHOOK MouseHookHandle = nullptr;

LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode >= 0) {
        const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        // The hand's events carry no flag and no extra information of their
        // own (a pen or a touch screen marks theirs). Injected events, the
        // worker's own clicks first of all, never reach the gesture rules:
        // only the user's hand may change the gesture state.
        const bool physical = event.flags == 0 && event.dwExtraInfo == 0;
        if (HoldBackMouseEvent(wParam, event, physical)) return 1;
    }
    ++hookCallsPassingOn;
    const LRESULT next = CallNextHookEx(MouseHookHandle, nCode, wParam, lParam);
    --hookCallsPassingOn;
    return next;
}

// A refused hook leaves the handle null: the engine stays armed, but no
// gesture can start a run.
void InstallMouseHook() {
    MouseHookHandle = SetWindowsHookExW(WH_MOUSE_LL, MouseHookProc, nullptr, 0);
}

void RemoveMouseHook() {
    if (MouseHookHandle == nullptr) return;
    UnhookWindowsHookEx(MouseHookHandle);
    MouseHookHandle = nullptr;
}
