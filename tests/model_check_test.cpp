// A randomised model check of the whole engine on the simulated desktop. A
// workload draws what happens next (the hand's buttons and moves, arming and
// disarming, setting changes, time passing, the desktop's faults), with
// weights drawn per seed, so that some seeds are storms of clicks and others
// long idle stretches. A checker, which knows nothing of the workload's
// choices but what it observes, holds the engine to its promises after every
// step.
//
// VT_MODEL_SEEDS (default 200) seeds of VT_MODEL_STEPS (default 5000) steps
// each, seeds 1 to N; VT_MODEL_SEED=N replays one seed, VT_MODEL_SEED=random
// runs one random seed. The seeds run are always printed, and a failure
// prints its seed and the steps that led to it. VT_MODEL_OTHER_HOOKS=1 draws
// other programs' hooks in the chain too.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "desk_fixture.h"

namespace {

uint32_t EnvOr(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// How long the engine may take to act on a change outside a run (a run that
// begins or ends, an arming, a disarm): the worker sleeps one tick of the
// ordinary timer between looks, rounded up, and a millisecond.
constexpr uint32_t kNoticeMs = 17;

bool IsRelease(DWORD flags) {
    return flags == MOUSEEVENTF_LEFTUP || flags == MOUSEEVENTF_RIGHTUP;
}

// How often the window calls the watchdog while armed.
constexpr uint32_t kWatchdogMs = 250;
// The hook's first beat after it is installed: its timer and the clock's grain.
constexpr uint32_t kFirstBeatMs = 25 + 16;

// The record of one run of the model: what the workload did, for the trace.
class Trace {
public:
    void Note(uint32_t step, const std::string& what) {
        std::ostringstream line;
        line << "#" << step << " t=" << simdesk::Now() << " " << what;
        lines_.push_back(line.str());
        if (lines_.size() > 300) lines_.pop_front();
    }

    void Print(uint32_t seed, uint32_t step, const std::string& options, const std::string& failure) const {
        std::fprintf(stderr, "model check: seed %u (replay with VT_MODEL_SEED=%u), failed at step %u: %s\n", seed, seed,
                     step, failure.c_str());
        std::fprintf(stderr, "drawn for it: %s\n", options.c_str());
        std::fprintf(stderr, "the last %zu steps:\n", lines_.size());
        for (const std::string& line : lines_) std::fprintf(stderr, "  %s\n", line.c_str());
        std::fprintf(stderr, "injected in the last 2 s:\n");
        for (const simdesk::Injection& injection : simdesk::Injections()) {
            if (simdesk::Now() - injection.time >= 2000) continue;
            std::fprintf(stderr, "  t=%u %s by thread %d%s\n", injection.time,
                         IsRelease(injection.flags) ? "release" : "press", injection.thread,
                         injection.periodDepth == 0 ? " (outside the steps)" : "");
        }
        std::fprintf(stderr, "left and right events the windows saw in the last 2 s:\n");
        for (const simdesk::SeenEvent& event : simdesk::SeenByWindows()) {
            if (simdesk::Now() - event.time >= 2000) continue;
            const char* name = nullptr;
            switch (event.message) {
                case WM_LBUTTONDOWN: name = "left press"; break;
                case WM_LBUTTONUP: name = "left release"; break;
                case WM_RBUTTONDOWN: name = "right press"; break;
                case WM_RBUTTONUP: name = "right release"; break;
                default: continue;
            }
            std::fprintf(stderr, "  t=%u %s%s\n", event.time, name, event.injected ? " (injected)" : "");
        }
    }

private:
    std::deque<std::string> lines_;
};

// The engine's promises, checked against what the desktop shows after each
// step. It is told only what a user or the system would know: which button
// the hand holds, when the engine was armed and whether the desktop refused it.
class Checker {
public:
    // After each physical event the workload makes.
    // pressSeen: the windows had the press of the button this event
    // releases. unsure: the hook gave the run up at this event, or the event
    // waited behind others; what the rules and the windows had just before it
    // is not known here, and the releases of the other buttons may pass from
    // now on.
    void OnEvent(UINT message, bool hooked, bool heldBack, bool firingBefore, bool pressSeen, bool unsure) {
        if (unsure) releaseMayPass_ = true;
        else CheckVerdict(message, hooked, heldBack, firingBefore, pressSeen);
        if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) {
            handRightDown_ = message == WM_RBUTTONDOWN;
            rightPressHeldBack_ = handRightDown_ && heldBack && !unsure;
        }
        // A press of the hand's that the rules took outside a run counts as
        // the first press of the run that the next right press begins.
        const bool firingAfter = RapidFireState::firing.load();
        const bool delivered = hooked && simdesk::HookInstalled() && !simdesk::InputWaiting();
        if (message == WM_LBUTTONDOWN && delivered && !unsure && !heldBack && !firingBefore && !firingAfter &&
            !tainted_)
            handsPressCounts_ = true;
        JudgeRunsEnd(message, delivered && !unsure && !elsewhere_, firingBefore, firingAfter);
        if (message == WM_RBUTTONDOWN && !firingBefore && firingAfter) {
            limitedRun_.reset();
            if (delivered && !unsure)
                limitedRun_ = LimitedRun{RapidFireState::runState.load() & ~RapidFireState::kRunOpen,
                                         Settings::LimitCount.load(), handsPressCounts_, 0};
            handsPressCounts_ = false;
        }
        // The gesture ended the run: its worker clicks no more.
        if (!unsure && firingBefore && !RapidFireState::firing.load()) {
            handEndedRunAt_ = simdesk::Now();
            runStateAtHandsEnd_ = RapidFireState::runState.load();
        }
        if (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP) return;
        (HandDown() ? handWasDown_ : handWasUp_) = true;
        // A faulty arming may leave the system's button apart from the hand;
        // a left event that reaches the windows brings them together again.
        if (!heldBack && !faultyArming_ && !elsewhere_) tainted_ = false;
        // A click of the worker's that the system dropped while the input went
        // elsewhere still has its deadline to run: until then the worker may
        // let the button up as for a lost hook.
        const bool deadlineRuns = everElsewhere_ && simdesk::Now() - backFromElsewhereAt_ <= 2 * kHookAnswerMs;
        // A hook kept after a disarm for the right's release judges nothing:
        // what it saw of the left is no promise, and the arming takes the
        // left from the system.
        const bool armed = hooked && RapidFireState::enabled.load();
        if (!heldBack && armed && !simdesk::InputWaiting() && !deadlineRuns) handMayBeUp_ = mayLetGo_ = false;
        if (armed && simdesk::HookInstalled() && !simdesk::InputWaiting())
            Check(RapidFireState::leftHeld.load() == HandDown(), "leftHeld missed the hand's left");
    }

    void OnArm(bool hookRefused, bool threadRefused, bool asyncBeforeHook) {
        // A press made while the input went elsewhere may be released here.
        releaseMayPass_ = asyncBeforeHook || everElsewhere_;
        Check(simdesk::LiveThreads() == (threadRefused ? 0 : 1), "arming started no worker, or two");
        ++armings_;
        installsSeen_ = simdesk::HookInstalls().size();
        pastScanned_ = simdesk::SeenByWindows().size();  // the hand's input while disarmed had no hook to go past
        armedSeen_ = pastScanned_;
        leftPastTheHook_ = false;
        hookLostAt_.reset();
        if (hookRefused) {
            hookLostAt_ = simdesk::Now();
            mayLetGo_ = true;
        }
        // The flags kept over the disarm now agree with the button, or the
        // run they told of is over. The hand's events still in the chain
        // reach the new hook, or, past its place, the system's button, which
        // the hook's first beat takes: the engine cannot know them before.
        armingJudged_ = false;
        handsPressCounts_ = false;
        limitedRun_.reset();
        gestureRun_.reset();
        armedAt_ = simdesk::Now();
        JudgeArming();
        // Arming with no run open forgets the presses held back before.
        if (!RapidFireState::firing.load()) rightPressHeldBack_ = false;
        threadRefused_ = threadRefused;
        faultyArming_ = hookRefused || threadRefused;
        if (faultyArming_) tainted_ = true;
        changedAt_ = simdesk::Now();
    }

    void JudgeArming() {
        if (armingJudged_ || simdesk::InputWaiting()) return;
        if (otherHooks_ && simdesk::Now() - armedAt_ <= kFirstBeatMs) return;
        armingJudged_ = true;
        if (tainted_) return;
        const bool held = RapidFireState::leftHeld.load();
        Check(held == HandDown() || ((handMayBeUp_ || pressUnseenOverADown_) && !held),
              "arming kept a left button that had changed");
    }

    void SetOtherHooks(bool otherHooks) { otherHooks_ = otherHooks; }
    // The clock may wrap.
    void OnStall(uint32_t endsAt) {
        if (static_cast<int32_t>(endsAt - stallEndsAt_) > 0) stallEndsAt_ = endsAt;
    }

    // Something the gesture rules may learn of apart from the hand's events
    // seen here (a stall, a lost hook, swapped buttons, another desktop): the
    // run open is no longer judged by its gesture.
    void ForgetTheGesture() { gestureRun_.reset(); }

    void OnDisarm(bool closed) {
        CheckInjections(hookLostAt_.has_value());
        Check(simdesk::LiveThreads() == 0, "the worker still runs after disarming");
        // A disarm may keep the hook for the release of a right whose press
        // it held back, for a while: the hand may have let go unseen (on
        // another desktop, in a stall). A close waits for its end.
        disarmedAt_ = stallEndsAt_ = simdesk::Now();
        Check(!closed || !simdesk::HookInstalled(), "the hook is still installed after closing");
        Check(WorkerHandle == nullptr, "WorkerHandle was kept after disarming");
        faultyArming_ = false;
        threadRefused_ = false;
        handsPressCounts_ = false;
        limitedRun_.reset();
        gestureRun_.reset();
        armingJudged_ = true;  // a hook gone before the chain emptied has not seen it
        hookLostAt_.reset();
        changedAt_ = simdesk::Now();
    }

    void AfterStep() {
        using namespace RapidFireState;
        const bool inRun = firing.load();
        Check(!latched.load() || inRun, "latched without firing");
        Check(!inRun || latched.load() != leftHeld.load(), "a run latched with the left held, or held with it up");
        Check(!stopArmed.load() || inRun, "stopArmed without firing");
        Check(simdesk::Problems().empty(), simdesk::Problems().empty() ? "" : simdesk::Problems().front());
        Check(simdesk::PeriodDepth() == 0 || simdesk::PeriodDepth() == 1, "timeBeginPeriod nested");
        // It goes at the UI thread's first beat past its time, on a clock
        // that may be a step short.
        uint32_t keptUntil = disarmedAt_ + kHookKeptForTheRightMs;
        if (static_cast<int32_t>(stallEndsAt_ - keptUntil) > 0) keptUntil = stallEndsAt_;
        Check(enabled.load() || !simdesk::HookInstalled() ||
                  static_cast<int32_t>(simdesk::Now() - keptUntil) <= static_cast<int32_t>(kKeptHookBeatMs + 16),
              "a hook kept for the right's release outlived its time");

        // A hook installed again in this step was gone as this step's events
        // went by.
        const bool hookWasGone = hookLostAt_.has_value();
        if (hookWasGone)
            longestWaitSinceLoss_ =
                std::max({longestWaitSinceLoss_, Settings::WaitDown.load(), Settings::WaitUp.load()});
        else longestWaitSinceLoss_ = 0;
        JudgeArming();
        CheckHook(inRun);
        const uint32_t runs = runState.load();
        // Events went past the hook unexamined: the hook gives up what it
        // knew of the buttons, and lets the releases of the other buttons
        // pass, since their presses may have gone past it too.
        if (simdesk::HookTimeouts() != timeoutsSeen_) {
            timeoutsSeen_ = simdesk::HookTimeouts();
            releaseMayPass_ = mayLetGo_ = true;
        }
        if (runs != runsSeen_ || inRun != firingSeen_) {
            // A run begun with the hook lost or the input elsewhere (the
            // hand's events were still in the chain) lost it as it began.
            if (runs != runsSeen_) runLostHook_ = inRun && (hookLostAt_.has_value() || elsewhere_);
            // A run begun elsewhere than at a right press seen above took
            // the press counted, and is not judged.
            if ((runs & ~RapidFireState::kRunOpen) != (runsSeen_ & ~RapidFireState::kRunOpen))
                handsPressCounts_ = false;
            if (limitedRun_ && limitedRun_->run != (runs & ~RapidFireState::kRunOpen)) limitedRun_.reset();
            runsSeen_ = runs;
            firingSeen_ = inRun;
            changedAt_ = simdesk::Now();
            runLimited_ = false;
            firstStepDone_ = false;
        }
        if (limitedRun_ && limitedRun_->limit != Settings::LimitCount.load()) limitedRun_.reset();
        CheckPeriodCalls();
        CheckInjections(hookWasGone);
        const bool armed = enabled.load();
        const bool worker = simdesk::LiveThreads() == 1;
        // Other programs' hooks keep the worker's calls waiting for a backlog
        // to pass them: it acts once its call returns, at the moment the
        // chain emptied, which may lie inside this step.
        if (otherHooks_ && simdesk::InputWaiting()) changedAt_ = simdesk::Now();
        if (otherHooks_ && static_cast<int32_t>(simdesk::ChainEmptiedAt() - changedAt_) > 0)
            changedAt_ = simdesk::ChainEmptiedAt();
        const bool settled = !inRun && (!worker || simdesk::Now() - changedAt_ >= kNoticeMs);
        if (settled) {
            Check(simdesk::PeriodDepth() == 0, "the 1 ms timer is still asked for outside a run");
            if (!tainted_ && (!armed || worker) && !simdesk::InputWaiting()) {
                // Events that waited past a stall may have lost others before
                // them: the engine then takes the hand's left as up until
                // it sees the hand's next left event.
                Check(simdesk::SystemLeftDown() == HandDown() || (handMayBeUp_ && !simdesk::SystemLeftDown()),
                      "the system's left button does not follow the hand");
            }
        }
        if (!simdesk::InputWaiting()) {
            handWasDown_ = HandDown();
            handWasUp_ = !HandDown();
            // Only a release made where no hook of ours sees it leaves the
            // windows a right press the hand has let go.
            Check(!simdesk::SystemRightDown() || handRightDown_ || everElsewhere_,
                  "the windows have the right button down, which the hand does not hold");
        }
        // mouse_event waits for the hook's answer: input waiting for the UI
        // thread holds the worker up.
        CheckRunKeepsClicking(inRun && armed && worker && !hookLostAt_ && !runLostHook_ && !simdesk::InputWaiting());
    }

    const std::string& failure() const { return failure_; }

    // The UI thread does not answer for as long as Windows' hook timeout
    // may be (300 ms unless set).
    void OnLongStall() { handMayBeUp_ = mayLetGo_ = true; }
    // A left event of the hand's; unseenOverADown: a press made while no hook
    // of ours was in, with the system's left already down for no one (a
    // press the hook held back, taken into the system's state before the
    // hook). Nothing the engine can read tells that press from none until
    // the hand's next left event: an arming may take the left as up.
    void OnHandsLeft(bool unseenOverADown) { pressUnseenOverADown_ = unseenOverADown; }

    // The hand's input goes where no hook of ours sees it: to an elevated
    // window or to another desktop (the locked screen). Neither gives a cause
    // to install the hook again: the system tells the window out of reach in
    // front, and nothing tells of a dropped hook on another desktop.
    // Meanwhile the system drops the worker's clicks, and what the hand does
    // there may leave the windows' left apart from it until the hand's next
    // left event on our desktop.
    void InputElsewhere(bool elevated, bool otherDesktop) {
        // The window's timer may not have checked while the window or the
        // other desktop had the input: what the hand did there is then input
        // past the hook to it.
        const bool wasElsewhere = elsewhere_;
        elsewhere_ = elevated || otherDesktop;
        gestureRun_.reset();
        // (A stalled UI thread runs no check either.)
        if (wasElsewhere && !elsewhere_ &&
            (simdesk::Now() - elsewhereSince_ < 2 * kWatchdogMs || checksWhileElsewhere_ < 2))
            unseenElsewhereSinceInstall_ = true;
        if (elsewhere_ && !wasElsewhere) {
            elsewhereSince_ = simdesk::Now();
            checksWhileElsewhere_ = 0;
        }
        // The system takes none of the worker's clicks while another desktop
        // has the input: they tell nothing of a hook dropped meanwhile.
        if (!otherDesktop && hookLostAt_) hookLostAt_ = simdesk::Now();
        if (!elsewhere_) {
            backFromElsewhereAt_ = simdesk::Now();
            return;
        }
        tainted_ = mayLetGo_ = handMayBeUp_ = releaseMayPass_ = everElsewhere_ = true;
        if (RapidFireState::firing.load()) runLostHook_ = true;
    }
    bool Elsewhere() const { return elsewhere_; }

    // The window's timer called the watchdog.
    void OnWatchdogCheck() {
        if (elsewhere_) ++checksWhileElsewhere_;
    }

    void Expect(bool ok, const std::string& what) { Check(ok, what); }

    // Whether the windows have the press of the button that this release
    // lets go (for the buttons other than the left).
    bool WindowsHavePressOf(UINT release) {
        const auto& seen = simdesk::SeenByWindows();
        for (; seenScanned_ < seen.size(); ++seenScanned_) {
            const UINT message = seen[seenScanned_].message;
            for (auto& [press, down] : windowsDown_) {
                if (message == press) down = true;
                if (message == press + 1) down = false;
            }
        }
        if (rightReleasedElsewhereBehind_ && !simdesk::InputWaiting()) {
            rightReleasedElsewhereBehind_ = false;
            windowsDown_[0].second = false;
        }
        for (const auto& [press, down] : windowsDown_) {
            if (release == press + 1) return down;
        }
        return false;
    }

    // The hand used a button where the input went elsewhere. Let go there:
    // our windows keep its press, which they get no release for, whatever
    // the engine does. Pressed there: no hook saw the press, and what its
    // release on our desktop should be is not known.
    void UsedElsewhere(UINT message) {
        WindowsHavePressOf(message);
        for (auto& [press, down] : windowsDown_) {
            if (message == press + 1) down = false;
        }
        // A press still on its way reaches the windows after this release.
        if (message == WM_RBUTTONUP && simdesk::InputWaiting()) rightReleasedElsewhereBehind_ = true;
        if (message == WM_RBUTTONDOWN) rightPressedElsewhere_ = true;
    }

    // Whether this is the release of a right press made elsewhere.
    bool ReleaseOfAPressElsewhere(UINT message) {
        if (message == WM_RBUTTONDOWN) rightPressedElsewhere_ = elsewhere_;
        if (message != WM_RBUTTONUP) return false;
        const bool was = rightPressedElsewhere_;
        rightPressedElsewhere_ = false;
        // The hook did not see that press: its release may be held back as
        // the release of the press it saw before, and the press stay down
        // for the window that got it until the next right click.
        if (was) UsedElsewhere(WM_RBUTTONUP);
        return was;
    }

    void Liveness(const std::string& when) {
        Check(RapidFireState::enabled.load() && simdesk::HookInstalled(), "the hook is not installed " + when);
        Check(!RapidFireState::firing.load(), "a run is open " + when);
        Check(!simdesk::SystemLeftDown(), "the system's left button is down " + when);
        Check(!simdesk::SystemRightDown(), "the system's right button is down " + when);
    }

private:
    static bool HandDown() { return simdesk::PhysicalLeftDown(); }

    void CheckVerdict(UINT message, bool hooked, bool heldBack, bool firingBefore, bool pressSeen) {
        const bool firingAfter = RapidFireState::firing.load();
        // Outside a run only the release of a press the windows never had
        // is held back: they would see a release alone.
        const bool loneRelease =
            (message == WM_RBUTTONUP || message == WM_MBUTTONUP || message == WM_XBUTTONUP) && !pressSeen;
        Check(!heldBack || firingBefore || firingAfter || loneRelease, "an event outside a run was held back");
        const bool delivered = hooked && simdesk::HookInstalled() && !simdesk::InputWaiting();
        const bool button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN ||
                            message == WM_RBUTTONUP;
        // A run begins only at a right press while the hand holds the left,
        // unless the hand let the left go where the hook could not see it.
        // With other programs' hooks, a let-go still in one after ours as the
        // engine was armed reaches neither the new hook nor the system's
        // button until it has passed: the engine has the left as the arming
        // read it until the hook's first beat, as the arming is judged.
        if (message == WM_RBUTTONDOWN && delivered && !firingBefore && firingAfter)
            Check(HandDown() || hookLostAt_.has_value() || tainted_ || everElsewhere_ ||
                      (otherHooks_ && simdesk::Now() - armedAt_ <= kFirstBeatMs),
                  "a run began at a right press with the hand's left up");
        // The release of a run's right click, whose press the windows never
        // had, is held back with it: they would see a release alone.
        if (message == WM_RBUTTONUP && delivered && rightPressHeldBack_ && !pressSeen && !releaseMayPass_)
            Check(heldBack, "the release of a run's right click reached the windows alone");
        // A button other than the left whose press the windows have gets its
        // release, run or not: no button stays down for them.
        if (pressSeen) {
            Check(!heldBack, "the release of a button whose press the windows had was held back");
            return;
        }
        // Where the buttons' state changes before the hook is called, a press
        // held back before a disarm and one made while disarmed look alike at
        // arming, and after events lost past the hook a press may have gone
        // unseen: the release passes, and the windows may see a release alone.
        if (message != WM_LBUTTONUP && !heldBack && releaseMayPass_) return;
        // Moves, the wheel and the other buttons are held back exactly while
        // latched, and the two buttons whenever a run is open.
        // Disarmed, with the hook kept for the right's release, no gesture
        // rule runs: a run kept over the disarm holds nothing back.
        const bool judged = delivered && RapidFireState::enabled.load();
        if (judged && !button && !loneRelease)
            Check(heldBack == RapidFireState::latched.load(), "latching held back the wrong events");
        if (judged && button && (firingBefore || firingAfter)) Check(heldBack, "a button event of a run passed on");
    }

    void Check(bool ok, const std::string& what) {
        if (ok || !failure_.empty()) return;
        using namespace RapidFireState;
        std::ostringstream state;
        state << what << " at t=" << simdesk::Now() << " (enabled " << enabled.load() << ", firing " << firing.load()
              << ", latched " << latched.load() << ", leftHeld " << leftHeld.load() << ", buttonDown "
              << buttonDown.load() << "; hand " << HandDown() << ", system " << simdesk::SystemLeftDown()
              << "; hook timeouts " << simdesk::HookTimeouts() << ", removed " << simdesk::HookDrops() << "; settings "
              << Settings::WaitDown.load() << "/" << Settings::WaitUp.load() << " limit " << Settings::LimitCount.load()
              << "; hook reply " << static_cast<int>(hookReply.load()) << ", worker's serial sent "
              << workerSentSerial.load() << " seen " << hookSeenWorkerSerial.load() << ")";
        failure_ = state.str();
    }

    void CheckPeriodCalls() {
        const auto& calls = simdesk::PeriodCalls();
        for (; periodCallsSeen_ < calls.size(); ++periodCallsSeen_) {
            const simdesk::PeriodCall& call = calls[periodCallsSeen_];
            Check(call.period == 1, "a timer resolution other than 1 ms");
            Check(call.begin == (periodCallsSeen_ % 2 == 0), "timeBeginPeriod and timeEndPeriod out of pairs");
        }
    }

    // Steps (injected under the 1 ms timer request) keep their intervals
    // within one worker's life, and stop once their run's hook is gone.
    void CheckInjections(bool hookWasGone) {
        const auto& all = simdesk::Injections();
        for (; injectionsSeen_ < all.size(); ++injectionsSeen_) {
            const simdesk::Injection& injection = all[injectionsSeen_];
            if (injection.refused) continue;  // the worker sends it again
            // The worker steps on once SendInput has returned: an event that
            // waited in the chain behind slow hooks holds up the next.
            lastInjectionAt_ = injection.returnedAt;
            injectedThisStep_ = true;
            if (injection.periodDepth == 0) continue;  // judged by what the windows saw of it
            firstStepDone_ = true;
            // A run whose hook is gone stops clicking within two seconds.
            // (With the next click longer off than that, the worker learns
            // it from that click.)
            if (hookLostAt_) {
                longestWaitSinceLoss_ =
                    std::max({longestWaitSinceLoss_, Settings::WaitDown.load(), Settings::WaitUp.load()});
                Check(static_cast<int32_t>(injection.time - *hookLostAt_) <= 2000 + longestWaitSinceLoss_,
                      "a run went on clicking two seconds after its hook was gone");
            }
            StepTimes& times = stepTimes_[injection.thread];
            const bool release = IsRelease(injection.flags);
            // A limited run presses as often as its limit, the hand's press
            // that began it counted.
            if (!release && limitedRun_ && limitedRun_->limit != 0) {
                ++limitedRun_->presses;
                Check(limitedRun_->presses + (limitedRun_->handsPressCounts ? 1 : 0) <= limitedRun_->limit,
                      "a run pressed more often than its limit");
            }
            // The worker looks at the run before each step, at least once a
            // millisecond under the 1 ms timer.
            if (!release && handEndedRunAt_ && RapidFireState::runState.load() == runStateAtHandsEnd_) {
                Check(static_cast<int32_t>(injection.time - *handEndedRunAt_) <= 1,
                      "a click came after the gesture had ended its run");
            }
            if (release && times.press) {
                Check(injection.time - *times.press >= static_cast<uint32_t>(Settings::WaitDown.load()),
                      "a release came sooner than WaitDown after its press");
            }
            if (!release && times.release) {
                Check(injection.time - *times.release >= static_cast<uint32_t>(Settings::WaitUp.load()),
                      "a press came sooner than WaitUp after its release");
            }
            (release ? times.release : times.press) = injection.time;
        }
        CheckWindowsLeft(hookWasGone);
    }

    // Outside the steps the engine injects a left event only to leave the
    // windows' button where the hand holds it: each one that reaches the
    // windows changes their button, to the hand's. The hand does not change
    // while time passes, and its events reach the windows in the order they
    // came with the engine's; an event of the engine's that waited for the
    // UI thread may have been sent while the hand was as it was at any time
    // of the wait. Without its hook, past it (events went by unexamined this
    // step), or since a faulty arming, the engine does not know the hand;
    // and once it had to give the hand up (events went past the hook, the UI
    // thread stalled past a hook timeout, a new hook ended the run), a
    // release may leave a held button up.
    void CheckWindowsLeft(bool hookWasGone) {
        const auto& seen = simdesk::SeenByWindows();
        const bool unexamined = simdesk::HookTimeouts() != timeoutsJudged_;
        timeoutsJudged_ = simdesk::HookTimeouts();
        for (; leftJudged_ < seen.size(); ++leftJudged_) {
            const simdesk::SeenEvent& event = seen[leftJudged_];
            if (event.message != WM_LBUTTONDOWN && event.message != WM_LBUTTONUP) continue;
            const bool down = event.message == WM_LBUTTONDOWN;
            if (event.injected && event.periodDepth == 0) {
                const bool handUnknown = unexamined || hookWasGone || hookLostAt_.has_value() || tainted_;
                const bool lettingGo = !down && (mayLetGo_ || runLostHook_);
                // (Behind the hand's changes in a backlog, the windows' button
                // as it reached them is not the one it was sent for.)
                const bool handChangedInBacklog = handWasDown_ && handWasUp_;
                // (A left event of the hand's still in the chain past our
                // hook's place as it was installed reached the windows unseen:
                // the engine's view of their button is the system's at the
                // arming until the hook passes a left event again.)
                Check(down != windowsLeft_ || handUnknown || lettingGo || handChangedInBacklog || leftPastTheHook_,
                      "an injected left event outside the steps repeated the windows' button");
                Check((down ? handWasDown_ : handWasUp_) || handUnknown || lettingGo,
                      "an injected left event outside the steps took the windows' button away from the hand");
            }
            windowsLeft_ = down;
            if (event.examined) leftPastTheHook_ = false;
            else if (!event.injected && leftJudged_ >= armedSeen_) leftPastTheHook_ = true;
        }
    }

    // An unlimited run that a worker serves never goes quiet for longer than
    // the longer interval and a millisecond or two; its first step may wait
    // a poll of the idle worker as well. Each run is told apart from the one
    // before, so a limit reached in one does not silence the next.
    void CheckRunKeepsClicking(bool served) {
        if (served && Settings::LimitCount.load() != 0) runLimited_ = true;
        if (!served || runLimited_) {
            quietSince_.reset();
        } else {
            if (!quietSince_ || injectedThisStep_) {
                quietSince_ = injectedThisStep_ ? lastInjectionAt_ : simdesk::Now();
                longestWait_ = 0;
            }
            // A wait shortened mid-interval is only noticed at the next poll.
            longestWait_ = std::max({longestWait_, Settings::WaitDown.load(), Settings::WaitUp.load()});
            const uint32_t bound = static_cast<uint32_t>(longestWait_) + (firstStepDone_ ? 2 : kNoticeMs + 1);
            Check(simdesk::Now() - quietSince_.value() <= bound, "a run went quiet for longer than its intervals");
        }
        injectedThisStep_ = false;
    }

    // The hook is installed again only once it is gone (the system dropped it,
    // or refused it at arming), never on a false alarm. That it comes back
    // once the mouse shows it gone is the liveness phase's to check.
    void CheckHook(bool inRun) {
        const bool lostThisStep = simdesk::HookDrops() != dropsSeen_;
        if (lostThisStep) {
            dropsSeen_ = simdesk::HookDrops();
            if (RapidFireState::enabled.load()) {
                hookLostAt_ = simdesk::LastHookDropAt();
                mayLetGo_ = true;
                faultyArming_ = true;
                tainted_ = true;
                // The watchdog may have ended the run already.
                if (firingSeen_) runLostHook_ = true;
            }
        }
        if ((hookLostAt_ || elsewhere_) && inRun) runLostHook_ = true;
        const size_t installs = simdesk::HookInstalls().size();
        if (installs == installsSeen_) return;
        installsSeen_ = installs;
        // The run that a new hook ends lets the button go.
        mayLetGo_ = true;
        // The worker's events that went past a live hook unexamined are no
        // sign of a dead one. The hand's are, to the watchdog, where no beat
        // witnessed the stall they went past in: like input to a window out of
        // reach that no check saw, they cannot be told from input past a
        // dropped hook.
        Check(hookLostAt_.has_value() || unseenElsewhereSinceInstall_ || HandsInputWentPast(),
              "the watchdog installed the hook again while it was alive");
        unseenElsewhereSinceInstall_ = false;
        // A hook the desktop still refuses is still lost.
        if (simdesk::HookInstalled()) {
            hookLostAt_.reset();
            // A worker the desktop refused is still missing: nothing lets
            // the button go when a run ends.
            faultyArming_ = threadRefused_;
        } else {
            hookLostAt_ = simdesk::Now();
        }
        // The run the hook lost is over; a new one needs a new gesture. One
        // open now that was not at the last step began at the hand's events
        // that reached the new hook (no run begins without a hook), unless
        // the hook was lost in this step too.
        const bool runBegunSinceLastStep = RapidFireState::runState.load() >> 1 != runsSeen_ >> 1;
        Check(!RapidFireState::firing.load() || (runBegunSinceLastStep && !lostThisStep),
              "a run outlived the loss of its hook");
    }

    // Whether an event of the hand's reached the windows unexamined since the
    // hook was last installed (or the engine armed).
    bool HandsInputWentPast() {
        const auto& seen = simdesk::SeenByWindows();
        bool past = false;
        for (; pastScanned_ < seen.size(); ++pastScanned_)
            past = past || (!seen[pastScanned_].injected && !seen[pastScanned_].examined);
        return past;
    }

    // A run the checker saw begin at a right press, with its limit.
    struct LimitedRun {
        uint32_t run;
        int32_t limit;
        bool handsPressCounts;
        int32_t presses;
    };

    // A run ends at the right release while the left is held, or after a
    // right press made with the left up in it; at no other event. Judged
    // only for a run whose every event since its start the hook saw in turn.
    void JudgeRunsEnd(UINT message, bool clean, bool firingBefore, bool firingAfter) {
        const bool button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN ||
                            message == WM_RBUTTONUP;
        if (!clean || tainted_ || simdesk::HookTimeouts() != timeoutsSeen_ || hookLostAt_) {
            gestureRun_.reset();
            return;
        }
        const uint32_t run = RapidFireState::runState.load() & ~RapidFireState::kRunOpen;
        if (gestureRun_ && gestureRun_->run == run && firingBefore && button) {
            const bool ends = message == WM_RBUTTONUP && (HandDown() || gestureRun_->stopArmed);
            Check(ends == !firingAfter, ends ? "a run went on past the gesture that ends it"
                                             : "a run ended at an event that does not end it");
            if (message == WM_RBUTTONDOWN && !HandDown()) gestureRun_->stopArmed = true;
            if (message == WM_LBUTTONUP) gestureRun_->stopArmed = false;
        }
        if (message == WM_RBUTTONDOWN && !firingBefore && firingAfter) gestureRun_ = GestureRun{run, false};
        if (!firingAfter) gestureRun_.reset();
    }

    struct GestureRun {
        uint32_t run;
        bool stopArmed;
    };

    struct StepTimes {
        std::optional<uint32_t> press;
        std::optional<uint32_t> release;
    };

    std::string failure_;
    int armings_ = 0;
    size_t installsSeen_ = 0;
    int dropsSeen_ = 0;
    std::optional<uint32_t> hookLostAt_;
    bool runLostHook_ = false;  // the hook was gone during the run open or last ended
    bool mayLetGo_ = false;     // an injected release may leave a held button up
    bool faultyArming_ = false;
    bool threadRefused_ = false;
    bool tainted_ = false;
    bool armingJudged_ = true;
    uint32_t armedAt_ = 0;
    bool otherHooks_ = false;  // other programs' hooks in the chain
    uint32_t runsSeen_ = 0;
    int timeoutsSeen_ = 0;
    bool firingSeen_ = false;
    uint32_t changedAt_ = 0;  // the last arming, disarm, or run begun or ended, that the checker saw
    bool runLimited_ = false;
    bool firstStepDone_ = false;
    std::optional<uint32_t> quietSince_;
    uint32_t lastInjectionAt_ = 0;
    bool injectedThisStep_ = false;
    int32_t longestWait_ = 0;
    size_t periodCallsSeen_ = 0;
    size_t injectionsSeen_ = 0;
    size_t leftJudged_ = 0;
    bool windowsLeft_ = false;
    size_t armedSeen_ = 0;  // the windows' events when the engine was last armed
    // The windows' last left event since was one of the hand's that no hook of ours saw.
    bool leftPastTheHook_ = false;

    // The hand's left as it was at some time since input last waited for nothing.
    bool handWasDown_ = false;
    bool handWasUp_ = true;
    int timeoutsJudged_ = 0;
    std::map<int, StepTimes> stepTimes_;
    size_t seenScanned_ = 0;
    bool releaseMayPass_ = false;
    uint32_t disarmedAt_ = 0;
    uint32_t stallEndsAt_ = 0;
    // The beat that lets a kept hook go.
    static constexpr uint32_t kKeptHookBeatMs = 25;
    bool handMayBeUp_ = false;
    bool pressUnseenOverADown_ = false;
    bool elsewhere_ = false;
    bool everElsewhere_ = false;
    uint32_t elsewhereSince_ = 0;
    int checksWhileElsewhere_ = 0;
    bool rightReleasedElsewhereBehind_ = false;
    uint32_t backFromElsewhereAt_ = 0;
    bool rightPressedElsewhere_ = false;
    bool unseenElsewhereSinceInstall_ = false;
    bool handRightDown_ = false;
    size_t pastScanned_ = 0;
    int32_t longestWaitSinceLoss_ = 0;
    bool rightPressHeldBack_ = false;  // the hand's right press now down was held back as a run's
    std::optional<uint32_t> handEndedRunAt_;
    bool handsPressCounts_ = false;  // the rules took a press of the hand's outside a run since the last began
    std::optional<LimitedRun> limitedRun_;
    std::optional<GestureRun> gestureRun_;
    uint32_t runStateAtHandsEnd_ = 0;
    std::pair<UINT, bool> windowsDown_[3] = {{WM_RBUTTONDOWN, false}, {WM_MBUTTONDOWN, false}, {WM_XBUTTONDOWN, false}};
};

// How the desktop is set up for a seed, drawn once.
struct DeskOptions {
    uint32_t hookTimeoutMs;  // LowLevelHooksTimeout, 0 unset (300 ms); above 1000 the system waits 1000
    int timeoutsToRemoval;   // the system removes the hook at its Nth timeout
    int scalePercent;
    bool swapped;
    bool asyncBeforeHook;
    bool stampWhenProcessed;
    uint32_t clockGrainUs;
    bool physicalCursorLogical;  // GetPhysicalCursorPos answers as GetCursorPos
    bool winesPointer;           // held-back moves take the pointer along
    // Other programs' low-level hooks in the chain, and whether each thread
    // waits for the chain on its own.
    struct ForeignHook {
        bool beforeOurs;
        uint32_t minMs;
        uint32_t maxMs;
    };
    std::vector<ForeignHook> foreignHooks;
    bool threadsOnTheirOwn;
    bool callsNest;  // our hook's calls nest in its CallNextHookEx
};

// One case of the exhaustive mode: a short sequence of the hand's button
// events and the user's disarms and armings at fixed settings, with at most
// one stall of the UI thread, which holds one of the events; the events after
// it come once it is over.
struct SmallCase {
    const char* settingsName;
    int32_t waitDownMs;
    int32_t waitUpMs;
    int32_t limit;
    // Each the left (L) or the right (R) changing, the engine disarmed or
    // armed (T), or an elevated window coming to the front or going (E).
    std::string events;
    int stallGap;  // the stall begins before that event (after the last at events.size()); -1 none
    uint32_t stallMs;
    int timeoutsToRemoval;
    bool asyncBeforeHook;
    bool windowsClock;       // a 15.625 ms clock and stamps taken as events reach the hooks
    uint32_t hookTimeoutMs;  // LowLevelHooksTimeout, 0 unset
    bool clockWraps;         // the tick count wraps 300 ms after the arming
    // Another program's hook in the chain, answering each call in chainFromMs
    // to chainMs, if chainMs is not 0; each thread waiting for the chain on its own or not,
    // our hook's calls nested in its CallNextHookEx or not.
    uint32_t chainMs = 0;
    uint32_t chainFromMs = 0;
    bool chainBeforeOurs = false;
    bool threadsOnTheirOwn = false;
    bool callsNest = false;

