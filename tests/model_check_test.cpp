// A randomised model check of the whole engine on the simulated desktop:
// seeded random physical events, arming and disarming, setting changes and
// time steps, with the engine's promises checked after every step.
//
// VT_MODEL_SEEDS (default 20) seeds of VT_MODEL_STEPS (default 5000) steps
// each; VT_MODEL_SEED replays one seed. A failure prints the seed and the
// steps that led to it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "desk_fixture.h"

namespace {

uint32_t EnvOr(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

class Model {
public:
    explicit Model(uint32_t seed) : seed_(seed), random_(seed) {}

    // Runs the steps; returns an empty string or what went wrong.
    std::string Run(uint32_t steps) {
        // Some seeds start just below the clock's wrap.
        const uint32_t start = Pick(3) == 0 ? 0xFFFFFFFFU - Pick(5000) : 1000 + Pick(1000000);
        simdesk::Reset(start);
        ResetEngineState();
        simdesk::OnFatal([this] { PrintTrace(); });
        for (step_ = 0; step_ < steps && failure_.empty(); ++step_) {
            TakeStep();
            CheckInvariants();
        }
        ShutdownEngine();
        Check(simdesk::LiveThreads() == 0, "a worker outlived the shutdown");
        simdesk::OnFatal(nullptr);
        return failure_;
    }

    void PrintTrace() const {
        std::fprintf(stderr, "model check: seed %u (replay with VT_MODEL_SEED=%u), failed at step %u: %s\n", seed_,
                     seed_, step_, failure_.c_str());
        std::fprintf(stderr, "the last %zu steps:\n", trace_.size());
        for (const std::string& line : trace_) std::fprintf(stderr, "  %s\n", line.c_str());
        std::fprintf(stderr, "injected in the last 300 ms:\n");
        for (const simdesk::Injection& injection : simdesk::Injections()) {
            if (simdesk::Now() - injection.time >= 300) continue;
            std::fprintf(stderr, "  t=%u %s by thread %d%s\n", injection.time,
                         injection.flags == MOUSEEVENTF_LEFTUP ? "release" : "press", injection.thread,
                         injection.periodDepth == 0 ? " (re-synchronising)" : "");
        }
    }

private:
    uint32_t Pick(uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(random_); }

    void Note(const std::string& what) {
        std::ostringstream line;
        line << "#" << step_ << " t=" << simdesk::Now() << " " << what;
        trace_.push_back(line.str());
        if (trace_.size() > 300) trace_.pop_front();
    }

    void Check(bool ok, const std::string& what) {
        if (ok || !failure_.empty()) return;
        failure_ = what;
    }

    void TakeStep() {
        const uint32_t roll = Pick(100);
        if (roll < 20) {
            Button(leftDown_, WM_LBUTTONDOWN, WM_LBUTTONUP, "left");
        } else if (roll < 40) {
            Button(rightDown_, WM_RBUTTONDOWN, WM_RBUTTONUP, "right");
        } else if (roll < 48) {
            const UINT others[] = {WM_MOUSEMOVE, WM_MOUSEWHEEL, WM_MOUSEHWHEEL, WM_XBUTTONDOWN, WM_XBUTTONUP};
            Event(others[Pick(5)], "other");
        } else if (roll < 50) {
            Button(middleDown_, WM_MBUTTONDOWN, WM_MBUTTONUP, "middle");
        } else if (roll < 80) {
            const uint32_t ms = 1 + Pick(Pick(4) == 0 ? 120 : 15);
            Note("advance " + std::to_string(ms));
            simdesk::Advance(ms);
        } else if (roll < 84) {
            ToggleEngine();
        } else if (roll < 85) {
            Note("shutdown");
            ShutdownEngine();
            CheckDisarmed();
        } else {
            ChangeSetting();
        }
    }

    void Button(bool& down, UINT press, UINT release, const char* name) {
        down = !down;
        Event(down ? press : release, std::string(down ? "press " : "release ") + name);
    }

    void Event(UINT message, const std::string& name) {
        const bool hooked = simdesk::HookInstalled();
        const bool firingBefore = RapidFireState::firing.load();
        const bool heldBack = simdesk::Physical(message);
        Note(name + (heldBack ? " (held back)" : ""));
        const bool firingAfter = RapidFireState::firing.load();
        Check(!heldBack || firingBefore || firingAfter, "an event outside a run was held back");
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
            // The flags outlive disarming by design: a left change that no hook
            // saw leaves leftHeld stale until the hook sees the button again,
            // and buttonDown until a left event or an injected one passes.
            leftStale_ = !hooked;
            if (!hooked) buttonDownStale_ = true;
            else if (!heldBack) buttonDownStale_ = false;
        }
    }

    void ToggleEngine() {
        if (RapidFireState::enabled.load()) {
            Note("disarm");
            StopEngine();
            CheckDisarmed();
            return;
        }
        simdesk::faults().refuseHook = Pick(20) == 0;
        Note(simdesk::faults().refuseHook ? "arm (hook refused)" : "arm");
        StartEngine();
        Check(simdesk::LiveThreads() == 1, "arming started no worker");
    }

    void CheckDisarmed() {
        Check(simdesk::LiveThreads() == 0, "the worker still runs after disarming");
        Check(!simdesk::HookInstalled(), "the hook is still installed after disarming");
        Check(WorkerHandle == nullptr, "WorkerHandle was kept after disarming");
    }

    void ChangeSetting() {
        switch (Pick(3)) {
            case 0: Settings::WaitDown.store(static_cast<int32_t>(Pick(16))); break;
            case 1: Settings::WaitUp.store(static_cast<int32_t>(1 + Pick(45))); break;
            default: Settings::LimitCount.store(static_cast<int32_t>(Pick(3) == 0 ? 0 : Pick(5))); break;
        }
        Note("settings " + std::to_string(Settings::WaitDown.load()) + "/" + std::to_string(Settings::WaitUp.load()) +
             " limit " + std::to_string(Settings::LimitCount.load()));
    }

    void CheckInvariants() {
        using namespace RapidFireState;
        const bool inRun = firing.load();
        Check(!latched.load() || inRun, "latched without firing");
        Check(!stopArmed.load() || inRun, "stopArmed without firing");
        Check(simdesk::Problems().empty(), simdesk::Problems().empty() ? "" : simdesk::Problems().front());

        if (inRun) runEndSeenAt_.reset();
        else if (!runEndSeenAt_) runEndSeenAt_ = simdesk::Now();
        // The worker notices the end of a run within a millisecond; after two
        // it is idle, or it has gone with the disarm.
        const bool workerSettled = !inRun && (simdesk::LiveThreads() == 0 || simdesk::Now() - *runEndSeenAt_ >= 2);
        if (workerSettled) {
            Check(simdesk::PeriodDepth() == 0, "the 1 ms timer is still asked for outside a run");
            if (!leftStale_ && !buttonDownStale_) {
                Check(simdesk::SystemLeftDown() == leftHeld.load(), "the system's left button differs from leftHeld");
                Check(leftHeld.load() == simdesk::PhysicalLeftDown(), "leftHeld differs from the physical button");
            }
        }
        Check(simdesk::PeriodDepth() == 0 || simdesk::PeriodDepth() == 1, "timeBeginPeriod nested");
        CheckPeriodCalls();
        CheckStepTiming();
        CheckRunKeepsClicking(inRun, workerSettled);
    }

    // An unlimited run that a worker serves never goes quiet for longer than
    // the longer interval and a poll or two. A run that ends and a new one
    // that starts before the worker polls again look like one run to it: a
    // limit reached in the first still holds in the second.
    void CheckRunKeepsClicking(bool inRun, bool workerSettled) {
        const bool served = inRun && RapidFireState::enabled.load() && simdesk::LiveThreads() == 1;
        if (workerSettled) runLimited_ = false;
        if (inRun && Settings::LimitCount.load() != 0) runLimited_ = true;
        if (!served || runLimited_) {
            quietSince_.reset();
        } else {
            if (!quietSince_ || injectedThisStep_) {
                quietSince_ = injectedThisStep_ ? lastInjectionAt_ : simdesk::Now();
                longestWait_ = 0;
            }
            // A wait shortened mid-interval is only noticed at the next poll.
            longestWait_ = std::max({longestWait_, Settings::WaitDown.load(), Settings::WaitUp.load()});
            Check(simdesk::Now() - quietSince_.value() <= static_cast<uint32_t>(longestWait_) + 2,
                  "a run went quiet for longer than its intervals");
        }
        injectedThisStep_ = false;
    }

    void CheckPeriodCalls() {
        const auto& calls = simdesk::PeriodCalls();
        for (; periodCallsSeen_ < calls.size(); ++periodCallsSeen_) {
            const simdesk::PeriodCall& call = calls[periodCallsSeen_];
            Check(call.period == 1, "a timer resolution other than 1 ms");
            Check(call.begin == (periodCallsSeen_ % 2 == 0), "timeBeginPeriod and timeEndPeriod out of pairs");
        }
    }

    // Within one worker's life no step comes sooner than the interval in force
    // after the step of the other kind before it. The re-synchronising events
    // (injected outside the timer request) are not steps and set no clock.
    void CheckStepTiming() {
        const auto& all = simdesk::Injections();
        for (; injectionsSeen_ < all.size(); ++injectionsSeen_) {
            const simdesk::Injection& injection = all[injectionsSeen_];
            buttonDownStale_ = false;
            lastInjectionAt_ = injection.time;
            injectedThisStep_ = true;
            if (injection.periodDepth == 0) continue;
            StepTimes& times = stepTimes_[injection.thread];
            const bool release = injection.flags == MOUSEEVENTF_LEFTUP;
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
    }

    struct StepTimes {
        std::optional<uint32_t> press;
        std::optional<uint32_t> release;
    };

    uint32_t seed_;
    std::mt19937 random_;
    uint32_t step_ = 0;
    std::string failure_;
    std::deque<std::string> trace_;
    bool leftDown_ = false;
    bool rightDown_ = false;
    bool middleDown_ = false;
    bool leftStale_ = false;
    bool buttonDownStale_ = false;
    std::optional<uint32_t> runEndSeenAt_;
    std::optional<uint32_t> quietSince_;
    uint32_t lastInjectionAt_ = 0;
    bool injectedThisStep_ = false;
    int32_t longestWait_ = 0;
    bool runLimited_ = false;
    size_t periodCallsSeen_ = 0;
    size_t injectionsSeen_ = 0;
    std::map<int, StepTimes> stepTimes_;
};

TEST(ModelCheck, RandomGesturesKeepEveryPromiseOfTheEngine) {
    const uint32_t steps = EnvOr("VT_MODEL_STEPS", 5000);
    const uint32_t replay = EnvOr("VT_MODEL_SEED", 0);
    const uint32_t first = replay != 0 ? replay : 1;
    const uint32_t last = replay != 0 ? replay : EnvOr("VT_MODEL_SEEDS", 20);
    for (uint32_t seed = first; seed <= last; ++seed) {
        Model model(seed);
        const std::string failure = model.Run(steps);
        if (!failure.empty()) {
            model.PrintTrace();
            FAIL() << "seed " << seed << ": " << failure;
        }
    }
}

}  // namespace
