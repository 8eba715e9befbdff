// The simulated desktop on which the native tests run the engine and the
// hook. It supplies the Windows operations of <windows.h> and <mmsystem.h>
// with the behaviour the engine relies on, and lets a test drive them:
//
// - time is a virtual 32-bit millisecond clock that only the test advances;
//   outside a 1 ms timer request a sleep lasts until a later tick of the
//   ordinary timer (15.625 ms), as on Windows;
// - a thread made with CreateThread is a real thread that runs in lockstep
//   with the test: it runs only while the test waits for it, from one Sleep to
//   the next, so every run is deterministic and takes no wall-clock time;
// - mouse events, the hand's and injected ones, queue and pass through the
//   installed hook one at a time, injected ones marked so, on the test's
//   thread (the UI thread); while the UI thread is busy they wait for it, up
//   to the hook timeout, and then pass on unexamined; SendInput returns to
//   the injecting thread only once its event is through, so the worker runs
//   between two events of a backlog, as on Windows; other programs' hooks
//   may sit before and after ours, each answering in its own time;
// - a thread's timers (SetTimer without a window) call their procedure on the
//   UI thread while it answers, after the hook's calls, as WM_TIMER comes
//   after sent messages; a stalled UI thread gets one late call;
// - the buttons are swapped as Windows swaps them (injected ones too), the
//   display may be scaled, an elevated window may be in front, and another
//   desktop (the locked screen, a UAC prompt) may have the input.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simdesk {

struct Injection {
    uint32_t time;
    DWORD flags;
    DWORD dx;
    DWORD dy;
    DWORD data;
    ULONG_PTR extraInfo;
    int thread;       // serial number of the injecting thread, 0 for the test's own
    int periodDepth;  // timeBeginPeriod calls not yet matched when it was injected
    bool dropped;     // an elevated window was in front, or another desktop had the input: the system dropped it
    bool refused;     // another desktop had the input, and SendInput said it took nothing
};

struct PeriodCall {
    uint32_t time;
    bool begin;
    UINT period;
};

// An event that reached the windows: passed on by the hook chain, or sent
// while no hook was installed.
struct SeenEvent {
    uint32_t time;
    UINT message;
    bool injected;
    int periodDepth;  // of an injected event: as in its Injection; 0 for the hand's
    bool examined;    // the hook saw it and passed it on (not past it, nor with no hook in)
};

struct ThrottlingCall {
    uint32_t time;
    HANDLE process;
    PROCESS_INFORMATION_CLASS informationClass;
    PROCESS_POWER_THROTTLING_STATE state;
    DWORD size;
};

struct HookInstall {
    int idHook;
    HOOKPROC proc;
    HINSTANCE module;
    DWORD threadId;
    bool fromTestThread;
};

struct NextHookCall {
    HHOOK hook;
    int nCode;
    WPARAM wParam;
    LPARAM lParam;
};

// Faults the test switches on; Reset switches them off.
struct Faults {
    bool refuseHook = false;
    bool refuseThread = false;
    bool failCursor = false;               // GetCursorPos alone
    bool noSetProcessInformation = false;  // a system older than Windows 8
};

// A fresh desktop: clock at startTime, no hook, no thread, empty records.
// Every thread of the previous desktop must have ended.
void Reset(uint32_t startTime);
Faults& faults();
// From now until the next Reset, threads run freely beside the test, and the
// clock follows real time, ten times fast: for tests of real concurrency.
void RunFree();

// The period of the ordinary timer, which ends every sleep made outside a
// timeBeginPeriod(1) request.
void SetTimerTick(uint32_t microseconds);

