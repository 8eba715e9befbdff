// The rapid-fire engine: the state shared by the UI thread and the click
// worker, the gesture rules, the worker itself and the switch that arms and
// disarms it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// Every flag and setting is its own atomic cell, loaded and stored with the
// default sequentially consistent order. Nothing here is ever updated with a
// read-modify-write operation: each load-then-store pair belongs to one thread.
namespace RapidFireState {
extern std::atomic<bool> enabled;
extern std::atomic<bool> firing;
extern std::atomic<bool> leftHeld;
extern std::atomic<bool> buttonDown;
extern std::atomic<bool> pressCounted;
extern std::atomic<bool> stopArmed;
extern std::atomic<bool> latched;
// Runs begun since the process started, counted by the gesture rules alone:
// the worker tells by it whether a run began since it last looked, which
// firing alone cannot say once that run has ended.
extern std::atomic<uint32_t> runsStarted;
// Set by the worker when its clicks stop coming back through the hook: the
// system has dropped it, and the hand can no longer end the run. Cleared by
// the window once the hook is installed again.
extern std::atomic<bool> hookLost;
// The worker has events out that have not come back through the hook yet
// (the worker writes it; arming clears it before the worker starts). Those may
// have passed a dropped hook unexamined, and only the worker's own deadline
// knows what to do with the button then.
extern std::atomic<bool> workerAwaitsHook;
// Events of the worker's that the system passed on unexamined, past a hook
// timeout, counted by the worker alone: the hand's events may have gone the
// same way, and the hook gives up what it knew of the buttons.
extern std::atomic<uint32_t> workerEventsLost;
}  // namespace RapidFireState

// Named after the keys of the settings file. The built-in values are the ones
// before the file is read, and the ones a missing key keeps: not armed at
// start, a 10 ms press, a 40 ms release, no limit.
namespace Settings {
constexpr int32_t kDefaultEnabledStart = 0;
constexpr int32_t kDefaultWaitDown = 10;
constexpr int32_t kDefaultWaitUp = 40;
constexpr int32_t kDefaultLimitCount = 0;
extern std::atomic<int32_t> EnabledStart;
extern std::atomic<int32_t> WaitDown;
extern std::atomic<int32_t> WaitUp;
extern std::atomic<int32_t> LimitCount;
}  // namespace Settings

// Decides for one physical mouse message whether it starts, latches,
// unlatches or ends a run; true means the event is held back.
bool ClassifyMouseEvent(UINT message);

// At arming, with the system's left button as it is then. While disarmed no
// hook saw the hand, so the flags may tell of a button that has since changed;
// then the run they keep is over, and they take the button's real state.
void ReconcileGesture(bool leftDown);

// Ends a run that the hand can no longer end, or whose gesture the hook may
// have missed (its hook is gone, or events went past it unexamined), and takes
// the hand's left button as up, until the hook sees it again: the system's
// button tells nothing of it (during a run it is the worker's, and the
// worker's events may have come after the hand's). The worker then lets the
// button up as at the end of any run.
void AbandonRun();

// How long a live hook may take to see an event. Windows gives a low-level
// hook its LowLevelHooksTimeout (often 300 ms, at most 1000 ms since Windows
// 10 1709), then passes the event on and, since Windows 7, removes the hook.
constexpr DWORD kHookAnswerMs = 1500;

// The system's view of the left and right buttons, as the hook names them.
bool SystemLeftButtonDown();
bool SystemRightButtonDown();

// The watchdog, called by the window a few times a second while armed (UI
// thread): when the hook has missed the mouse, it ends any run and installs
// the hook again.
void CheckMouseHook();

DWORD WINAPI ClickWorker(LPVOID unused);

// The worker thread while the engine is armed, null otherwise (UI thread only).
extern HANDLE WorkerHandle;

void StartEngine();
void StopEngine();
void ShutdownEngine();