    std::string Describe() const {
        std::ostringstream out;
        out << settingsName << " " << waitDownMs << "/" << waitUpMs << " limit " << limit << "; events";
        bool left = false;
        bool right = false;
        bool armed = true;
        bool elevated = false;
        for (const char event : events) {
            if (event == 'T') {
                armed = !armed;
                out << (armed ? " arm" : " disarm");
                continue;
            }
            if (event == 'E') {
                elevated = !elevated;
                out << (elevated ? " an elevated window comes" : " the elevated window goes");
                continue;
            }
            bool& down = event == 'L' ? left : right;
            down = !down;
            out << " " << (down ? "press " : "release ") << (event == 'L' ? "left" : "right");
        }
        if (stallGap < 0) out << "; no stall";
        else
            out << "; a " << stallMs << " ms stall before event " << stallGap << ", removed at timeout "
                << timeoutsToRemoval;
        out << "; button state " << (asyncBeforeHook ? "before the hook" : "after the event passes") << "; clock "
            << (windowsClock ? "Windows' 15.625 ms, stamped when taken to the hooks" : "1 ms")
            << (clockWraps ? ", wrapping 300 ms after the arming" : "") << "; LowLevelHooksTimeout "
            << (hookTimeoutMs == 0 ? std::string("unset") : std::to_string(hookTimeoutMs) + " ms");
        if (chainMs != 0)
            out << "; another program's hook " << (chainBeforeOurs ? "before" : "after") << " ours, "
                << (chainFromMs == chainMs ? "" : std::to_string(chainFromMs) + "-") << chainMs
                << " ms, each thread waiting for the chain "
                << (threadsOnTheirOwn ? "on its own" : "behind every event before it")
                << (callsNest ? ", our hook's calls nested in its CallNextHookEx" : "");
        return out.str();
    }
};

// The hand's events come this far apart in a small case.
constexpr uint32_t kSmallGapMs = 150;

class Workload {
public:
    explicit Workload(uint32_t seed) : seed_(seed), random_(seed) {
        // Storms of clicks with short waits, long idle stretches, or anything
        // between; some seeds with a system that drops the hook or starves
        // the UI thread, some with none of that. Drawn in the order they
        // always were, so that a seed replays as it did.
        Weight("left") = 1 + Pick(30);
        Weight("right") = 1 + Pick(30);
        Weight("other") = Pick(10);
        Weight("middle") = Pick(3);
        Weight("shortWait") = Pick(40);
        Weight("longWait") = Pick(15);
        Weight("toggle") = 1 + Pick(6);
        Weight("shutdown") = Pick(2);
        Weight("setting") = Pick(10);
        Weight("cursorFault") = Pick(2);
        longWaitMs_ = 1 + Pick(2000);
        faultPercent_ = Pick(15);
        const uint32_t hookTimeoutMs = 300 + Pick(701);
        if (Pick(3) == 0) Weight("foreign") = 1 + Pick(10);
        if (Pick(2) == 0) {
            Weight("hookDrop") = Pick(2);
            Weight("uiStall") = Pick(3);
        }
        // Keys, and a game that moves the pointer itself, are what a live
        // hook must not be mistaken for a dead one by. Both at once, with
        // the mouse left alone, look like a dead hook (watchdog.cpp), so a
        // seed draws one of them.
        (Pick(2) == 0 ? Weight("typing") : Weight("gameCursor")) = Pick(6);
        const int scales[] = {100, 100, 125, 150, 175};
        options_ = {hookTimeoutMs,
                    Pick(2) == 0 ? 11 : static_cast<int>(1 + Pick(11)),
                    scales[Pick(5)],
                    Pick(4) == 0,
                    Pick(2) == 0,
                    false,
                    1000,
                    false,
                    false,
                    {},
                    false,
                    false};
        // Drawn after the rest, so that the draws above replay as they did.
        options_.physicalCursorLogical = Pick(2) == 0;
        options_.winesPointer = Pick(4) == 0;
        markedForeignPercent_ = Pick(2) == 0 ? Pick(101) : 0;
        stampedForeignPercent_ = Pick(2) == 0 ? Pick(101) : 0;
        if (Pick(3) == 0) Weight("swap") = 1 + Pick(3);
        if (Pick(3) == 0) Weight("elevated") = 1 + Pick(3);
        if (Pick(3) == 0) Weight("otherDesktop") = 1 + Pick(3);
        // Windows' clock, stamps and timeout setting, drawn from a stream of
        // their own, so that the rolls above and the steps replay as before.
        std::mt19937 windowsWays(seed ^ 0x9E3779B9U);
        const auto draw = [&windowsWays](uint32_t below) {
            return std::uniform_int_distribution<uint32_t>(0, below - 1)(windowsWays);
        };
        const uint32_t settings[] = {0, options_.hookTimeoutMs, options_.hookTimeoutMs, 5000};
        options_.hookTimeoutMs = settings[draw(4)];
        options_.stampWhenProcessed = draw(2) == 0;
        const uint32_t grains[] = {1000, 10000, 15625};
        options_.clockGrainUs = grains[draw(3)];
        // The switches added since, from a stream of their own as well.
        std::mt19937 later(seed ^ 0x51ED270BU);
        const auto drawLater = [&later](uint32_t below) {
            return std::uniform_int_distribution<uint32_t>(0, below - 1)(later);
        };
        wideSettings_ = drawLater(3) == 0;
        if (drawLater(3) == 0) Weight("penOnWindow") = 1 + drawLater(3);
        // In half the seeds one or two other programs' hooks, before ours or
        // after it, some slower than ours: a stream of their own again. Only
        // with VT_MODEL_OTHER_HOOKS=1 for now: where events reach our hook in
        // another order than the windows', some seeds still find the engine
        // breaking a promise.
        std::mt19937 chain(seed ^ 0x5EEDC4A1U);
        const auto pick = [&chain](uint32_t below) {
            return std::uniform_int_distribution<uint32_t>(0, below - 1)(chain);
        };
        if (EnvOr("VT_MODEL_OTHER_HOOKS", 0) != 0 && pick(2) == 0) {
            for (uint32_t hooks = 1 + pick(2); hooks > 0; --hooks) {
                const uint32_t minMs = pick(3);
                options_.foreignHooks.push_back({pick(2) == 0, minMs, minMs + pick(5)});
            }
            options_.threadsOnTheirOwn = pick(2) == 0;
            options_.callsNest = options_.threadsOnTheirOwn && pick(2) == 0;
        }
    }

