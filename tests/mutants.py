#!/usr/bin/env python3
"""Plants deliberate mistakes in the engine, one at a time, in a copy of the
source tree, and reports which of them the model check catches, its random
part (seed, step, time) and its exhaustive part (case, time) apart, and how
many other native tests fail. The working tree is never touched.

    tests/mutants.py            builds a copy of the tree in a temporary folder
                                and tries every mistake (about an hour)
    tests/mutants.py -j N ...   N copies, each trying the next mistake as it is
                                through with its last (6 take under half an hour)
    tests/mutants.py --check    only makes sure that every mistake still finds
                                the one place it changes, without building
    tests/mutants.py WORDS...   tries only the mistakes whose names hold one
                                of the words

A site is found by its code alone: comments and the amount of white space do
not count, so rewording a comment or reformatting a line does not turn a
mistake into a no-op, while a change to the code itself makes --check fail.
"""
import concurrent.futures
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (name, file, code as it stands, the mistake)
MUTANTS = [
    # The gesture rules
    ("a left release in a run does not latch it", "engine/gesture.cpp",
     "leftHeld.store(false); if (firing.load()) { latched.store(true);",
     "leftHeld.store(false); if (firing.load()) {"),
    ("a left release in a run keeps an armed stop", "engine/gesture.cpp",
     "latched.store(true); stopArmed.store(false);", "latched.store(true);"),
    ("ending a run leaves it latched", "engine/gesture.cpp",
     "runState.store(runState.load() & ~kRunOpen); latched.store(false);",
     "runState.store(runState.load() & ~kRunOpen);"),
    ("the tail of the starting right click ends a latched run", "engine/gesture.cpp",
     "if (leftHeld.load() || stopArmed.load()) EndRun();", "EndRun();"),
    ("runs are not counted", "engine/gesture.cpp",
     "runState.store((runState.load() + 2) | kRunOpen);", "runState.store(runState.load() | kRunOpen);"),
    ("a run's end leaves it open for the worker", "engine/gesture.cpp",
     "runState.store(runState.load() & ~kRunOpen);", ""),
    # The hook and what it saw
    ("injected events reach the rules", "hook/hook.cpp",
     "const bool physical = event.flags == 0 && event.dwExtraInfo == 0;",
     "const bool physical = event.dwExtraInfo == 0 || (event.dwExtraInfo & kWorkerMarkMask) == kWorkerMark;"),
    ("the filter reads the thread's extra information", "hook/hook.cpp",
     "const bool physical = event.flags == 0 && event.dwExtraInfo == 0;",
     "const bool physical = event.flags == 0 && GetMessageExtraInfo() == 0;"),
    ("a held-back release of a button whose press passed", "engine/seen.cpp",
     "return pressWasHeldBack;", "return claimed;"),
    ("the release of a press held back passes once the run is over", "engine/seen.cpp",
     "return pressWasHeldBack;", "return claimed && pressWasHeldBack;"),
    ("the witness ignored", "engine/seen.cpp",
     "if (gap + 2 * kClockGrainMs < timeout) return;", "return;"),
    ("the witness's beat never starts", "engine/seen.cpp",
     "if (beatTimer == 0 && VerdictsDependOnTheHand()) beatTimer = SetTimer(nullptr, 0, kBeatMs, Beat);", ""),
    ("the witness reads the clock as exact", "engine/seen.cpp",
     "if (gap + 2 * kClockGrainMs < timeout) return;", "if (gap < timeout) return;"),
    ("the timeout in force not capped at 1000 ms", "engine/seen.cpp",
     "return std::min<DWORD>(value, 1000);", "return value;"),
    ("an unset timeout taken as 1000 ms", "engine/seen.cpp",
     "value == 0) { return 300; }", "value == 0) { return 1000; }"),
    ("the fixed 300 ms", "engine/seen.cpp",
     "hookTimeoutMs.store(HookTimeoutInForce());", "hookTimeoutMs.store(300);"),
    ("the other buttons' presses remembered past lost events", "engine/seen.cpp",
     "ForgetPressesTheWindowsGot(gap + 3 * kClockGrainMs >= 2 * timeout); if", "if"),
    ("the right taken from the hook's view", "engine/seen.cpp",
     "if (pressHeldBack[button] && (pressedAgainMayBeUnseen ? down || downAtHeldBackPress[button] : down && !downAtHeldBackPress[button]))",
     "if (pressHeldBack[button])"),
    ("a long stall's held-back press judged by the system's button, the release already in it", "engine/seen.cpp",
     "(pressedAgainMayBeUnseen ? down || downAtHeldBackPress[button] :", "(pressedAgainMayBeUnseen ? down :"),
    ("a held run kept through a stall that may have lost its right release", "engine/seen.cpp",
     "return firing.load() && leftHeld.load() && SystemRightButtonDown();", "return firing.load() && leftHeld.load();"),
    ("the system's right ignored after a stall", "engine/seen.cpp",
     "return firing.load() && leftHeld.load() && SystemRightButtonDown();", "return false;"),
    ("a held run whose left a stall left unsure ends with it taken as held", "engine/seen.cpp",
     "if (message == WM_RBUTTONUP) EndARunWhoseLeftIsUnsure();", ""),
    ("a held run whose left a stall left unsure disarmed or closed with it taken as held", "engine/switch.cpp",
     "void StopEngine() { EndARunWhoseLeftIsUnsure();", "void StopEngine() {"),
    ("a left unsure taken for the closed state before the first run", "engine/seen.cpp",
     "runWithTheLeftUnsure != 0 && runWithTheLeftUnsure == RapidFireState::runState.load()",
     "runWithTheLeftUnsure == RapidFireState::runState.load()"),
    ("the left left unsure past the hand's left event", "engine/seen.cpp",
     "if (IsLeft(message)) runWithTheLeftUnsure = 0;", ""),
    ("a press still held forgotten over a short stall", "engine/seen.cpp",
     "ForgetPressesTheWindowsGot(gap + 3 * kClockGrainMs >= 2 * timeout);", "ForgetPressesTheWindowsGot(true);"),
    ("a press made again past the hook kept over a long stall", "engine/seen.cpp",
     "ForgetPressesTheWindowsGot(gap + 3 * kClockGrainMs >= 2 * timeout);", "ForgetPressesTheWindowsGot(false);"),
    ("the hook stamps no time", "engine/seen.cpp",
     "hookSeenTime = GetTickCount(); if (physical)", "if (physical)"),
    ("the hook's time taken from the event's stamp", "engine/seen.cpp",
     "hookSeenTime = GetTickCount(); if (physical)", "hookSeenTime = event.time; if (physical)"),
    ("another program's event with the worker's mark taken for the worker's", "engine/seen.cpp",
     "const bool worker = IsWorkersEvent(event);",
     "const bool worker = event.flags != 0 && (event.dwExtraInfo & kWorkerMarkMask) == kWorkerMark;"),
    ("a serial the worker sent long ago taken for one on its way", "engine/seen.cpp",
     "return ahead != 0 && ahead <= ((workerSentSerial.load() - hookSeenWorkerSerial.load()) & kWorkerSerialMask);",
     "return ahead != 0;"),
    ("a stale re-synchronisation passes on", "engine/seen.cpp",
     "if (worker && (event.dwExtraInfo & kResynchronisingBit) != 0 && StaleResynchronisation(message)) return true;",
     ""),
    ("the windows' left taken in the hook's order", "engine/seen.cpp",
     "} else if (physical && workerLeftPassed && (static_cast<int32_t>(event.time - workerLeftStamp) < 0 || "
     "workerLeftWithTheNextHooks)) {",
     "} else if (false) {"),
    ("a hand's event called while the worker's waits in CallNextHookEx taken in the hook's order", "engine/seen.cpp",
     "< 0 || workerLeftWithTheNextHooks)) {", "< 0)) {"),
    ("a hand's event stamped with the worker's taken as made before it", "engine/seen.cpp",
     "static_cast<int32_t>(event.time - workerLeftStamp) < 0", "static_cast<int32_t>(event.time - workerLeftStamp) <= 0"),
    ("two events stamped alike taken in the hook's order", "engine/seen.cpp",
     "windowsOrderUnsure.store(windowsOrderUnsure.load() + 1);", ""),
    ("a fresh hook compares the hand's stamps with the worker's before it", "engine/seen.cpp",
     "workerLeftPassed = false; ForgetPressesTheWindowsGot(true);", "ForgetPressesTheWindowsGot(true);"),
    ("the first beat after an arming keeps a held left no event told the hook of", "engine/seen.cpp",
     "ReconcileGesture(down);",
     "if (down) ReconcileGesture(true);"),
    ("the first beat after an arming leaves a press no event told the hook of unknown", "engine/seen.cpp",
     "ReconcileGesture(down);",
     "if (!down) ReconcileGesture(false);"),
    ("the first beat after an arming comes when a beat left running since the disarm would", "engine/seen.cpp",
     "StopTheBeat(); beatTimer = SetTimer(nullptr, 0, kBeatMs, Beat);",
     "if (beatTimer == 0) beatTimer = SetTimer(nullptr, 0, kBeatMs, Beat);"),
    ("a right press before the first beat after an arming takes the left as the arming read it", "engine/seen.cpp",
     "if (armed && message == WM_RBUTTONDOWN) TakeTheLeftNoEventToldOf();", ""),
    ("the left the first beat after an arming takes kept from the windows' view", "engine/seen.cpp",
     "windowsLeftDown.store(down); hookSeenLeftDown = down;", ""),
    ("the first beat after an arming takes the worker's release for the hand's left", "engine/seen.cpp",
     "hookSeenWorkerSerial.load() || windowsLeftIsWorkers.load()) return;",
     "hookSeenWorkerSerial.load() || WorkersPressIsDown()) return;"),
    ("a press held back before a disarm forgotten at an arming the system cannot answer", "engine/seen.cpp",
     "workerLeftPassed = false; ForgetPressesTheWindowsGot(true);",
     "workerLeftPassed = false; POINT at = {0, 0}; if (GetPhysicalCursorPos(&at) != FALSE) { "
     "ForgetPressesTheWindowsGot(true); } else { for (bool& held : pressHeldBack) held = false; }"),
    ("the release of a press held back held back though the system has the button down", "engine/seen.cpp",
     "const bool pressWasHeldBack = pressHeldBack[button] && !SystemHasButtonDown(button);",
     "const bool pressWasHeldBack = pressHeldBack[button];"),
    ("a fresh hook keeps a held-back press the system took into its state", "engine/seen.cpp",
     "workerLeftPassed = false; ForgetPressesTheWindowsGot(true);",
     "workerLeftPassed = false; ForgetPressesTheWindowsGot(false);"),
    ("a fresh hook takes the worker's press as the system answers", "engine/seen.cpp",
     "if (!WorkersPressIsDown()) {", "if (true) {"),
    ("the arming check ignores swapped buttons", "engine/seen.cpp",
     "GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;", "VK_LBUTTON;"),
    # The worker
    ("no sleep after a release", "engine/worker.cpp",
     "w.lastReleaseTime = now; Sleep(1);", "w.lastReleaseTime = now;"),
    ("Sleep(0) while a release waits", "engine/worker.cpp",
     "if (!WaitIsOver(now, w.lastPressTime, Settings::WaitDown.load())) { Sleep(1);",
     "if (!WaitIsOver(now, w.lastPressTime, Settings::WaitDown.load())) { Sleep(0);"),
    ("Sleep(0) while a press waits", "engine/worker.cpp",
     "if (!WaitIsOver(now, w.lastReleaseTime, Settings::WaitUp.load())) { Sleep(1);",
     "if (!WaitIsOver(now, w.lastReleaseTime, Settings::WaitUp.load())) { Sleep(0);"),
    ("Sleep(0) after a release", "engine/worker.cpp",
     "w.lastReleaseTime = now; Sleep(1);", "w.lastReleaseTime = now; Sleep(0);"),
    ("Sleep(0) in the end-of-run wait", "engine/worker.cpp",
     "Sleep(1); return WorkerState::Holding;", "Sleep(0); return WorkerState::Holding;"),
    ("Sleep(0) in the idle poll", "engine/worker.cpp",
     "return WorkerState::Ended; Sleep(1);",
     "return WorkerState::Ended; Sleep(0);"),
    ("the disarmed worker ends before other programs' hooks have passed the hand's change", "engine/worker.cpp",
     "if (!enabled.load() && GetTickCount() - w.out.sentAt >= kHooksAnswerInTimeMs) return WorkerState::Ended;",
     "if (!enabled.load()) return WorkerState::Ended;"),
    ("the disarmed worker settles on its own last event where the windows got the hand's left first",
     "engine/worker.cpp", "if (armed || w.askTheSystem || w.takeTheWindows) {", "if (armed || w.askTheSystem) {"),
    ("a release timed from the last release", "engine/worker.cpp",
     "WaitIsOver(now, w.lastPressTime, Settings::WaitDown.load())",
     "WaitIsOver(now, w.lastReleaseTime, Settings::WaitDown.load())"),
    ("an absolute deadline", "engine/worker.cpp",
     "return now - last >= static_cast<DWORD>(waitMs);", "return now >= last + static_cast<DWORD>(waitMs);"),
    ("the 1 ms timer kept after a run that reached its limit", "engine/worker.cpp",
     "if (ended || limited || overdue) { timeEndPeriod(1);",
     "if (ended || limited || overdue) { if (!limited) timeEndPeriod(1);"),
    ("the limit off by one", "engine/worker.cpp",
     "return limit != 0 && pressCount >= limit;", "return limit != 0 && pressCount > limit;"),
    ("the starting press not counted", "engine/worker.cpp",
     "w.pressCount = pressCounted.load() ? 1 : 0;", "w.pressCount = 0;"),
    ("the idle worker ignores the windows' left in another order", "engine/worker.cpp",
     "if (windowsOrderDiffered.load() != w.orderDiffersHandled) {", "if (false) {"),
    ("the re-synchronisation after stamps alike trusts the hook's order", "engine/worker.cpp",
     "systemDown = w.out.lost || w.askTheSystem ? SystemLeftButtonDown() : windowsLeftDown.load();",
     "systemDown = w.out.lost ? SystemLeftButtonDown() : windowsLeftDown.load();"),
    ("no re-synchronisation on disarming", "engine/worker.cpp",
     "w.run = RunNumber(state); return WorkerState::Settling; } WorkerState Stepping(",
     "w.run = RunNumber(state); if (!enabled.load()) return WorkerState::Ended; return WorkerState::Settling; }"
     " WorkerState Stepping("),
    ("a re-synchronisation goes out unmarked", "engine/worker.cpp",
     "if (!SetSystemLeftButton(w, leftHeld.load(), systemDown, kResynchronisingBit) && enabled.load()) {",
     "if (!SetSystemLeftButton(w, leftHeld.load(), systemDown) && enabled.load()) {"),
    ("the worker's steps unmarked", "engine/worker.cpp",
     "if (!InjectLeft(down, kWorkerMark | resynchronising | w.out.serial)) {",
     "if (!InjectLeft(down, resynchronising != 0 ? kWorkerMark | resynchronising | w.out.serial : 0)) {"),
    ("the injection ignoring swapped buttons", "engine/worker.cpp",
     "const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;", "const bool swapped = false;"),
    ("a release goes to the physical button its press went to", "engine/worker.cpp",
     "const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;",
     "static bool pressSwapped = false;"
     " const bool swapped = down ? (pressSwapped = GetSystemMetrics(SM_SWAPBUTTON) != 0) : pressSwapped;"),
    ("the button swap taken once as the worker starts", "engine/worker.cpp",
     "const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;",
     "thread_local const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;"),
    ("the lost-event rule left out", "engine/worker.cpp",
     "if (static_cast<int32_t>(hookSeenHandTime.load() - w.out.sentAt) > 0) {", "if (false) {"),
    ("the deadline counting a run's last press", "engine/worker.cpp",
     "if (w.out.timedOut && (!w.out.resynchronising ||", "if (false && (!w.out.resynchronising ||"),
    ("a re-synchronisation taken for lost at its timeout", "engine/worker.cpp",
     "(!w.out.resynchronising || hookAnsweredAfterStalls.load() != w.out.hookBackAtSend)", "true"),
    ("a re-synchronisation lost in a stall waits for the deadline", "engine/worker.cpp",
     "(!w.out.resynchronising || hookAnsweredAfterStalls.load() != w.out.hookBackAtSend)", "!w.out.resynchronising"),
    ("a step given back after a whole timeout on the coarse clock taken as answered", "engine/worker.cpp",
     "inSendInput + 2 * kClockGrainMs >= hookTimeoutMs.load();", "inSendInput >= hookTimeoutMs.load();"),
    ("a new worker numbers its events from 0", "engine/worker.cpp",
     "{hookSeenWorkerSerial.load(), 0, false, 0, 0, false, false}", "{0, 0, false, 0, 0, false, false}"),
    ("the watchdog blind in a run held at its limit", "engine/worker.cpp",
     "if (FollowEventOnItsWay(w) == EventFate::Overdue) return WorkerState::LettingGo; Sleep(1);", "Sleep(1);"),
    ("a re-synchronisation that never comes back goes unnoticed", "engine/worker.cpp",
     "if (enabled.load() && FollowEventOnItsWay(w) == EventFate::Overdue) return WorkerState::LettingGo;", ""),
    ("the idle poll re-synchronises without a missed run", "engine/worker.cpp",
     "if (RunNumber(state) != w.run) {", "if (true) {"),
    ("no re-synchronisation after a missed run", "engine/worker.cpp",
     "if (RunNumber(state) != w.run) {", "if (false) {"),
    ("the end-of-run wait does not see a new run", "engine/worker.cpp",
     "if (!RunGoesOn(w)) return EndOfRun(w);", "if (!enabled.load() || !firing.load()) return EndOfRun(w);"),
    ("a new run that follows at once is served as the old one", "engine/worker.cpp",
     "const bool ended = !RunGoesOn(w);", "const bool ended = !enabled.load() || !firing.load();"),
    ("the worker goes on clicking when its steps are not seen", "engine/worker.cpp",
     "const bool overdue = !ended && !limited && FollowEventOnItsWay(w) == EventFate::Overdue;",
     "const bool overdue = false;"),
    ("an event the system did not take counted as sent", "engine/worker.cpp",
     "if (!InjectLeft(down, kWorkerMark | resynchronising | w.out.serial)) {",
     "if ((InjectLeft(down, kWorkerMark | resynchronising | w.out.serial), false)) {"),
    ("a re-synchronisation the system did not take is not sent again", "engine/worker.cpp",
     "if (!SetSystemLeftButton(w, leftHeld.load(), systemDown, kResynchronisingBit) && enabled.load()) {",
     "SetSystemLeftButton(w, leftHeld.load(), systemDown, kResynchronisingBit); if (false) {"),
    ("the worker's own press left down after its release was dropped", "engine/worker.cpp",
     "if (enabled.load() && OwnPressLeftDown(w)) return WorkerState::Settling;", ""),
    ("the worker leaves the button down when its hook is gone", "engine/worker.cpp",
     "void LetTheButtonUp(Worker& w) { SetSystemLeftButton(w, false, buttonDown.load()); }",
     "void LetTheButtonUp(Worker&) {}"),
    # The hook watchdog
    ("the watchdog never fires", "engine/watchdog.cpp",
     "if (!workerLostHook && !confirmed && !outOfReachComes) return;", "return;"),
    ("the watchdog takes any input for missed mouse input", "engine/watchdog.cpp",
     "if (static_cast<int32_t>(input.dwTime - seen) <= kStampSlackMs) { cursorHookKnew = cursor; return false; }"
     " if (GetTickCount() - seen < kHookAnswerMs) return false;",
     "if (static_cast<int32_t>(input.dwTime - seen) <= kStampSlackMs) { cursorHookKnew = cursor; }"),
    ("the watchdog takes keys for the mouse", "engine/watchdog.cpp",
     "return moved || leftMissed;", "return true;"),
    ("the watchdog compares the left with what the worker injected", "engine/watchdog.cpp",
     "const bool leftMissed = leftDown != windowsLeftDown.load() && leftDown != hookSeenLeftDown &&",
     "const bool leftMissed = leftDown != buttonDown.load() &&"),
    ("the watchdog asks the pointer to be moving at the check", "engine/watchdog.cpp",
     "const bool moved = (cursor.x != windowsCursor.x || cursor.y != windowsCursor.y) &&",
     "static POINT last = windowsCursor; if (cursor.x == last.x && cursor.y == last.y) cursor = windowsCursor;"
     " last = cursor; const bool moved = (cursor.x != windowsCursor.x || cursor.y != windowsCursor.y) &&"),
    ("the watchdog compares logical with physical coordinates", "engine/watchdog.cpp",
     "if (GetPhysicalCursorPos(&cursor) == FALSE) {", "if (GetCursorPos(&cursor) == FALSE) {"),
    ("the watchdog takes a held-back move for a missed one", "engine/watchdog.cpp",
     "(cursor.x != hookSeenCursor.x || cursor.y != hookSeenCursor.y) &&", ""),
    ("the watchdog takes a button's place for the pointer's", "engine/seen.cpp",
     "const bool move = message == WM_MOUSEMOVE;", "const bool move = true;"),
    ("the watchdog compares a logical answer with the hook's physical coordinates", "engine/watchdog.cpp",
     "&& (cursor.x != cursorHookKnew.x || cursor.y != cursorHookKnew.y);", ";"),
    ("the watchdog takes the worker's kept press, which the system does not show, for missed input",
     "engine/watchdog.cpp", "(leftDown || !WorkersPressIsDown());", "true;"),
    ("the alarm taking the worker's press for the hand's", "engine/watchdog.cpp",
     "if (!endsRun || WorkerHandle == nullptr) ReconcileGesture(HandsLeftAsTheSystemHasIt());",
     "ReconcileGesture(HandsLeftAsTheSystemHasIt());"),
    ("the alarm taking the worker's stuck press for the hand's", "engine/watchdog.cpp",
     "ReconcileGesture(HandsLeftAsTheSystemHasIt());", "ReconcileGesture(down);"),
    ("the watchdog looks for signs while another desktop has the input", "engine/watchdog.cpp",
     "desktopAway = true; return false;", "desktopAway = true;"),
    ("the watchdog takes what the hand did on another desktop for missed input", "engine/watchdog.cpp",
     "if (desktopAway) {", "if (false) {"),
    ("the watchdog installs the hook again with a window out of reach in front", "engine/watchdog.cpp",
     "const bool outOfReach = FrontOutOfReach();", "const bool outOfReach = false;"),
    ("the watchdog takes any refused message for a window out of reach", "engine/watchdog.cpp",
     "== FALSE && GetLastError() == ERROR_ACCESS_DENIED;", "== FALSE;"),
    ("the watchdog takes the worker's events dropped before the window went for a lost hook", "engine/watchdog.cpp",
     "|| outOfReachSinceWorkersNewest;", ";"),
    ("the watchdog takes the worker's events dropped, the hand seen since, for a lost hook", "engine/watchdog.cpp",
     "|| hookSeenHandTime.load() != handStampAtWorkersNewest", ""),
    ("the watchdog takes the worker's events dropped, its release seen since, for a lost hook", "engine/watchdog.cpp",
     "const bool dropped = hookSeenWorkerSerial.load() == workersNewest ||", "const bool dropped ="),
    ("the hook's views kept as a window out of reach comes", "engine/watchdog.cpp",
     "if (outOfReach || (workerLostHook && dropped)) { TakeTheViewsFromTheSystem();",
     "if (outOfReach || (workerLostHook && dropped)) {"),
    ("the hook's views kept as the window out of reach goes", "engine/watchdog.cpp",
     "if (!outOfReach && frontWasOutOfReach) { TakeTheViewsFromTheSystem();",
     "if (!outOfReach && frontWasOutOfReach) {"),
    ("back from a window out of reach, the worker waits for the system to show its press whose release was dropped",
     "engine/worker.cpp", "return justBack || SystemLeftButtonDown();", "return SystemLeftButtonDown();"),
    ("back from a window out of reach, the system's left taken for the hand's, the worker's release dropped",
     "engine/watchdog.cpp",
     "if (outOfReachSinceWorkersNewest && hookSeenWorkerSerial.load() != workersNewest) TakeTheLeftAsTheWorkers();",
     ""),
    ("the run goes on as a window out of reach comes", "engine/watchdog.cpp",
     "if (!workerLostHook && !confirmed && !outOfReachComes) return;",
     "if (!workerLostHook && !confirmed) return;"),
    ("the watchdog fires on one check", "engine/watchdog.cpp",
     "const bool confirmed = missed && suspected;", "const bool confirmed = missed;"),
    ("the watchdog does not leave a lost re-synchronisation to the worker", "engine/watchdog.cpp",
     "if (reply == HookReply::Awaited && !outOfReachComes) {", "if (false) {"),
    ("the run not ended after its hook is gone", "engine/watchdog.cpp",
     "if (firing.load() || workerLostHook) ForgetTheHand();", ""),
    # The switch
    ("the hook removed before the wait", "engine/switch.cpp",
     "RapidFireState::enabled.store(false); StopTheBeat(); if (WorkerHandle != nullptr) JoinWorker(); KeepTheHookForTheRight();",
     "RapidFireState::enabled.store(false); RemoveMouseHook(); StopTheBeat(); if (WorkerHandle != nullptr) JoinWorker(); KeepTheHookForTheRight();"),
    ("kept: a disarm removes the hook while the hand holds the right", "engine/seen.cpp",
     "if (MouseHookHandle == nullptr || !HandHoldsTheHeldBackRight()) {", "if (true) {"),
    ("kept: a close does not wait for the kept hook", "engine/switch.cpp",
     "while (HookStillKeptForTheRight()) AnswerSentMessagesUntil(0, nullptr, kBeatMs);", "LetTheKeptHookGo();"),
    ("kept: the kept hook has no time limit", "engine/seen.cpp",
     "if (HandHoldsTheHeldBackRight() && now - hookKeptSince < kHookKeptForTheRightMs) return true;",
     "if (HandHoldsTheHeldBackRight()) return true;"),
    ("kept: the kept hook stays once the right is let go", "engine/seen.cpp",
     "if (HandHoldsTheHeldBackRight() && now - hookKeptSince < kHookKeptForTheRightMs) return true;",
     "if (now - hookKeptSince < kHookKeptForTheRightMs) return true;"),
    ("kept: the system's right not asked whether the hand holds it", "engine/seen.cpp",
     "return pressHeldBack[0] && SystemRightButtonDown() == downAtHeldBackPress[0];", "return pressHeldBack[0];"),
    ("kept: an arming installs a hook over the kept one", "engine/switch.cpp",
     "HonourTimerResolutionRequests(); LetTheKeptHookGo();", "HonourTimerResolutionRequests();"),
    ("closing removes the hook before the wait", "engine/switch.cpp",
     "Settings::EnabledStart.store(RapidFireState::enabled.load() ? 1 : 0); StopEngine();",
     "Settings::EnabledStart.store(RapidFireState::enabled.load() ? 1 : 0); RemoveMouseHook(); StopEngine();"),
    ("the worker's re-synchronisation at the disarm taken for one the hook saw", "engine/switch.cpp",
     "if (SystemLeftDownBeyondTheHook()) windowsLeftIsWorkers.store(false); InstallFreshHook();",
     "InstallFreshHook();"),
    ("an arming behind an elevated window takes the worker's press for let go", "engine/switch.cpp",
     "if (SystemLeftDownBeyondTheHook()) windowsLeftIsWorkers.store(false);", "windowsLeftIsWorkers.store(false);"),
    ("the gesture rules run while the worker ends", "engine/seen.cpp",
     "const bool claimed = armed && ClassifyMouseEvent(static_cast<UINT>(message));",
     "const bool claimed = ClassifyMouseEvent(static_cast<UINT>(message));"),
    ("an arming forgets the presses held back before the disarm", "engine/seen.cpp",
     "runWithTheLeftUnsure = 0; TakeTheViewsFromTheSystem();",
     "runWithTheLeftUnsure = 0; TakeTheViewsFromTheSystem(); "
     "if (!RapidFireState::firing.load()) { for (bool& held : pressHeldBack) held = false; }"),
    ("the worker created suspended", "engine/switch.cpp",
     "CreateThread(nullptr, 0, ClickWorker, nullptr, 0, nullptr);",
     "CreateThread(nullptr, 0, ClickWorker, nullptr, 4, nullptr);"),
    ("no check of the kept gesture at arming", "engine/switch.cpp",
     "ReconcileGesture(SystemLeftDownBeyondTheHook());", ""),
    ("an arming takes the worker's held-back press in the system's state for the hand's", "engine/seen.cpp",
     "if (!SystemLeftButtonDown()) heldBackPressInState = false; return SystemLeftButtonDown() && !heldBackPressInState;",
     "return SystemLeftButtonDown();"),
]


