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
// The runs begun since the process started, counted by the gesture rules
// alone, and whether the newest is open, in one cell: twice the count, plus
// kRunOpen while that run is open. firing tells the rules the same; the
// worker reads this alone, and so takes which run is open, and whether one
// began since it last looked (which firing cannot say once that run has
// ended), from one load, in whatever order the rules store the two.
extern std::atomic<uint32_t> runState;
constexpr uint32_t kRunOpen = 1;
// Where the worker's own events stand with the hook. Answered: every event it
// injected came back through the hook (or went past it and was found out).
// Awaited: one is on its way. Lost: one never came back, and the worker gave
// the hook up for gone: it has let the button up and serves nothing until
// the window has installed the hook again. The worker alone moves it between
// the three; the window only sets Answered: from Lost, once it has installed
// the hook again (the worker, blind, writes nothing meanwhile), and at
// arming, before the worker starts.
enum class HookReply : uint8_t { Answered, Awaited, Lost };
extern std::atomic<HookReply> hookReply;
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

// The hook no longer knows what the hand did (the system dropped it, or
// events went past it unexamined): any run ends, as a run whose gesture was
// missed must, and the hand's left is taken as up until the hook sees it
// again. The system's button tells nothing of the hand then: during a run it
// is the worker's, and the worker's events may have come after the hand's.
// The worker lets the button up as at the end of any run.
void ForgetTheHand();

// A fresh process owes no press held back its release, knows of none in the
// system's state, and has no timer.
void ForgetOwedReleases();

// ---- What the hook saw, what the windows saw, what the system has ----
//
// The hook hands each event here (UI thread): physical ones, which the
// filter let through, go to the gesture rules; true means held back.
bool HoldBackMouseEvent(WPARAM message, const MSLLHOOKSTRUCT& event, bool physical);
// The hook's calls that passed their event on and wait in CallNextHookEx for
// the hooks after ours (UI thread only): the hook counts them.
extern int hookCallsPassingOn;

// Installs the hook, with its views taken from the system as it is: a new
// hook has missed nothing yet.
void InstallFreshHook();
// The views taken from the system as it is, the hook live: the hand's input
// went to a window of an elevated process, past the hook, and is no input
// the hook missed.
void TakeTheViewsFromTheSystem();
// Back from a window out of reach in front of which the worker's newest
// event may have been dropped: a left the system has down is the worker's
// press whose release the system dropped. The worker lets it go once the
// hand's left is up as the hook knows it (a press the hook saw since says
// otherwise). A hand that pressed the left in that window and holds it has
// it let go: a release it did not make, where the other way would leave a
// press down that it does not hold.
void TakeTheLeftAsTheWorkers();
// The UI thread's timer that witnesses its stalls while the hook's verdicts
// depend on the hand; disarming stops it.
void StopTheBeat();
// Disarming or closing while the hand holds the right whose press the hook
// held back (a run's right click): without a hook its release would reach
// the windows alone. The hook stays in, running no gesture rules, until the
// hand lets go (the release held back) or presses the right again, a stall
// may have let the release past, or kHookKeptForTheRightMs have passed; it
// goes at once where the hand does not hold the right. The beat asks
// whether it is still kept, and so does a close, which waits for its end;
// an arming takes it over.
constexpr DWORD kHookKeptForTheRightMs = 3000;
void KeepTheHookForTheRight();
bool HookStillKeptForTheRight();
void LetTheKeptHookGo();
// A held run that went on through a stall that may have cost the hand's
// left release ends as the hand's right release or a disarm ends it.
void EndARunWhoseLeftIsUnsure();