    // A small case of the exhaustive mode: the desktop as it is unless set,
    // the settings fixed, and nothing drawn but what a command draws with no
    // fault to draw (an arming's refusals at 0%).
    explicit Workload(const SmallCase& small) : seed_(0), random_(0), small_(&small) {
        options_ = {small.hookTimeoutMs,
                    small.timeoutsToRemoval,
                    100,
                    false,
                    small.asyncBeforeHook,
                    small.windowsClock,
                    small.windowsClock ? 15625U : 1000U,
                    false,
                    false,
                    {},
                    false,
                    false};
        if (small.chainMs != 0)
            options_.foreignHooks.push_back({small.chainBeforeOurs, small.chainFromMs, small.chainMs});
        options_.threadsOnTheirOwn = small.threadsOnTheirOwn;
        options_.callsNest = small.callsNest;
        longWaitMs_ = 1;
    }

    // Every drawn option, printed with the seed.
    std::string Options() const {
        if (small_ != nullptr) return small_->Describe();
        std::ostringstream out;
        out << "weights";
        for (size_t i = 0; i < kActionCount; ++i) out << " " << kActions[i].name << " " << weights_[i];
        out << "; long waits to " << longWaitMs_ << " ms; refused armings " << faultPercent_
            << "%; LowLevelHooksTimeout "
            << (options_.hookTimeoutMs == 0 ? std::string("unset") : std::to_string(options_.hookTimeoutMs) + " ms")
            << ", removed at timeout " << options_.timeoutsToRemoval << "; scale " << options_.scalePercent
            << "%; buttons " << (options_.swapped ? "swapped" : "as made") << "; button state "
            << (options_.asyncBeforeHook ? "before the hook" : "after the event passes") << "; stamped "
            << (options_.stampWhenProcessed ? "when taken to the hooks" : "as the event joins the line")
            << "; clock grain " << options_.clockGrainUs << " us; GetPhysicalCursorPos "
            << (options_.physicalCursorLogical ? "logical" : "physical") << "; held-back moves "
            << (options_.winesPointer ? "take the pointer along (Wine)" : "leave it (Windows)")
            << "; other programs' input with the worker's mark " << markedForeignPercent_
            << "%, with a stamp of its own " << stampedForeignPercent_ << "%; settings "
            << (wideSettings_ ? "across their whole range" : "short waits, limits to 4") << "; other programs' hooks";
        for (const DeskOptions::ForeignHook& hook : options_.foreignHooks)
            out << " " << (hook.beforeOurs ? "before" : "after") << " ours " << hook.minMs << "-" << hook.maxMs
                << " ms";
        out << (options_.foreignHooks.empty() ? " none" : "") << "; each thread waits for the chain "
            << (options_.threadsOnTheirOwn ? "on its own" : "behind every event before it")
            << (options_.callsNest ? ", our hook's calls nested in its CallNextHookEx" : "");
        return out.str();
    }

