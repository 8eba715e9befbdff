// The click worker: the thread that, while a run is open, injects
// alternating left releases and presses at the intervals of the settings, and
// afterwards leaves the system's left button as the hand holds it. It polls
// the shared flags between one-millisecond sleeps, asks for a 1 ms timer only
// while it steps, and is the only code that injects input.
//
// Its states, and what each does once it finds the engine disarmed:
//
//   state      what it is                                what it does disarmed
//   Idle       no run open: polls the flags              settles a run it missed between polls, or the left
//                                                        the windows got out of the hook's order (its own
//                                                        last event against the hand's; or, the hook lost,
//                                                        goes Blind), then ends
//   Stepping   a run open: injects its steps             gives the 1 ms timer back, settles
//   Holding    a run open at its press limit             settles
//   Settling   the run over: re-synchronises the left    re-synchronises at once against its own last event
//              button, once its events are back          (back once SendInput has returned), or against the
//                                                        windows' left where the hook found the hand's left
//                                                        reached them before it, then ends
//   LettingGo  the hook is gone: lets the button up      lets it up, then ends
//   Blind      until the window has the hook back        lets the button up if down, then ends
//
// What moves it on: in each state the first condition that holds, in the
// order given. "rest" is the idle poll's sleep, where the worker ends if it
// finds the engine disarmed and its newest event went out kHooksAnswerInTimeMs
// ago or more (until then it polls on as Idle does). "its event" is the worker's newest injected
// event: back (the hook saw it, or it went past the hook and was found out),
// on its way, or overdue (the hook is gone: kHookAnswerMs have passed since
// the worker began to wait, with its first event that has not come back).
//
//   state      condition                               does                                      next
//   Idle       the hook is lost                        -                                         Blind
//              armed and a run is open                 count the run's first press, ask for the  Stepping
//                                                      1 ms timer
//              a run began and ended between polls     -                                         Settling
//              the windows got the left out of the     -                                         Settling
//              hook's order, or maybe did              (the system's button tells, for maybe)
//              armed and its event is overdue          -                                         LettingGo
//              armed, the windows have its own press   -                                         Settling
//              down, the hand's left is up, and the
//              system says the left is down (or a
//              window out of reach just went)
//              otherwise                               rest                                      Idle
//   Stepping   disarmed, the run ended, or another     give the 1 ms timer back                  (end of run)
//              run began
//              the press limit is reached              give the 1 ms timer back                  Holding
//              its event is overdue                    give the 1 ms timer back                  LettingGo
//              the pending step is due                 inject it (after a release, or if the     Stepping
//                                                      system took nothing, sleep)
//              otherwise                               sleep                                     Stepping
//   Holding    disarmed, the run ended, or another     -                                         (end of run)
//              run began
//              its event is overdue                    -                                         LettingGo
//              otherwise                               sleep                                     Holding
//   (end of    armed, a run is open, and it is         - (it holds the button: no                Idle, at once
//    run)      another run                             re-synchronising between the two)
//              otherwise                               -                                         Settling
//   Settling   armed and its event on its way          sleep                                     Settling
//              armed and its event overdue             -                                         LettingGo
//              armed, and the system takes no input    sleep                                     Settling
//              (another desktop has it)
//              otherwise                               re-synchronise: the system's left button  Idle, after a rest
//                                                      to leftHeld
//   LettingGo  -                                       release the button if down; take every    Blind
//                                                      run so far as over; tell the hook lost
//   Blind      the window has the hook back            -                                         Idle, at once
//              otherwise                               release the button if down; rest          Blind
#include "engine.h"

// After windows.h, which it needs.
#include <mmsystem.h>

using namespace RapidFireState;

std::atomic<uint32_t> workerSentSerial{0};