def code_view(text):
    """The text without its comments and with each run of white space as one
    space, and for each of its characters the offset it came from."""
    out, origin = [], []
    i, n, quote = 0, len(text), None
    while i < n:
        c = text[i]
        if quote is None and text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if quote is None and text.startswith("/*", i):
            i = text.index("*/", i) + 2
            continue
        if quote is not None:
            if c == "\\":
                out.append(text[i:i + 2])
                origin.extend([i, i + 1])
                i += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        if c.isspace() and quote is None:
            if out and out[-1] != " ":
                out.append(" ")
                origin.append(i)
            i += 1
            continue
        out.append(c)
        origin.append(i)
        i += 1
    return "".join(out), origin


def normalise(code):
    return re.sub(r"\s+", " ", code.strip())


class SiteLost(Exception):
    pass


def mutate(text, old, new):
    """text with the one place whose code is old replaced by new."""
    view, origin = code_view(text)
    wanted = normalise(old)
    hits = [m.start() for m in re.finditer(re.escape(wanted), view)]
    if len(hits) != 1:
        raise SiteLost(f"its code is found {len(hits)} times, not once")
    start, end = origin[hits[0]], origin[hits[0] + len(wanted) - 1] + 1
    mutated = text[:start] + new + text[end:]
    if normalise(code_view(mutated)[0]) == normalise(view):
        raise SiteLost("the mistake changes no code")
    return mutated