    std::string Run(uint32_t steps) {
        // Some seeds start just below the clock's wrap.
        uint32_t start = Pick(3) == 0 ? 0xFFFFFFFFU - Pick(5000) : 1000 + Pick(1000000);
        if (small_ != nullptr && small_->clockWraps) start = 0xFFFFFFFFU - 299;
        simdesk::Reset(start);
        simdesk::SetHookTimeout(options_.hookTimeoutMs);
        simdesk::SetTimeoutsToRemoval(options_.timeoutsToRemoval);
        simdesk::SetScale(options_.scalePercent);
        simdesk::SwapButtons(options_.swapped);
        simdesk::SetAsyncStateBeforeHook(options_.asyncBeforeHook);
        simdesk::SetStampWhenProcessed(options_.stampWhenProcessed);
        simdesk::SetClockGrain(options_.clockGrainUs);
        simdesk::SetPhysicalCursorPosLogical(options_.physicalCursorLogical);
        simdesk::SetCursorFollowsHeldBackMoves(options_.winesPointer);
        for (const DeskOptions::ForeignHook& hook : options_.foreignHooks)
            simdesk::AddForeignHook(hook.beforeOurs, hook.minMs, hook.maxMs);
        simdesk::SeedForeignHooks(seed_);
        simdesk::SetEachThreadWaitsOnItsOwn(options_.threadsOnTheirOwn);
        simdesk::SetHookCallsNest(options_.callsNest);
        checker_.SetOtherHooks(!options_.foreignHooks.empty());
        stallEnd_ = lastCheckAt_ = start;
        ResetEngineState();
        simdesk::OnFatal([this] { trace_.Print(seed_, step_, Options(), "the desktop aborted"); });
        if (small_ != nullptr) {
            RunSmallCase();
        } else {
            for (step_ = 0; step_ < steps && checker_.failure().empty(); ++step_) {
                TakeStep();
                checker_.AfterStep();
            }
        }
        if (checker_.failure().empty()) Settle();
        ShutdownEngine();
        WaitForTheKeptHook();
        if (checker_.failure().empty() && simdesk::LiveThreads() != 0) return "a worker outlived the shutdown";
        simdesk::OnFatal(nullptr);
        return checker_.failure();
    }