uint32_t Now();
// Advances the clock one millisecond at a time; at each, every thread whose
// sleep is over runs until it sleeps again or ends, then the queued injected
// events go through the hook.
void Advance(uint32_t ms);
// Delivers the queued injected events now (the UI thread pumping its queue).
void Pump();
// Delivers one physical event: through the hook if one is installed, then to
// the windows unless held back. Returns whether it was held back (false while
// it waits for a busy UI thread). A move takes the pointer a step on once it
// reaches the windows.
bool Physical(UINT message, DWORD mouseData = 0, LPARAM extraInfo = 0);
// The hand's event afterMs from now, also while the test's thread waits as
// the UI thread (a close that waits for the hand).
void PhysicalLater(uint32_t afterMs, UINT message);
// An event another program injected (a gamepad mapper, a remote desktop, a
// macro tool): it passes through the hook marked as injected, with its own
// extra information, which may be anything, the engine's mark too, and with
// a time stamp of its own unless stamp is 0 (SendInput takes any
// MOUSEINPUT.time and stamps the event with the clock only for 0).
void ForeignInput(UINT message, ULONG_PTR extraInfo, DWORD stamp = 0);
// A key typed: input the system counts, which no mouse hook sees.
void Keyboard();

// Faults of the system's own. The system removes the installed hook without
// a word; the UI thread answers nothing for ms (the hook's calls wait, and an
// event the hook has not answered within the hook timeout passes on
// unexamined, never to be seen by the hook; at the Nth such timeout of one
// hook the system removes it, as Windows 7 and later do at about the 11th).
void DropHook();
void StallUi(uint32_t ms);
// LowLevelHooksTimeout, per user: the system waits that long for the hook,
// at most 1000 ms (Windows 10 1709 and later), and 300 ms while it is unset.
void SetHookTimeout(uint32_t ms);
void SetTimeoutsToRemoval(int timeouts);  // 11 unless set
int HookTimeouts();
int HookDrops();
uint32_t LastHookDropAt();
// Input waits for the UI thread to answer the hook.
bool InputWaiting();
// The UI thread answers nothing now (a stall): the window's timer does not run.
bool UiStalled();
// Windows stamps an event with the tick count as its input thread takes it to
// the hooks, after any wait behind the events before it; unless set, the
// desktop stamps it as it joins the line, the kinder way (an injector's own
// stamp is kept either way).
void SetStampWhenProcessed(bool processed);
// GetTickCount, the events' stamps and the last input's time advance in steps
// of this many microseconds, 10 to 16 ms on Windows (15,625 by default);
// unless set by 1 ms, the kinder way. timeGetTime keeps its 1 ms.
void SetClockGrain(uint32_t microseconds);