namespace {

// Longer than other programs' hooks take to answer an event in the chain,
// shorter than any hook timeout.
constexpr DWORD kHooksAnswerInTimeMs = 50;

enum class WorkerState { Idle, Stepping, Holding, Settling, LettingGo, Blind, Ended };

// The worker's newest event: its serial, the tick count as it went out,
// whether it re-synchronises, the count of stalls after which the hook had
// answered again as it went out, whether SendInput gave it back unseen after
// a whole hook timeout, and whether it went past the hook unexamined (kept
// once it is back, for the re-synchronisation); and, while hookReply is
// Awaited, when the wait began: with the first event that has not come back
// since the hook last answered them all.
struct InFlight {
    uint32_t serial;
    DWORD sentAt;
    bool resynchronising;
    uint32_t hookBackAtSend;
    DWORD waitingSince;
    bool timedOut;
    bool lost;
};

// The worker's own state, one per worker thread.
struct Worker {
    // Timestamps of the last step of each kind. They outlive a run, so that a
    // run begun right after another still waits out the interval in
    // progress, and start at 0 with each worker.
    DWORD lastPressTime;
    DWORD lastReleaseTime;
    int32_t pressCount;
    // The run the worker serves, or last saw end.
    uint32_t run;
    InFlight out;
    // The hook's count of the windows' left out of its order, as last handled.
    uint32_t orderDiffersHandled;
    uint32_t orderUnsureHandled;
    // The count of returns from a window out of reach with its press down, as last handled.
    uint32_t backHandled;
    // The next re-synchronisation takes the button as the system has it, or
    // as the windows have it (they got the hand's left before the worker's).
    bool askTheSystem;
    bool takeTheWindows;
};

enum class EventFate { Back, OnItsWay, Overdue };

// Without MOUSEEVENTF_MOVE the coordinates do not move the pointer: the click
// lands wherever it is, and SendInput ignores them (GetCursorPos gives a
// program that declares no DPI awareness logical coordinates, which would be
// wrong for it on a scaled display). A failed GetCursorPos leaves (0, 0),
// which is harmless. The system maps the physical buttons to the logical
// ones as it takes each event, and the buttons may be swapped at any time
// (the mouse settings, SwapMouseButton): each event goes to the physical
// button that is the logical left one now, so that a press made before a
// swap is let go on the button the windows have down, and the clicks after
// it land on the primary button.
//
// SendInput, not mouse_event, since it says whether the system took the
// event: while the locked screen, Ctrl+Alt+Del or a UAC prompt has the input
// desktop it takes nothing and returns 0, and the worker then keeps the
// event to send again (its press stays down on our desktop meanwhile, and
// nothing waits for the hook). Toward an elevated window the system drops the
// event and returns as if it had taken it (UIPI: neither the result nor
// GetLastError tells); the time stamp is left to the system.
bool InjectLeft(bool down, ULONG_PTR mark) {
    POINT point = {0, 0};
    GetCursorPos(&point);
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = point.x;
    input.mi.dy = point.y;
    input.mi.dwFlags = swapped ? (down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP)
                               : (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    input.mi.dwExtraInfo = mark;
    return SendInput(1, &input, sizeof input) == 1;
}

// Elapsed time in unsigned 32-bit arithmetic stays right across the wrap of
// the millisecond clock, where an absolute deadline would wait for 49 days.
bool WaitIsOver(DWORD now, DWORD last, int32_t waitMs) {
    return now - last >= static_cast<DWORD>(waitMs);
}

// Follows the worker's newest event on its way, and says where it stands.
// SendInput returns only once the hook has answered the event or the system
// has given up on the hook for it (as Windows and Wine do, and as the
// simulated desktop does). A step given back unseen after a whole timeout
// went past a hook that did not answer in time: lost, the system has it all
// the same, and it is back, whatever the run's last press it was; should the
// system have removed the hook at that timeout, the next step finds it
// gone. A re-synchronisation has no step after it, and may have waited
// behind a change of the hand's whose timeout removed the hook: it is lost
// once the hook has answered again after a stall. One given back unseen
// sooner went to no hook at all: the deadline tells the hook gone. The
// deadline counts the time spent in SendInput too: an event that waited
// there behind a backlog and came back unseen without a whole timeout of
// its own found the hook removed. Nothing is on its way unless hookReply is
// Awaited: once the hook is lost, nothing waits for it.
EventFate FollowEventOnItsWay(Worker& w) {
    if (hookReply.load() != HookReply::Awaited) return EventFate::Back;
    if (hookSeenWorkerSerial.load() == w.out.serial) {
        hookReply.store(HookReply::Answered);
        return EventFate::Back;
    }
    if (w.out.timedOut && (!w.out.resynchronising || hookAnsweredAfterStalls.load() != w.out.hookBackAtSend)) {
        w.out.lost = true;
        hookReply.store(HookReply::Answered);
        return EventFate::Back;
    }
    // The hook has seen an event of the hand's made after it went out: it
    // went past the hook, or the system dropped it (an elevated window was
    // in front), and the hook is alive.
    if (static_cast<int32_t>(hookSeenHandTime.load() - w.out.sentAt) > 0) {
        w.out.lost = true;
        hookReply.store(HookReply::Answered);
        return EventFate::Back;
    }
    return GetTickCount() - w.out.waitingSince < kHookAnswerMs ? EventFate::OnItsWay : EventFate::Overdue;
}

// Whether the system took the event. One it did not take is none: nothing
// of it is on its way, and its serial is free again.
bool InjectEvent(Worker& w, bool down, ULONG_PTR resynchronising = 0) {
    const InFlight before = w.out;
    // Once the hook is lost nothing waits for it any more.
    const bool waitBegins = hookReply.load() == HookReply::Answered;
    if (waitBegins) {
        w.out.waitingSince = GetTickCount();
        w.out.lost = false;
        hookReply.store(HookReply::Awaited);
    }
    w.out.serial = (w.out.serial + 1) & kWorkerSerialMask;
    workerSentSerial.store(w.out.serial);
    w.out.sentAt = GetTickCount();
    w.out.resynchronising = resynchronising != 0;
    w.out.hookBackAtSend = hookAnsweredAfterStalls.load();
    if (!InjectLeft(down, kWorkerMark | resynchronising | w.out.serial)) {
        w.out = before;
        workerSentSerial.store(before.serial);
        if (waitBegins) hookReply.store(HookReply::Answered);
        return false;
    }
    const DWORD inSendInput = GetTickCount() - w.out.sentAt;
    w.out.timedOut =
        hookSeenWorkerSerial.load() != w.out.serial && inSendInput + 2 * kClockGrainMs >= hookTimeoutMs.load();
    return true;
}

// buttonDown is stored before the event goes out, so that the hook, which
// may hold back a re-synchronising event, has the last word on it. Whether
// the button is as wanted now.
bool SetSystemLeftButton(Worker& w, bool down, bool systemDown, ULONG_PTR resynchronising = 0) {
    if (down == systemDown) return true;
    const bool was = buttonDown.load();
    buttonDown.store(down);
    if (InjectEvent(w, down, resynchronising)) return true;
    buttonDown.store(was);
    return false;
}

void LetTheButtonUp(Worker& w) {
    SetSystemLeftButton(w, false, buttonDown.load());
}

bool LimitReached(int32_t pressCount) {
    const int32_t limit = Settings::LimitCount.load();
    return limit != 0 && pressCount >= limit;
}

// The run that runState tells of, and whether it is open.
uint32_t RunNumber(uint32_t state) {
    return state >> 1;
}
bool RunOpen(uint32_t state) {
    return (state & kRunOpen) != 0;
}

bool RunGoesOn(const Worker& w) {
    const uint32_t state = runState.load();
    return enabled.load() && RunOpen(state) && RunNumber(state) == w.run;
}

// The idle poll's sleep, at the ordinary timer resolution. Disarmed, the
// worker ends here, but not while a change of the hand's stamped before its
// newest event may still be in another program's hook before ours: the
// windows get it first, and the hook, in until the worker has ended, tells
// it by the stamps; the worker then leaves the button as the hand holds it.
WorkerState Rest(const Worker& w, WorkerState next) {
    if (!enabled.load() && GetTickCount() - w.out.sentAt >= kHooksAnswerInTimeMs) return WorkerState::Ended;
    Sleep(1);
    return next;
}

// The windows still have the worker's own press down with no run open and
// the hand's left up, and the system, asked, says so too, or a window out of
// reach has just left the front: its release was dropped (an elevated window
// was in front) and the new hook took the press as the windows have it.
// Nothing of the worker's is on its way then, and the hand's own press would
// have reached the windows after it. Just back, the press is let go whatever
// the system says: its left may read up where it took a held-back let-go of
// the hand's into its state.
bool OwnPressLeftDown(Worker& w) {
    if (hookReply.load() != HookReply::Answered) return false;
    const uint32_t back = backWithTheWorkersPress.load();
    const bool justBack = back != w.backHandled;
    w.backHandled = back;
    if (RunOpen(runState.load()) || leftHeld.load() || !WorkersPressIsDown()) return false;
    return justBack || SystemLeftButtonDown();
}

WorkerState BeginRun(Worker& w, uint32_t state) {
    w.run = RunNumber(state);
    // The physical press that began the run counts as its first press.
    w.pressCount = pressCounted.load() ? 1 : 0;
    pressCounted.store(false);
    timeBeginPeriod(1);
    return WorkerState::Stepping;
}

WorkerState Idle(Worker& w) {
    const uint32_t state = runState.load();
    if (hookReply.load() == HookReply::Lost) return WorkerState::Blind;
    if (enabled.load() && RunOpen(state)) return BeginRun(w, state);
    if (RunNumber(state) != w.run) {
        // A run began and ended between two polls, unserved: the left
        // release it held back would otherwise leave the system's button
        // down. Outside that case the worker injects nothing while idle,
        // however the gesture rules' stores interleave with its reads.
        w.run = RunNumber(state);
        return WorkerState::Settling;
    }
    // The windows got a left event of the hand's before one of the worker's
    // that the hook saw first: their left is the worker's.
    if (windowsOrderDiffered.load() != w.orderDiffersHandled) {
        w.orderDiffersHandled = windowsOrderDiffered.load();
        w.takeTheWindows = true;
        return WorkerState::Settling;
    }
    if (windowsOrderUnsure.load() != w.orderUnsureHandled) {
        w.orderUnsureHandled = windowsOrderUnsure.load();
        w.askTheSystem = true;
        return WorkerState::Settling;
    }
    // The re-synchronising event never came back: the hand may have changed
    // the button unseen.
    if (enabled.load() && FollowEventOnItsWay(w) == EventFate::Overdue) return WorkerState::LettingGo;
    if (enabled.load() && OwnPressLeftDown(w)) return WorkerState::Settling;
    return Rest(w, WorkerState::Idle);
}

// A run that began as this one ended holds the button for itself: it is
// served at once, with no re-synchronisation between the two. Runs that
// began and ended meanwhile end with this one.
WorkerState EndOfRun(Worker& w) {
    const uint32_t state = runState.load();
    if (enabled.load() && RunOpen(state) && RunNumber(state) != w.run) return WorkerState::Idle;
    w.run = RunNumber(state);
    return WorkerState::Settling;
}

WorkerState Stepping(Worker& w) {
    const bool ended = !RunGoesOn(w);
    const bool limited = !ended && LimitReached(w.pressCount);
    const bool overdue = !ended && !limited && FollowEventOnItsWay(w) == EventFate::Overdue;
    if (ended || limited || overdue) {
        timeEndPeriod(1);
        if (ended) return EndOfRun(w);
        return limited ? WorkerState::Holding : WorkerState::LettingGo;
    }
    // One reading decides both the deadline and the event of the step.
    const bool releasePending = buttonDown.load();
    const DWORD now = timeGetTime();
    if (releasePending) {
        if (!WaitIsOver(now, w.lastPressTime, Settings::WaitDown.load())) {
            Sleep(1);
            return WorkerState::Stepping;
        }
        // Not taken: the step is still due, and is sent again.
        if (!InjectEvent(w, false)) {
            Sleep(1);
            return WorkerState::Stepping;
        }
        buttonDown.store(false);
        w.lastReleaseTime = now;
        // Always let at least one sleep separate a release from the next press.
        Sleep(1);
    } else {
        if (!WaitIsOver(now, w.lastReleaseTime, Settings::WaitUp.load())) {
            Sleep(1);
            return WorkerState::Stepping;
        }
        if (!InjectEvent(w, true)) {
            Sleep(1);
            return WorkerState::Stepping;
        }
        buttonDown.store(true);
        ++w.pressCount;
        w.lastPressTime = now;
    }
    return WorkerState::Stepping;
}

// The run stays open at its limit, injecting nothing, until the gesture ends
// it, another run begins or the engine is disarmed; its last press must come
// back through the hook meanwhile, or the hook is gone.
WorkerState Holding(Worker& w) {
    if (!RunGoesOn(w)) return EndOfRun(w);
    if (FollowEventOnItsWay(w) == EventFate::Overdue) return WorkerState::LettingGo;
    Sleep(1);
    return WorkerState::Holding;
}

// Leaves the system's left button where the user's hand has it, once the
// worker's own events have come back: by then the hook has seen whatever the
// hand did before them, and what the windows saw is the system's button,
// unless the worker's newest event went past the hook unexamined (the
// system's own button tells then). The event is marked: a change of the
// hand's may still be waiting for a busy UI thread and reach the windows
// before it; the hook then holds it back.
WorkerState Settling(Worker& w) {
    bool systemDown = buttonDown.load();
    const bool armed = enabled.load();
    // Disarmed, its events are back once SendInput has returned, and the
    // newest is what the windows have unless the hook found the hand's left
    // had reached them out of its order since.
    if (armed || w.askTheSystem || w.takeTheWindows) {
        switch (armed ? FollowEventOnItsWay(w) : EventFate::Back) {
            case EventFate::OnItsWay: Sleep(1); return WorkerState::Settling;
            case EventFate::Overdue: return WorkerState::LettingGo;
            case EventFate::Back:
                systemDown = w.out.lost || w.askTheSystem ? SystemLeftButtonDown() : windowsLeftDown.load();
                w.askTheSystem = false;
                w.takeTheWindows = false;
                break;
        }
    }
    // Not taken while another desktop has the input: sent again, until the
    // engine is disarmed.
    if (!SetSystemLeftButton(w, leftHeld.load(), systemDown, kResynchronisingBit) && enabled.load()) {
        Sleep(1);
        return WorkerState::Settling;
    }
    return Rest(w, WorkerState::Idle);
}

// The hook is gone, and with it what the hand does: the system's button goes
// up, and nothing waits for the hook any more. The release goes out before
// the loss is told, so that the window's watchdog, which then installs the
// hook again and takes the button as the system has it, comes after it. All
// runs so far are over with the hook.
WorkerState LettingGo(Worker& w) {
    LetTheButtonUp(w);
    w.run = RunNumber(runState.load());
    hookReply.store(HookReply::Lost);
    return WorkerState::Blind;
}

// Until the window has the hook back, the run is the hand's no more: its
// button stays up, and nothing is served.
WorkerState Blind(Worker& w) {
    if (hookReply.load() != HookReply::Lost) return WorkerState::Idle;
    LetTheButtonUp(w);
    return Rest(w, WorkerState::Blind);
}

}  // namespace

DWORD WINAPI ClickWorker(LPVOID) {
    // Numbered on from the newest event the hook saw, so that none of this
    // worker's events shares a number with one an earlier worker injected.
    // A run open at arming (the engine was disarmed during it) is served like
    // any other; every earlier one is over and was seen to its end.
    Worker w = {0,
                0,
                0,
                RunNumber(runState.load()),
                {hookSeenWorkerSerial.load(), 0, false, 0, 0, false, false},
                windowsOrderDiffered.load(),
                windowsOrderUnsure.load(),
                backWithTheWorkersPress.load(),
                false,
                false};
    workerSentSerial.store(w.out.serial);
    // Under Wine a thread's first GetCursorPos takes 9 to 36 ms: made here,
    // not in the first run's first press, whose hold it would cut short.
    POINT unused = {0, 0};
    GetCursorPos(&unused);
    WorkerState state = WorkerState::Idle;
    while (state != WorkerState::Ended) {
        switch (state) {
            case WorkerState::Idle: state = Idle(w); break;
            case WorkerState::Stepping: state = Stepping(w); break;
            case WorkerState::Holding: state = Holding(w); break;
            case WorkerState::Settling: state = Settling(w); break;
            case WorkerState::LettingGo: state = LettingGo(w); break;
            case WorkerState::Blind: state = Blind(w); break;
            case WorkerState::Ended: break;
        }
    }
    return 0;
}
