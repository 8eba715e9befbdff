// The system-wide low-level mouse hook that feeds physical mouse events to
// the gesture rules and holds back the ones they claim.
#pragma once

#include <windows.h>

// The installed hook, null while none is (UI thread only).
extern HHOOK MouseHookHandle;

LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);

void InstallMouseHook();
void RemoveMouseHook();
