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
// dropped hook. Once the desktop is ours again, what the hand did there
// explains where the pointer and the left button are, as an event the hook
// saw would.
#include <algorithm>

#include "engine.h"
#include "hook/hook.h"

using namespace RapidFireState;

namespace {

bool suspected = false;

// A hook that the watchdog installed again and that has seen nothing since,
// while the mouse goes on showing input, was not dropped: the input goes
// where no hook of a program that is not elevated is called (an elevated
// window in front). Installing it again costs next to nothing but ends any
// run; each such alarm in a row waits twice as long as the one before, up to
// a minute, and the first event the hook sees ends the wait, as does a press
// it missed.
constexpr DWORD kFirstBackOffMs = 4000;
constexpr DWORD kLongestBackOffMs = 60000;
DWORD installedAt = 0;
DWORD stampAtInstall = 0;
DWORD backOffMs = 0;

// The hook's time stamps and the system's last input come from one clock,
// but need not be taken at one moment of an event's way.
constexpr int32_t kStampSlackMs = 100;

bool desktopAway = false;

// Whether the last sign was a press of the left that no event the hook saw
// explains: no elevated window gives it, since GetAsyncKeyState answers 0
// while one is in front.
bool pressMissed = false;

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
    pressMissed = leftMissed && leftDown;
    return moved || leftMissed;
}

}  // namespace

void CheckMouseHook() {
    if (!enabled.load()) return;
    const HookReply reply = hookReply.load();
    const bool workerLostHook = reply == HookReply::Lost;
    const bool missed = HookMissedMouseInput();
    const bool confirmed = missed && suspected;
    suspected = missed && !confirmed;
    if (!workerLostHook && !confirmed) return;
    // The worker's event on its way may have passed unexamined: its
    // deadline, at most kHookAnswerMs away, lets the button up first. So no
    // hook is installed again while the worker waits for the old one.
    if (reply == HookReply::Awaited) {
        suspected = true;
        return;
    }
    // A press the hook missed comes from our desktop: no back-off.
    const bool fruitless = !workerLostHook && !pressMissed && hookSeenTime == stampAtInstall;
    if (fruitless && GetTickCount() - installedAt < backOffMs) return;
    backOffMs = fruitless ? std::min(std::max(backOffMs * 2, kFirstBackOffMs), kLongestBackOffMs) : 0;
    // The hand can no longer end an open run: it ends here, and a worker that
    // lost its hook has let the button up. Then the flags take the button as
    // the system has it: what the hand did meanwhile reached it unseen. A run
    // ended here may still have the worker's own press down: the worker lets
    // it up through the new hook, and the flags take the hand's left as up
    // meanwhile, not that press for the hand's.
    const bool endsRun = firing.load() && !workerLostHook;
    if (firing.load() || workerLostHook) ForgetTheHand();
    RemoveMouseHook();
    InstallFreshHook();
    installedAt = GetTickCount();
    stampAtInstall = hookSeenTime;
    // The worker, blind since it lost the hook, writes nothing until it sees this.
    if (workerLostHook) hookReply.store(HookReply::Answered);
    if (!endsRun || WorkerHandle == nullptr) ReconcileGesture(HandsLeftAsTheSystemHasIt());
}
