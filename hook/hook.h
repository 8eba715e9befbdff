// The system-wide low-level mouse hook: every mouse event on the desktop
// passes through it on the UI thread, and the engine says which to hold back.
#pragma once

#include <windows.h>

// The installed hook, null while none is (UI thread only).
extern HHOOK MouseHookHandle;

LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);

void InstallMouseHook();
void RemoveMouseHook();