// In physical screen coordinates.
void SetCursor(LONG x, LONG y);
// The display's scale: GetCursorPos gives a process that declares no DPI
// awareness the pointer divided by it, the hook's record the physical one.
void SetScale(int percent);
// Since Windows 8.1 the logical and physical point functions follow the
// caller's DPI awareness (documented for PhysicalToLogicalPointForPerMonitorDPI;
// a public report says the same of Get/SetPhysicalCursorPos): for a process
// that declares none, GetPhysicalCursorPos may then give logical coordinates,
// as GetCursorPos does. Unless set, it gives physical ones.
void SetPhysicalCursorPosLogical(bool logical);
// The extra information of the last input message the UI thread retrieved
// (a pen or touch click on the window leaves 0xFF5157xx), which
// GetMessageExtraInfo returns whatever event the hook is called for.
void SetExtraInfo(LPARAM extraInfo);
void SetNextHookResult(LRESULT result);
// Left-handed set-up: the system turns the physical left button into the
// right one, while GetAsyncKeyState still names the physical buttons.
void SwapButtons(bool swapped);
// The buttons' asynchronous state changes as an event reaches the hook chain
// (held back or not: as the system begins to call the hook for it, while the
// UI thread has not answered yet), or, unless set, once the event has passed
// it.
void SetAsyncStateBeforeHook(bool before);
// A window of an elevated process is in front: the system drops what the
// program injects, GetAsyncKeyState answers 0, and the hand's input goes to
// that window past the hook. GetForegroundWindow names it, and a message
// posted to it above WM_USER is refused (UIPI), GetLastError saying
// ERROR_ACCESS_DENIED; posted to any other window in front it is taken.
void SetElevatedForeground(bool elevated);
// The registered messages posted to a window in front that took them.
int MessagesPostedToTheFront();
// The window in front is another program's that has stopped answering, its
// queue full at 10,000 posted messages: a message posted to it is refused,
// GetLastError saying ERROR_NOT_ENOUGH_QUOTA. It is not elevated.
void SetFrontQueueFull(bool full);
// Another program's low-level hook in the chain: before ours (installed
// after it, so called first) or after it, answering each call after a time
// drawn between minMs and maxMs (from a generator that seed restarts). A
// hook of ours installed again keeps its place among them.
void AddForeignHook(bool beforeOurs, uint32_t minMs, uint32_t maxMs);
void SeedForeignHooks(uint64_t seed);
// Unless set, every event waits for the one the system took before it to be
// through the chain. Windows' way (likely; undocumented) and Wine's: the
// system's input thread and each injecting thread wait for the chain on
// their own, one event at a time, so that events of different threads are in
// it at once and reach our hook in another order than the system took them,
// while the windows get them in the order taken.
void SetEachThreadWaitsOnItsOwn(bool own);
// The locked screen, Ctrl+Alt+Del or a UAC prompt has the input desktop: the
// hand's input goes there, past every hook, and reaches none of our windows;
// SendInput takes nothing and returns 0; GetAsyncKeyState answers 0 for every
// key; GetCursorPos and GetPhysicalCursorPos fail.
void SetOtherDesktop(bool other);
// Wine's way, not Windows': the pointer follows the hand's moves even when
// the hook holds them back, while the events of the buttons carry it where
// the moves that passed the hooks left it.
void SetCursorFollowsHeldBackMoves(bool follows);

bool PhysicalLeftDown();
bool SystemLeftDown();  // what the windows have seen of the left button
bool SystemRightDown();
bool HookInstalled();
int LiveThreads();
int OpenThreadHandles();
int PeriodDepth();

const std::vector<Injection>& Injections();
const std::vector<PeriodCall>& PeriodCalls();
const std::vector<SeenEvent>& SeenByWindows();
const std::vector<ThrottlingCall>& ThrottlingCalls();
const std::vector<HookInstall>& HookInstalls();
// Counted, and the last one kept, without allocating: the hook's own cost is measured.
int NextHookCallCount();
NextHookCall LastNextHookCall();
// Misuses of the platform that the desktop noticed (a bad handle, a hook
// installed twice, an event flag the worker has no use for, ...), and calls
// with an argument that Windows would treat differently from the desktop (a
// Sleep of other than 1 ms, CreateThread flags, ...).
const std::vector<std::string>& Problems();

// The control window's timing fields: a dialog whose items, in template
// order, are single-line edits that take only digits from the keyboard and
// up-down controls, each the buddy of the edit before it. The dialog's
// procedure gets the edits' notifications (WM_COMMAND with EN_CHANGE,
// EN_SETFOCUS, EN_KILLFOCUS) before the call that caused them returns. A new
// dialog replaces the last; Reset leaves it alone.
HWND MakeDialog(DLGPROC proc);
void AddEdit(int id, const wchar_t* text = L"");
void AddUpDown(int id);
// The focus moves to the edit, as by Tab: its whole text selected.
void FocusEdit(int id);
// A key typed into the focused edit, as xdotool names it: a digit, BackSpace,
// Delete, Home, End, Left, Right, Up, Down (the up-down control's arrows) or
// Tab (on to the next edit, or past the last one).
void TypeKey(const std::string& key);
// Text pasted into the focused edit over its selection: a paste puts anything
// into an edit that takes only digits from the keyboard.
void Paste(const wchar_t* text);
std::wstring ControlText(int id);
size_t Caret(int id);

// Called before the desktop aborts on a deadlock, so that a model check can
// print the steps that led to it.
void OnFatal(std::function<void()> report);

}  // namespace simdesk