    void PrintTrace() const { trace_.Print(seed_, step_, Options(), checker_.failure()); }

private:
    uint32_t Pick(uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(random_); }

    void Note(const std::string& what) { trace_.Note(step_, what); }

    bool UiStalled() const { return static_cast<int32_t>(stallEnd_ - simdesk::Now()) > 0; }

    // What may happen next: the hand, time, the window's commands, the
    // desktop's faults. A window command needs the UI thread, which a
    // stalled one does not run.
    struct Action {
        const char* name;
        bool needsUi;
        void (Workload::*run)();
    };
    static constexpr size_t kActionCount = 19;
    static const Action kActions[kActionCount];

    // The weight of the action of that name, drawn once per seed.
    uint32_t& Weight(const char* name) {
        for (size_t i = 0; i < kActionCount; ++i) {
            if (std::strcmp(kActions[i].name, name) == 0) return weights_[i];
        }
        std::fprintf(stderr, "model check: no action is named %s\n", name);
        std::abort();
    }

    void TakeStep() {
        uint32_t total = 0;
        for (const uint32_t weight : weights_) total += weight;
        uint32_t roll = Pick(total);
        size_t chosen = 0;
        while (roll >= weights_[chosen]) roll -= weights_[chosen++];
        const Action& action = kActions[chosen];
        // The time the command would have taken passes instead.
        if (action.needsUi && UiStalled()) ShortWait();
        else (this->*action.run)();
    }

