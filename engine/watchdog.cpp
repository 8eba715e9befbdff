// The hook watchdog. Windows removes a low-level hook that has not answered
// an event within its timeout, silently, and offers no way to ask whether a
// hook is still installed; a loaded machine, a game at full load above all,
// starves the UI thread that answers ours. The watchdog infers a dropped hook
// from what the mouse left behind that the hook never saw, without injecting
// anything to probe it, and installs the hook again.
//
// Two signs, each of which a live hook cannot give:
// - the worker's own events stop coming back through the hook: the worker
//   tells it by HookReply::Lost (worker.cpp). While one is on its way the
//   second sign waits for this one, since it may have passed a dropped hook
//   unexamined and only the worker can tell;
// - the system took input after the newest event the hook saw, which is
//   older than a live hook may take to see an event, and the mouse shows it
//   (a move or a press still on its way to the hook does not): the pointer
//   has left where the system said it was when the hook had last seen all
//   input, or the left button is not what the hook let the system see. Keys
//   are input too, and a game may move the pointer without any, so neither
//   alone counts. The signs must hold at two checks in a row, by when a live
//   hook has seen what was on its way.
//
// Keys alone after a game has put the pointer back at the centre of its view
// (a shooter: look, then walk) give the same signs as a quick flick of the
// mouse past a dropped hook between two checks: the pointer stands away from
// where it was. The hook is then installed again; a live one loses nothing
// by that, and a run's own clicks keep the hook's time fresh. A game that
// keeps the pointer at the centre all the time hides the hand's moves past a
// dropped hook; its first held press shows it.
//
// While the locked screen, Ctrl+Alt+Del or a UAC prompt has the input
// desktop, the hand's input goes there past every hook, GetPhysicalCursorPos
// fails and GetAsyncKeyState answers 0 for every key: nothing tells of a
// dropped hook. With a window of an elevated process in front, the hand's
// input goes to it past our hook, live or dropped, and the system drops
// what the worker injects (UIPI): the worker's events stop coming back and
// the pointer moves unseen, as past a dropped hook, and a hook installed
// again would see no more. The system tells that window from others: it
// refuses a message of ours posted there. So nothing is installed while it
// is in front. Once the input is ours again, what the hand did elsewhere
// explains where the pointer and the left button are, as an event the hook
// saw would; a hook that was dropped meanwhile misses what comes next.
#include "engine.h"
#include "hook/hook.h"

using namespace RapidFireState;

namespace {

bool suspected = false;

// The hook's time stamps and the system's last input come from one clock,
// but need not be taken at one moment of an event's way.
constexpr int32_t kStampSlackMs = 100;

bool desktopAway = false;

// Registered, so that a window of a program at our level, which knows
// nothing of it, leaves it alone.
UINT reachMessage = 0;
// The window in front when last asked, and whether it was out of reach then
// and at the last check.
HWND askedFront = nullptr;
bool askedFrontOutOfReach = false;
bool frontWasOutOfReach = false;
// The newest of the worker's events as the checks last found it, the stamp
// of the hand's newest event the hook saw at the first check that found it,
// and whether a check since found the window in front out of reach.
uint32_t workersNewest = 0;
DWORD handStampAtWorkersNewest = 0;
bool outOfReachSinceWorkersNewest = false;

// A process may post none of its own messages to a window of a process of
// higher integrity, and is told so (ERROR_ACCESS_DENIED): asked once for each
// window that comes to the front, since a window's process keeps its
// integrity. With no window in front, or no message to post, nothing tells.
bool FrontOutOfReach() {
    const HWND front = GetForegroundWindow();
    if (front == askedFront) return askedFrontOutOfReach;
    if (reachMessage == 0) reachMessage = RegisterWindowMessageW(L"Volleytapper reaches the window in front");
    if (front == nullptr || reachMessage == 0) return false;
    askedFront = front;
    askedFrontOutOfReach = PostMessageW(front, reachMessage, 0, 0) == FALSE && GetLastError() == ERROR_ACCESS_DENIED;
    return askedFrontOutOfReach;
}

bool HookMissedMouseInput() {
    // GetPhysicalCursorPos, which gives the finer coordinates where it gives
    // physical ones on a scaled display.
    POINT cursor = cursorHookKnew;
    if (GetPhysicalCursorPos(&cursor) == FALSE) {
        desktopAway = true;
        return false;
    }
    if (desktopAway) {
        desktopAway = false;
        cursorHookKnew = cursor;
        hookSeenCursor = cursor;
        hookSeenLeftDown = SystemLeftButtonDown();
        // The input made there is no input the hook missed.
        hookSeenTime = GetTickCount();
    }
    LASTINPUTINFO input = {sizeof input, 0};
    if (GetLastInputInfo(&input) == FALSE) return false;
    const DWORD seen = hookSeenTime;
    if (static_cast<int32_t>(input.dwTime - seen) <= kStampSlackMs) {
        cursorHookKnew = cursor;
        return false;
    }
    if (GetTickCount() - seen < kHookAnswerMs) return false;
    // Away from where the hook's moves left it, and from where the system
    // said it was when the hook had seen all: the first alone would take a
    // logical answer for a move on a scaled display.
    const bool moved = (cursor.x != windowsCursor.x || cursor.y != windowsCursor.y) &&
                       (cursor.x != hookSeenCursor.x || cursor.y != hookSeenCursor.y) &&
                       (cursor.x != cursorHookKnew.x || cursor.y != cursorHookKnew.y);
    const bool leftDown = SystemLeftButtonDown();
    // The worker's own press that the system does not show is no sign: the
    // hook keeps it through an install, since the system's 0 may be no
    // answer, and where its release went past the hook unexamined the worker
    // has told of that already.
    const bool leftMissed =
        leftDown != windowsLeftDown.load() && leftDown != hookSeenLeftDown && (leftDown || !WorkersPressIsDown());
    return moved || leftMissed;
}

}  // namespace