// When the hook was last called, the proof that it is alive, for the
// watchdog (UI thread only; it counts its own install, the views taken from
// the system, and the input desktop's coming back, as calls); and the time
// stamp of the newest of the hand's events, for the worker and the watchdog
// (other programs' injected events may carry any stamp).
extern DWORD hookSeenTime;
extern std::atomic<DWORD> hookSeenHandTime;
// The hook timeout in force, read as the hook is installed (the UI thread
// writes, the worker reads): an event waits for the hook that long at most
// before the system passes it on unexamined.
extern std::atomic<DWORD> hookTimeoutMs;
// The silences of the UI thread that may have held a timeout and after which
// the hook was called again, alive, counted (the UI thread writes, the
// worker reads).
extern std::atomic<uint32_t> hookAnsweredAfterStalls;
// The tick count moves in steps of 10 to 16 ms on Windows: a time read from
// it may be one step short, and so may the system's own count of a timeout.
constexpr DWORD kClockGrainMs = 16;
// The pointer (physical screen coordinates, as the hook's record has them)
// and the left button as the newest move and the newest left event the hook
// saw left them, held back or not: a held-back move takes the pointer along
// under Wine (where a button's event carries the pointer where the passed
// moves left it, not where it is), and where the system changes the
// buttons' state before the hook is called, a held-back event changes it too
// (UI thread only).
extern POINT hookSeenCursor;
extern bool hookSeenLeftDown;
// The same as the events the hook passed on left them, the hand's and
// injected ones alike, in the order the system takes them: what the windows
// saw. Unlike buttonDown, which the worker sets as it injects, it cannot run
// ahead of the windows.
extern POINT windowsCursor;
extern std::atomic<bool> windowsLeftDown;
// Counts the times the hook found that the windows get the left button's
// events in another order than it saw them (UI thread writes, the worker
// reads): their left is then the worker's, whatever the hand did.
extern std::atomic<uint32_t> windowsOrderDiffered;
// And the times it could not tell the order, the two events stamped alike.
extern std::atomic<uint32_t> windowsOrderUnsure;
// Counts the times a window out of reach left the front while the windows
// had the worker's own press down as far as the hook saw (the watchdog
// writes, the worker reads): the system dropped its release, and where it
// took a held-back let-go of the hand's into its state, its left reads up
// all the same.
extern std::atomic<uint32_t> backWithTheWorkersPress;
// Whether the left event that last reached the windows was the worker's.
extern std::atomic<bool> windowsLeftIsWorkers;
// The windows have the worker's own press down, as far as the hook saw.
bool WorkersPressIsDown();
// The hand's left as the system has it: the system's button, unless the
// worker's own press holds it down.
bool HandsLeftAsTheSystemHasIt();

// Where the system said the pointer was when the hook had last seen all of
// the mouse's input: at install, and at each of the watchdog's checks that
// finds no input after the hook's newest event (UI thread only). It is the
// system's own answer, and compared only with its answers: GetPhysicalCursorPos
// gives a program that declares no DPI awareness physical coordinates on
// some systems and logical ones on others, while the hook's record has
// physical ones.
extern POINT cursorHookKnew;

// The system's own view of the left and right buttons, as the hook names
// them.
bool SystemLeftButtonDown();
bool SystemRightButtonDown();
// The system's left, unless what holds it down is only the worker's press
// that the hook held back (where the system takes an event into its state
// before the hook).
bool SystemLeftDownBeyondTheHook();

// The worker's own events carry kWorkerMark with a serial number in their
// extra information, its re-synchronising ones kResynchronisingBit as well.
// The worker stores the serial of its newest event before it goes out (the
// worker writes, the hook reads); the hook tells the worker's events from
// other programs' injected input by the mark and a serial sent and not yet
// seen, and keeps the serial of the newest one it saw (UI thread writes, the
// worker reads).
constexpr ULONG_PTR kWorkerMark = 0x56540000;
constexpr ULONG_PTR kWorkerMarkMask = 0xFFFF0000;
constexpr ULONG_PTR kResynchronisingBit = 0x8000;
constexpr ULONG_PTR kWorkerSerialMask = 0x7FFF;
extern std::atomic<uint32_t> workerSentSerial;
extern std::atomic<uint32_t> hookSeenWorkerSerial;

// How long the worker waits for its events to come back through the hook,
// from the first one that has not: longer than the longest hook timeout
// Windows allows (1000 ms since Windows 10 1709).
constexpr DWORD kHookAnswerMs = 1500;

// While the hook's verdicts depend on the hand, the UI thread answers its
// timer this often at the least, so that a quiet stretch does not look like
// a stall; a close that waits for a kept hook asks as often.
constexpr UINT kBeatMs = 25;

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
// After ShutdownEngine, once the window is hidden: the process waits for the
// end of a hook kept for the right's release, answering its calls alone.
void WaitForTheKeptHook();
