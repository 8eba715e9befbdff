// The system-wide low-level mouse hook that feeds physical mouse events to
// the gesture rules and holds back the ones they claim.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// The installed hook, null while none is (UI thread only).
extern HHOOK MouseHookHandle;

// The hook's signs of life, for the watchdog that notices the system dropped
// it: the time stamp of the newest event it was called for, and the pointer
// as the newest event it passed on left it (UI thread only).
extern std::atomic<DWORD> hookEventTime;
extern POINT hookPassedCursor;

// The left button as the events the hook passed on left it, the hand's and
// injected ones alike, in the order the system takes them: unlike buttonDown,
// which the worker sets as it injects, it cannot run ahead of what the
// windows saw.
extern std::atomic<bool> hookPassedLeftDown;

// Injected events the hook has seen, and hooks installed, each counted (UI
// thread writes, the worker reads): the worker's own events have come back
// once the count has moved on by as many as it injected, or a new hook has
// come in, which the old one's events will never reach. Time stamps cannot
// tell: an event of the same millisecond, or of the same 15.6 ms tick of the
// system's clock, carries the same stamp.
extern std::atomic<uint32_t> hookInjectedSeen;
extern std::atomic<uint32_t> hookInstalls;

// The extra information that marks the worker's re-synchronising events: the
// hook holds one back when the hand's own events before it have already left
// the hand's button where the event would not.
constexpr ULONG_PTR kResynchronisingMark = 0x56540001;

LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);

void InstallMouseHook();
void RemoveMouseHook();