def check(root):
    bad = 0
    for name, path, old, new in MUTANTS:
        with open(os.path.join(root, path)) as f:
            text = f.read()
        try:
            mutate(text, old, new)
        except SiteLost as lost:
            bad += 1
            print(f"{name} ({path}): {lost}")
    print(f"{len(MUTANTS) - bad} of {len(MUTANTS)} mistakes find their place")
    return 1 if bad else 0


# A mistake that makes the worker inject without end in one millisecond of the
# simulated clock fills memory with its record; 4 GB ends it as a crash.
LIMITS = "ulimit -v 4194304;"


def run(command, cwd):
    return subprocess.run(command, shell=True, cwd=cwd, capture_output=True, text=True)


def copy_tree(copy):
    files = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True, check=True).stdout
    for path in files.split():
        os.makedirs(os.path.join(copy, os.path.dirname(path)), exist_ok=True)
        shutil.copy2(os.path.join(ROOT, path), os.path.join(copy, path))
    build = os.path.join(copy, "build")
    configured = run(f"cmake -S . -B {build} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo", copy)
    return configured.returncode == 0 and run(f"cmake --build {build}", copy).returncode == 0


def model_part(tests, pattern, copy):
    """The verdict of one part of the model check: what caught it, and how soon."""
    started = time.monotonic()
    model = run(f"{LIMITS} timeout 300 {tests} --gtest_filter='{pattern}' 2>&1", copy)
    seconds = time.monotonic() - started
    seed = re.search(r"model check: seed (\d+).*failed at step (\d+): (.*)", model.stdout)
    small = re.search(r"small case (\d+) \(replay", model.stdout)
    if small and seed:
        return f"case {small[1]} ({seed[3]}) in {seconds:.1f} s", True
    if seed:
        return f"seed {seed[1]} step {seed[2]} ({seed[3]}) in {seconds:.1f} s", True
    if model.returncode != 0:
        return f"failed (exit {model.returncode}) in {seconds:.1f} s", True
    return "not caught", False