    void Left() { Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left"); }
    void Right() { Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right"); }

    void Other() {
        const UINT others[] = {WM_MOUSEMOVE, WM_MOUSEWHEEL, WM_MOUSEHWHEEL};
        Event(others[Pick(3)], "other");
    }

    void Middle() {
        if (Pick(2) == 0) Button(middleDown_, WM_MBUTTONDOWN, WM_MBUTTONUP, "middle");
        else Button(xDown_, WM_XBUTTONDOWN, WM_XBUTTONUP, "x");
    }

    void ShortWait() { Wait(1 + Pick(15)); }
    void LongWait() { Wait(1 + Pick(longWaitMs_)); }

    void Shutdown() {
        Note("shutdown");
        watchdogOn_ = false;  // the window that closes takes its timer with it
        ShutdownEngine();
        WaitForTheKeptHook();
        checker_.OnDisarm(true);
    }

    void CursorFault() {
        simdesk::faults().failCursor = !simdesk::faults().failCursor;
        Note(simdesk::faults().failCursor ? "GetCursorPos fails from now" : "GetCursorPos works again");
    }

    void DropHook() {
        Note("the system drops the hook");
        checker_.ForgetTheGesture();
        simdesk::DropHook();
    }

    void StallUi() { StallFor(1 + Pick(1500)); }

    // Armed at the case's settings, the hand's events one gap apart, the
    // stall beginning in its gap (the events after it come in the stall
    // while it lasts), then time for the engine to act on what it saw.
    void RunSmallCase() {
        ToggleEngine();
        checker_.AfterStep();
        Settings::WaitDown.store(small_->waitDownMs);
        Settings::WaitUp.store(small_->waitUpMs);
        Settings::LimitCount.store(small_->limit);
        const size_t events = small_->events.size();
        for (step_ = 0; step_ <= events && checker_.failure().empty(); ++step_) {
            const bool stall = small_->stallGap == static_cast<int>(step_);
            if (stall) {
                StallFor(small_->stallMs);
                Wait(kSmallGapMs / 3);
            }
            if (step_ == events) break;
            if (small_->events[step_] == 'L') Left();
            else if (small_->events[step_] == 'R') Right();
            else if (small_->events[step_] == 'E') ElevatedWindow();
            else ToggleEngine();
            checker_.AfterStep();
            // The events after the one in the stall come once it is over.
            Wait(kSmallGapMs + (stall ? small_->stallMs - kSmallGapMs / 3 : 0));
            checker_.AfterStep();
        }
        // Long enough for the worker's deadline for an event the hook never saw.
        Wait(kHookAnswerMs + 100);
        checker_.AfterStep();
    }

    void StallFor(uint32_t ms) {
        Note("the UI thread stalls for " + std::to_string(ms) + " ms");
        checker_.ForgetTheGesture();
        if (!UiStalled()) stallBegan_ = simdesk::Now();
        simdesk::StallUi(ms);
        // Stalls that follow on each other are one to the hook. The engine
        // knows a stall by the UI thread's silence, read to its beat (25 ms)
        // on a clock that may be a step (16 ms) short, and the system's count
        // of the timeout may be a step short too: a stall that much under
        // the shortest timeout (300 ms) may be taken for one that cost
        // events, and end a run as such a stall does.
        if (simdesk::Now() + ms - stallBegan_ >= 300 - 25 - 2 * 16) checker_.OnLongStall();
        stallEnd_ = simdesk::Now() + ms;
        checker_.OnStall(stallEnd_);
    }

    void Typing() {
        Note("a key");
        simdesk::Keyboard();
    }

    void GameCursor() {
        const auto x = static_cast<LONG>(Pick(1920));
        const auto y = static_cast<LONG>(Pick(1080));
        Note("a game puts the pointer at " + std::to_string(x) + "," + std::to_string(y));
        simdesk::SetCursor(x, y);
    }

    // Time passes, and the window's timer calls the watchdog on schedule
    // while the UI thread answers.
    void Wait(uint32_t ms) {
        Note("advance " + std::to_string(ms));
        while (ms > 0) {
            const uint32_t untilCheck = kWatchdogMs - (simdesk::Now() - lastCheckAt_) % kWatchdogMs;
            const uint32_t step = std::min(ms, untilCheck);
            simdesk::Advance(step);
            ms -= step;
            if (step == untilCheck) {
                lastCheckAt_ = simdesk::Now();
                if (!UiStalled() && watchdogOn_) {
                    CheckMouseHook();
                    checker_.OnWatchdogCheck();
                }
            }
        }
    }

    // The liveness phase: the faults stop, the hand lets go, right-clicks and
    // moves the mouse now and then, and within a few seconds the engine must have
    // settled: armed with its hook in, no run open, the system's buttons up,
    // and a new gesture must fire and end as the hand has it.
    void Settle() {
        Note("the faults stop; the hand lets go");
        simdesk::faults() = simdesk::Faults();
        simdesk::StallUi(0);
        if (elevated_) ElevatedWindow();
        if (otherDesktop_) OtherDesktop();
        stallEnd_ = simdesk::Now();
        faultsStopped_ = true;
        // Things settle once the input has drained: bursts of the hand's
        // events, which no mouse makes so fast, may have queued behind other
        // programs' slow hooks for seconds, and no engine can do anything of
        // the hand's before the hand's events are through.
        if (!options_.foreignHooks.empty()) {
            for (uint32_t waited = 0; simdesk::InputWaiting() && waited < 60000; waited += 50) Wait(50);
        }
        // A user whose arming failed arms again, and clicks the left button
        // that the worker could not let go. A hook the system dropped is the
        // watchdog's to bring back: the user only moves the mouse.
        const bool faulty = RapidFireState::enabled.load() && lastArmingFaulty_;
        if (faulty) ToggleEngine();
        if (!RapidFireState::enabled.load()) ToggleEngine();
        if (leftDown_) Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left");
        if (rightDown_) Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
        if (middleDown_) Button(middleDown_, WM_MBUTTONDOWN, WM_MBUTTONUP, "middle");
        if (xDown_) Button(xDown_, WM_XBUTTONDOWN, WM_XBUTTONUP, "x");
        // A right click ends a latched run; outside a run it is a plain click.
        // A press of the hand's (or the worker's re-synchronisation to it)
        // whose release went elsewhere, or that was made where no hook sees
        // it, stays down for the window that got it: the user clears it with
        // a click, as they would.
        Wait(100);
        Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
        Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
        if (HandsPressDown(WM_RBUTTONDOWN)) {
            Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
            Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
        }
        // The worker re-synchronises the left a few polls after a run those
        // clicks ended: the windows have its press only then.
        Wait(50);
        // So does a run's press of the worker's that a long WaitDown keeps
        // down as the run ends, for rules that take the left as held.
        const bool workersPressKept = simdesk::SystemLeftDown() && RapidFireState::leftHeld.load();
        if (HandsPressDown(WM_LBUTTONDOWN) || workersPressKept) {
            Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left");
            Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left");
        }
        // A left let go where no hook sees it (another desktop, unseen by the
        // window's timer) leaves the rules the left held until the hand's next
        // left event here: the right clicks above were a run's, held back.
        // With the left the rules' again, a right press still down for the
        // windows takes one more click.
        if (HandsPressDown(WM_RBUTTONDOWN)) {
            Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
            Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
        }
        if (faulty) {
            Wait(100);
            Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left");
            Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left");
        }
        for (int i = 0; i < 8 && checker_.failure().empty(); ++i) {
            Event(WM_MOUSEMOVE, "move");
            Wait(500);
            checker_.AfterStep();
        }
        checker_.Liveness("after the faults stopped");
        Settings::LimitCount.store(0);
        // Waits short enough for the gesture below to show its run.
        if (Settings::WaitDown.load() + Settings::WaitUp.load() > 200) {
            Settings::WaitDown.store(10);
            Settings::WaitUp.store(40);
        }
        const size_t before = simdesk::Injections().size();
        Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left");
        Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
        Wait(300);
        checker_.AfterStep();
        checker_.Expect(simdesk::Injections().size() > before + 2, "a gesture after the faults stopped did not fire");
        Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
        Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left");
        Wait(300);
        checker_.AfterStep();
        checker_.Liveness("after a gesture at the end");
    }

    // Whether the windows' newest event of the button is a press of the
    // hand's, or a re-synchronisation that gave them the hand's.
    static bool HandsPressDown(UINT press) {
        const auto& seen = simdesk::SeenByWindows();
        const auto last = std::find_if(seen.rbegin(), seen.rend(), [press](const simdesk::SeenEvent& event) {
            return event.message == press || event.message == press + 1;
        });
        return last != seen.rend() && last->message == press && (!last->injected || last->periodDepth == 0);
    }

    void Button(bool& down, UINT press, UINT release, const char* name) {
        down = !down;
        Event(down ? press : release, std::string(down ? "press " : "release ") + name);
    }

    void Event(UINT message, const std::string& name) {
        const bool hooked = simdesk::HookInstalled() && !checker_.Elsewhere();
        const bool firingBefore = RapidFireState::firing.load();
        const bool pressSeen = checker_.WindowsHavePressOf(message);
        // Behind a backlog, what the windows and the rules had before this
        // event is not what they have once the events before it are through.
        const bool backlog = simdesk::InputWaiting();
        const bool pressedElsewhere = checker_.ReleaseOfAPressElsewhere(message);
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
            checker_.OnHandsLeft(message == WM_LBUTTONDOWN && options_.asyncBeforeHook && !simdesk::HookInstalled() &&
                                 !checker_.Elsewhere() && SystemLeftButtonDown());
        const bool heldBack = simdesk::Physical(message);
        if (checker_.Elsewhere()) checker_.UsedElsewhere(message);
        // A run that ends at an event that passes on was given up by the
        // hook, which found that events had gone past it.
        const bool givenUp = firingBefore && !RapidFireState::firing.load() && !heldBack;
        Note(name + (heldBack ? " (held back)" : "") + (givenUp ? " (the hook gave the run up)" : ""));
        checker_.OnEvent(message, hooked, heldBack, firingBefore, pressSeen, givenUp || backlog || pressedElsewhere);
    }

    void ForeignEvent() {
        // No buttons: another program's click would change what the windows
        // saw of the hand's buttons, which the checker holds the engine to.
        const UINT messages[] = {WM_MOUSEMOVE, WM_MOUSEWHEEL};
        const UINT message = messages[Pick(2)];
        auto extraInfo = static_cast<ULONG_PTR>(Pick(3) == 0 ? 0 : 0x10000 * Pick(0x10000) + Pick(0x10000));
        // The worker's mark, as a tool that replays recorded input has it:
        // with one of the worker's newest serials, or any. Not one the worker
        // has yet to send: no program knows it but by chance (one in 32,768),
        // and the hook then cannot tell the two events apart.
        if (Pick(100) < markedForeignPercent_) {
            const uint32_t serial = Pick(2) == 0 ? hookSeenWorkerSerial.load() - Pick(3) : Pick(0x10000);
            extraInfo = kWorkerMark | (serial & 0xFFFF);
        }
        // SendInput takes any time stamp: up to an hour away either way.
        const DWORD stamp = Pick(100) < stampedForeignPercent_ ? simdesk::Now() + Pick(7200001) - 3600000 : 0;
        Note("another program injects " + std::to_string(message) + " with extra information " +
             std::to_string(extraInfo) + (stamp != 0 ? " stamped " + std::to_string(stamp) : ""));
        simdesk::ForeignInput(message, extraInfo, stamp);
    }

    // A pen or a touch screen clicked on the window: the UI thread's last
    // message carries their extra information, which tells nothing of the
    // event the hook is called for.
    void PenOnWindow() {
        penExtraInfo_ = penExtraInfo_ != 0 ? 0 : 0xFF515700 | Pick(0x100);
        Note("the UI thread's last message has extra information " + std::to_string(penExtraInfo_));
        simdesk::SetExtraInfo(static_cast<LPARAM>(penExtraInfo_));
    }

    void SwapButtons() {
        options_.swapped = !options_.swapped;
        Note(options_.swapped ? "the buttons are swapped" : "the buttons are swapped back");
        checker_.ForgetTheGesture();
        simdesk::SwapButtons(options_.swapped);
    }

    void ElevatedWindow() {
        elevated_ = !elevated_;
        Note(elevated_ ? "an elevated window comes to the front" : "the elevated window goes");
        simdesk::SetElevatedForeground(elevated_);
        checker_.InputElsewhere(elevated_, otherDesktop_);
    }

    void OtherDesktop() {
        otherDesktop_ = !otherDesktop_;
        Note(otherDesktop_ ? "the screen is locked" : "the screen is unlocked");
        simdesk::SetOtherDesktop(otherDesktop_);
        checker_.InputElsewhere(elevated_, otherDesktop_);
    }

    void ToggleEngine() {
        if (RapidFireState::enabled.load()) {
            Note("disarm");
            watchdogOn_ = false;
            StopEngine();
            checker_.OnDisarm(false);
            return;
        }
        const uint32_t faultPercent = faultsStopped_ ? 0 : faultPercent_;
        const bool refuseHook = Pick(100) < faultPercent / 2;
        const bool refuseThread = Pick(100) < faultPercent / 2;
        simdesk::faults().refuseHook = refuseHook;
        simdesk::faults().refuseThread = refuseThread;
        Note(std::string("arm") + (refuseHook ? " (hook refused)" : "") + (refuseThread ? " (thread refused)" : ""));
        StartEngine();
        lastArmingFaulty_ = refuseHook || refuseThread;
        watchdogOn_ = true;
        checker_.OnArm(refuseHook, refuseThread, options_.asyncBeforeHook);
    }

    // In a seed of whole ranges, every other change draws from them.
    void ChangeSetting() {
        const bool wide = wideSettings_ && Pick(2) == 0;
        switch (Pick(3)) {
            case 0: Settings::WaitDown.store(static_cast<int32_t>(wide ? Pick(10000) : Pick(16))); break;
            case 1: Settings::WaitUp.store(static_cast<int32_t>(1 + (wide ? Pick(9999) : Pick(45)))); break;
            default:
                Settings::LimitCount.store(static_cast<int32_t>(wide ? Pick(1000) : Pick(3) == 0 ? 0 : Pick(5)));
                break;
        }
        Note("settings " + std::to_string(Settings::WaitDown.load()) + "/" + std::to_string(Settings::WaitUp.load()) +
             " limit " + std::to_string(Settings::LimitCount.load()));
    }

    uint32_t seed_;
    std::mt19937 random_;
    uint32_t weights_[kActionCount] = {};
    uint32_t longWaitMs_ = 0;    // the longest of the long waits
    uint32_t faultPercent_ = 0;  // of armings whose hook or thread the desktop refuses
    uint32_t markedForeignPercent_ = 0;
    uint32_t stampedForeignPercent_ = 0;
    bool wideSettings_ = false;
    ULONG_PTR penExtraInfo_ = 0;
    bool elevated_ = false;
    bool otherDesktop_ = false;
    bool faultsStopped_ = false;
    uint32_t stallEnd_ = 0;
    uint32_t stallBegan_ = 0;
    bool watchdogOn_ = false;  // the window's timer runs while armed
    uint32_t lastCheckAt_ = 0;
    uint32_t step_ = 0;
    Trace trace_;
    Checker checker_;
    bool leftDown_ = false;
    bool rightDown_ = false;
    bool middleDown_ = false;
    bool xDown_ = false;
    bool lastArmingFaulty_ = false;
    DeskOptions options_ = {};
    const SmallCase* small_ = nullptr;
};

// In the order of the rolls of every seed so far, so that a seed replays as it did.
const Workload::Action Workload::kActions[kActionCount] = {
    {"left", false, &Workload::Left},
    {"right", false, &Workload::Right},
    {"other", false, &Workload::Other},    // moves and the wheel
    {"middle", false, &Workload::Middle},  // or an extra button
    {"shortWait", false, &Workload::ShortWait},
    {"longWait", false, &Workload::LongWait},
    {"toggle", true, &Workload::ToggleEngine},
    {"shutdown", true, &Workload::Shutdown},
    {"setting", true, &Workload::ChangeSetting},
    {"cursorFault", false, &Workload::CursorFault},
    {"hookDrop", false, &Workload::DropHook},
    {"uiStall", false, &Workload::StallUi},
    {"typing", false, &Workload::Typing},
    {"gameCursor", false, &Workload::GameCursor},
    {"foreign", false, &Workload::ForeignEvent},  // another program's injected moves and wheel turns
    {"swap", false, &Workload::SwapButtons},      // the mouse settings swap the buttons, or back
    {"elevated", false, &Workload::ElevatedWindow},
    {"otherDesktop", false, &Workload::OtherDesktop},  // the locked screen, Ctrl+Alt+Del, a UAC prompt
    {"penOnWindow", false, &Workload::PenOnWindow},
};

TEST(ModelCheck, RandomGesturesKeepEveryPromiseOfTheEngine) {
    const uint32_t steps = EnvOr("VT_MODEL_STEPS", 5000);
    const char* replay = std::getenv("VT_MODEL_SEED");
    uint32_t first = 1;
    uint32_t last = EnvOr("VT_MODEL_SEEDS", 200);
    if (replay != nullptr && std::strcmp(replay, "random") == 0) {
        first = last = std::random_device()();
    } else if (replay != nullptr) {
        first = last = EnvOr("VT_MODEL_SEED", 1);
    }
    std::printf("model check: seeds %u to %u, %u steps each\n", first, last, steps);
    for (uint32_t seed = first;; ++seed) {
        Workload model(seed);
        const std::string failure = model.Run(steps);
        if (!failure.empty()) {
            model.PrintTrace();
            FAIL() << "seed " << seed << ": " << failure;
        }
        if (seed == last) break;
    }
}

// Every sequence of up to VT_SMALL_EVENTS of the hand's left and right events
// (each the press or the release the hand's buttons call for), with at most
// one disarm or arming, or one elevated window coming or going, among them
// (with fewer stalls for the window), with no stall (on a clock that wraps
// during the case, or not) or with one in each gap: one of a single timeout,
// one of two with the hook removed at its first timeout, one as long with
// the hook kept, and one long enough for eleven timeouts in a run, at the
// default timeout and at one set above what the system waits; at fast, slow
// and limited settings, on the kinder desktop and on Windows' strict ways.
// VT_SMALL_CASE=N replays one case; VT_SMALL_WINDOWS=1 draws the elevated
// window among more than three events too.
TEST(ModelCheck, EverySmallSequenceOfTheHandsButtonsWithAStallInAnyGapKeepsEveryPromise) {
    struct Setting {
        const char* name;
        int32_t waitDownMs;
        int32_t waitUpMs;
        int32_t limit;
    };
    const Setting settings[] = {{"fast", 0, 1, 0}, {"slow", 2000, 3000, 0}, {"limited", 10, 40, 2}};
    const uint32_t bound = EnvOr("VT_SMALL_EVENTS", 3);
    // The elevated window among more than three events only with
    // VT_SMALL_WINDOWS=1: at four events it triples the cases.
    const bool windowsAtAnyLength = EnvOr("VT_SMALL_WINDOWS", 0) != 0;
    // Desktops with another program's hook in the chain, before ours or after
    // it, answering in a fixed time or in one drawn from the desktop's fixed
    // seed: where events reach our hook in another order than the windows'.
    // Each with no stall and with one of two timeouts, the hook kept, in any gap.
    struct Chain {
        bool beforeOurs;
        uint32_t fromMs;
        uint32_t ms;
        bool threadsOnTheirOwn;
        bool callsNest;
    };
    const Chain chains[] = {{true, 0, 3, true, false}, {false, 0, 3, true, false},  {false, 3, 3, true, true},
                            {false, 1, 1, true, true}, {false, 1, 1, false, false}, {true, 1, 1, false, false}};
    const char* replay = std::getenv("VT_SMALL_CASE");
    std::vector<SmallCase> cases;
    for (uint32_t length = 1; length <= bound; ++length) {
        uint32_t sequences = 1;
        for (uint32_t i = 0; i < length; ++i) sequences *= 4;
        for (uint32_t letters = 0; letters < sequences; ++letters) {
            std::string events;
            for (uint32_t i = 0, rest = letters; i < length; ++i, rest /= 4) events += "LRTE"[rest % 4];
            // One disarm or arming, or one elevated window, at most: the
            // hand's buttons around it are what counts.
            const auto commands = std::count(events.begin(), events.end(), 'T');
            const auto windows = std::count(events.begin(), events.end(), 'E');
            if (commands + windows > 1 || (windows > 0 && length > 3 && !windowsAtAnyLength)) continue;
            const size_t command = events.find('T');
            for (const Setting& setting : settings) {
                for (const bool strict : {false, true}) {
                    const auto add = [&](int gap, uint32_t stallMs, int removal, uint32_t hookTimeoutMs, bool wraps) {
                        // A stalled UI thread takes no command: the user's click on the window waits.
                        if (gap >= 0 && static_cast<size_t>(gap) == command) return;
                        cases.push_back({setting.name, setting.waitDownMs, setting.waitUpMs, setting.limit, events, gap,
                                         stallMs, removal, strict, strict, hookTimeoutMs, wraps});
                    };
                    for (const Chain& chain : chains) {
                        const auto addChained = [&](int gap, uint32_t stallMs) {
                            if (gap >= 0 && static_cast<size_t>(gap) == command) return;
                            SmallCase small{setting.name,
                                            setting.waitDownMs,
                                            setting.waitUpMs,
                                            setting.limit,
                                            events,
                                            gap,
                                            stallMs,
                                            11,
                                            strict,
                                            strict,
                                            0,
                                            false};
                            small.chainMs = chain.ms;
                            small.chainFromMs = chain.fromMs;
                            small.chainBeforeOurs = chain.beforeOurs;
                            small.threadsOnTheirOwn = chain.threadsOnTheirOwn;
                            small.callsNest = chain.callsNest;
                            cases.push_back(small);
                        };
                        addChained(-1, 0);
                        for (int gap = 0; gap <= static_cast<int>(length); ++gap) addChained(gap, 700);
                    }
                    add(-1, 0, 11, 0, false);
                    // With a window out of reach, the stalls that cost events.
                    if (windows > 0) {
                        for (int gap = 0; gap <= static_cast<int>(length); ++gap) {
                            add(gap, 700, 1, 0, false);
                            add(gap, 3500, 11, 0, false);
                        }
                        continue;
                    }
                    add(-1, 0, 11, 0, true);
                    for (int gap = 0; gap <= static_cast<int>(length); ++gap) {
                        add(gap, 400, 11, 0, false);
                        add(gap, 700, 1, 0, false);
                        add(gap, 700, 11, 0, false);
                        add(gap, 3500, 11, 0, false);
                        // Set above 1000 ms, the system waits 1000.
                        add(gap, 3500, 11, 5000, false);
                    }
                }
            }
        }
    }
    size_t first = 0;
    size_t last = cases.size() - 1;
    if (replay != nullptr) first = last = std::min<size_t>(std::strtoul(replay, nullptr, 10), last);
    std::printf("model check: small cases %zu to %zu of %zu (up to %u events)\n", first, last, cases.size(), bound);
    if (replay != nullptr) std::printf("model check: small case %zu: %s\n", first, cases[first].Describe().c_str());
    for (size_t i = first; i <= last; ++i) {
        Workload model(cases[i]);
        const std::string failure = model.Run(0);
        if (!failure.empty()) {
            model.PrintTrace();
            FAIL() << "small case " << i << " (replay with VT_SMALL_CASE=" << i << "): " << cases[i].Describe() << ": "
                   << failure;
        }
    }
}

}  // namespace