void CheckMouseHook() {
    if (!enabled.load()) return;
    const HookReply reply = hookReply.load();
    const bool workerLostHook = reply == HookReply::Lost;
    // Asked at every check, so that a window that stood in front for a
    // moment is known to have had the input. A run ends as one comes: the
    // system drops its clicks, and the gesture that would end it goes past
    // the hook.
    const bool outOfReach = FrontOutOfReach();
    if (workerSentSerial.load() != workersNewest) {
        workersNewest = workerSentSerial.load();
        handStampAtWorkersNewest = hookSeenHandTime.load();
        outOfReachSinceWorkersNewest = false;
    }
    if (!outOfReach && frontWasOutOfReach) {
        TakeTheViewsFromTheSystem();
        // The worker's newest event, which the hook never saw, went out
        // before a check that found the window in front: the system may have
        // dropped it, the release after a press of the worker's that went
        // past the hook unexamined (a stall as the window came).
        if (outOfReachSinceWorkersNewest && hookSeenWorkerSerial.load() != workersNewest) TakeTheLeftAsTheWorkers();
    }
    const bool outOfReachComes = outOfReach && !frontWasOutOfReach;
    frontWasOutOfReach = outOfReach;
    if (outOfReach) outOfReachSinceWorkersNewest = true;
    const bool missed = !outOfReach && HookMissedMouseInput();
    const bool confirmed = missed && suspected;
    suspected = missed && !confirmed;
    if (!workerLostHook && !confirmed && !outOfReachComes) return;
    // The worker's event on its way may have passed unexamined: its
    // deadline, at most kHookAnswerMs away, lets the button up first. So no
    // hook is installed again while the worker waits for the old one.
    if (reply == HookReply::Awaited && !outOfReachComes) {
        suspected = true;
        return;
    }
    // The hand can no longer end an open run: it ends here, and a worker that
    // lost its hook has let the button up (or the system dropped its release:
    // the windows keep its press, which the worker lets go once the system
    // shows it down outside a run).
    const bool endsRun = firing.load() && !workerLostHook;
    if (firing.load() || workerLostHook) ForgetTheHand();
    // The hook is alive when it saw an event of the hand's, or the worker's
    // newest (the release that lets the button up), after the worker's lost
    // event went out: the system dropped that event, as it does while a
    // window out of reach is in front, and it may have where one was in
    // front after the worker's newest event went out. Nothing is installed
    // while one is in front: a hook would see no more than this one.
    const bool dropped = hookSeenWorkerSerial.load() == workersNewest ||
                         hookSeenHandTime.load() != handStampAtWorkersNewest || outOfReachSinceWorkersNewest;
    if (outOfReach || (workerLostHook && dropped)) {
        TakeTheViewsFromTheSystem();
        if (workerLostHook) hookReply.store(HookReply::Answered);
        return;
    }
    // Then the flags take the button as the system has it: what the hand did
    // meanwhile reached it unseen. A run ended here may still have the
    // worker's own press down: the worker lets it up through the new hook,
    // and the flags take the hand's left as up meanwhile, not that press for
    // the hand's.
    RemoveMouseHook();
    InstallFreshHook();
    // The worker, blind since it lost the hook, writes nothing until it sees this.
    if (workerLostHook) hookReply.store(HookReply::Answered);
    if (!endsRun || WorkerHandle == nullptr) ReconcileGesture(HandsLeftAsTheSystemHasIt());
}