def try_one(copy, name, path, old, new):
    """Plants one mistake in the copy, runs the tests against it and takes it out again."""
    build = os.path.join(copy, "build")
    tests = os.path.join(build, "tests", "engine_tests")
    source = os.path.join(copy, path)
    with open(source) as f:
        original = f.read()
    with open(source, "w") as f:
        f.write(mutate(original, old, new))
    try:
        if run(f"cmake --build {build}", copy).returncode != 0:
            return {"name": name, "built": False}
        random_part = model_part(tests, "ModelCheck.Random*", copy)
        small_part = model_part(tests, "ModelCheck.EverySmall*", copy)
        others = run(f"{LIMITS} timeout 120 {tests} --gtest_filter='-Model*' 2>&1", copy)
        failed = [line.split()[3] for line in others.stdout.splitlines()
                  if line.startswith("[  FAILED  ]") and "(" in line]
        return {"name": name, "built": True, "random": random_part, "small": small_part, "failed": failed,
                "hung": others.returncode not in (0, 1)}
    finally:
        with open(source, "w") as f:
            f.write(original)


def report(result):
    if not result["built"]:
        return f"{result['name']}: does not build"
    failed = result["failed"]
    hung = " (they hung or crashed)" if result["hung"] else ""
    return (f"{result['name']}: random part {result['random'][0]}; exhaustive part {result['small'][0]}; "
            f"other tests failing: {len(failed)}{hung}"
            + (f" ({', '.join(failed[:3])}{', ...' if len(failed) > 3 else ''})" if failed else ""))


