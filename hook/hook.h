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
// (in physical screen coordinates, as the hook's record has it) as the newest
// event it passed on left it, and as the newest event it saw at all left it
// (UI thread only).
extern std::atomic<DWORD> hookEventTime;
extern POINT hookPassedCursor;
extern POINT hookSeenCursor;

// The time stamp of the newest event of the hand's the hook saw (another
// program's injected events may carry any stamp): the worker's own events,
// injected before it, have reached the hook or never will.
extern std::atomic<DWORD> hookHandEventTime;

// The left button as the events the hook passed on left it, the hand's and
// injected ones alike, in the order the system takes them: unlike buttonDown,
// which the worker sets as it injects, it cannot run ahead of what the
// windows saw.
extern std::atomic<bool> hookPassedLeftDown;
// And as the newest left event the hook saw left it, held back or not: where
// the system changes the buttons' state before the hook is called, a
// held-back event changes it too (UI thread only).
extern bool hookSeenLeftDown;

// The worker's own events carry kWorkerMark with a serial number in their
// extra information, its re-synchronising ones kResynchronisingBit as well:
// the hook tells them from other programs' injected input by that alone.
// It keeps the serial of the newest one it saw (UI thread writes, the worker
// reads), and counts the hooks installed: the old one's events will never
// reach a new one.
constexpr ULONG_PTR kWorkerMark = 0x56540000;
constexpr ULONG_PTR kWorkerMarkMask = 0xFFFF0000;
constexpr ULONG_PTR kResynchronisingBit = 0x8000;
constexpr ULONG_PTR kWorkerSerialMask = 0x7FFF;
extern std::atomic<uint32_t> hookWorkerSerialSeen;
extern std::atomic<uint32_t> hookInstalls;

LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);

void InstallMouseHook();
void RemoveMouseHook();
