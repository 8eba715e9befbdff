// A small fixture whose verbs read like the gestures the tests check: "press
// left", "advance 40 ms", "disarm". Each test starts on a fresh simulated
// desktop with the engine's state as at process start.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "hook/hook.h"
#include "simdesk.h"

// The six flags of the gesture, which the gesture rules and the worker write
// and arming and disarming leave alone.
inline std::atomic<bool>* const kGestureFlags[] = {&RapidFireState::firing,     &RapidFireState::leftHeld,
                                                   &RapidFireState::buttonDown, &RapidFireState::pressCounted,
                                                   &RapidFireState::stopArmed,  &RapidFireState::latched};
inline const char* const kGestureFlagNames[] = {"firing",       "leftHeld",  "buttonDown",
                                                "pressCounted", "stopArmed", "latched"};

inline void ResetEngineState() {
    using namespace RapidFireState;
    for (auto* flag : kGestureFlags) flag->store(false);
    enabled.store(false);
    hookReply.store(HookReply::Answered);
    runState.store(0);
    // A fresh process owes no held-back press its release.
    ForgetOwedReleases();
    Settings::EnabledStart.store(Settings::kDefaultEnabledStart);
    Settings::WaitDown.store(Settings::kDefaultWaitDown);
    Settings::WaitUp.store(Settings::kDefaultWaitUp);
    Settings::LimitCount.store(Settings::kDefaultLimitCount);
}

class DeskTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStartTime = 1000000;

    void SetUp() override {
        ResetEngineState();
        simdesk::Reset(StartTime());
    }

    void TearDown() override {
        Close();
        EXPECT_EQ(simdesk::LiveThreads(), 0);
        EXPECT_EQ(simdesk::OpenThreadHandles(), 0);
        EXPECT_FALSE(simdesk::HookInstalled());
        EXPECT_EQ(WorkerHandle, nullptr);
        EXPECT_TRUE(simdesk::Problems().empty()) << simdesk::Problems().front();
    }

    virtual uint32_t StartTime() const { return kStartTime; }

    // A fresh desktop and a disarmed engine with its state as at process
    // start, for the next case of a table. The desktop's problems are checked
    // first: Reset forgets them, and the case before would pass with them.
    void FreshDesk() const {
        Close();
        EXPECT_TRUE(simdesk::Problems().empty()) << "in the case before: " << simdesk::Problems().front();
        simdesk::Reset(StartTime());
        ResetEngineState();
    }

public:
    // The hand's verbs, for the tests and for the functions their tables name.
    static bool PressLeft() { return simdesk::Physical(WM_LBUTTONDOWN); }
    static bool ReleaseLeft() { return simdesk::Physical(WM_LBUTTONUP); }
    static bool PressRight() { return simdesk::Physical(WM_RBUTTONDOWN); }
    static bool ReleaseRight() { return simdesk::Physical(WM_RBUTTONUP); }
    static bool Move() { return simdesk::Physical(WM_MOUSEMOVE); }
    static void Advance(uint32_t ms) { simdesk::Advance(ms); }
    static void Arm() { StartEngine(); }
    static void Disarm() { StopEngine(); }
    // The window closed: the engine ends, and the process waits for a hook
    // kept for the right's release.
    static void Close() {
        ShutdownEngine();
        WaitForTheKeptHook();
    }

    // Starts a held run the usual way: left press, then right press.
    static void StartRun() {
        PressLeft();
        PressRight();
    }

    // A run from start to end, with the window's timer calling the watchdog
    // meanwhile: a check that gestures work.
    static bool GestureRuns() {
        const size_t before = simdesk::Injections().size();
        StartRun();
        Advance(250);
        CheckMouseHook();
        const bool ran = RapidFireState::firing.load() && simdesk::Injections().size() > before + 2;
        ReleaseRight();
        ReleaseLeft();
        Advance(250);
        CheckMouseHook();
        return ran && !RapidFireState::firing.load() && !simdesk::SystemLeftDown();
    }

    // The injected events since the test began, as "U" (release) and "D"
    // (press): "UDUD" is release, press, release, press.
    static std::string Injected(size_t from = 0) {
        std::string out;
        const auto& all = simdesk::Injections();
        for (size_t i = from; i < all.size(); ++i) {
            const DWORD flags = all[i].flags;
            out += flags == MOUSEEVENTF_LEFTUP || flags == MOUSEEVENTF_RIGHTUP ? 'U' : 'D';
        }
        return out;
    }

    // The left button's events that reached the windows, the worker's as "D"
    // and "U", the hand's as "d" and "u".
    static std::string SeenLeft() {
        std::string out;
        for (const auto& event : simdesk::SeenByWindows()) {
            if (event.message != WM_LBUTTONDOWN && event.message != WM_LBUTTONUP) continue;
            const char letter = event.message == WM_LBUTTONDOWN ? 'D' : 'U';
            out += event.injected ? letter : static_cast<char>(letter - 'A' + 'a');
        }
        return out;
    }

    // Virtual times of the injected events, relative to the start of the test.
    std::vector<uint32_t> InjectedAt() const {
        std::vector<uint32_t> out;
        for (const auto& injection : simdesk::Injections()) out.push_back(injection.time - StartTime());
        return out;
    }
};