def try_all(words, jobs):
    if check(ROOT) != 0:
        return 1
    chosen = [m for m in MUTANTS if not words or any(word in m[0] for word in words)]
    jobs = max(1, min(jobs, len(chosen)))
    with tempfile.TemporaryDirectory(prefix="vt-mutants-") as folder:
        copies = [os.path.join(folder, str(i)) for i in range(jobs)]
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            if not all(pool.map(copy_tree, copies)):
                print("the unchanged copy does not build")
                return 1
        # Each copy takes the next mistake once it is through with its last.
        free = queue.Queue()
        for copy in copies:
            free.put(copy)

        def one(mutant):
            copy = free.get()
            try:
                result = try_one(copy, *mutant)
            finally:
                free.put(copy)
            print(report(result))
            sys.stdout.flush()
            return result

        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(one, chosen))
    built = [r for r in results if r["built"]]
    random_caught = sum(r["random"][1] for r in built)
    small_caught = sum(r["small"][1] for r in built)
    model_caught = sum(r["random"][1] or r["small"][1] for r in built)
    named_caught = sum(bool(r["failed"]) or r["hung"] for r in built)
    print()
    print("| mistake | random part | exhaustive part | other tests failing |")
    print("|---|---|---|---|")
    for r in built:
        failed = r["failed"]
        print(f"| {r['name']} | {r['random'][0]} | {r['small'][0]} | {len(failed)}"
              + (" (hung)" if r["hung"] else "")
              + (f" ({', '.join(failed[:2])}{', ...' if len(failed) > 2 else ''})" if failed else "") + " |")
    print()
    print(f"of {len(built)} mistakes: the model check catches {model_caught} (random part {random_caught}, "
          f"exhaustive part {small_caught}); the other tests catch {named_caught}; "
          f"{sum(not (r['random'][1] or r['small'][1] or r['failed'] or r['hung']) for r in built)} pass every test")
    return 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments == ["--check"]:
        sys.exit(check(ROOT))
    jobs = 1
    if arguments[:1] == ["-j"]:
        jobs, arguments = int(arguments[1]), arguments[2:]
    sys.exit(try_all(arguments, jobs))
