// The engine with its worker running freely beside the UI thread, on a clock
// that follows real time: the interleavings that the lockstep never produces,
// for the race detector to see the engine's own concurrency.
#include <random>

#include "desk_fixture.h"

namespace {

using FreeRun = DeskTest;

TEST_F(FreeRun, GesturesRacingTheWorkerLeaveTheButtonAsTheHandHoldsIt) {
    simdesk::RunFree();
    Settings::WaitDown.store(1);
    Settings::WaitUp.store(1);
    Arm();
    std::mt19937 random(7);
    bool left = false;
    bool right = false;
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 8) {
            case 0:
            case 1:
                left = !left;
                left ? PressLeft() : ReleaseLeft();
                break;
            case 2:
            case 3:
                right = !right;
                right ? PressRight() : ReleaseRight();
                break;
            case 4: Move(); break;
            case 5:
                Settings::WaitDown.store(static_cast<int32_t>(random() % 3));
                Settings::WaitUp.store(static_cast<int32_t>(1 + random() % 3));
                Settings::LimitCount.store(static_cast<int32_t>(random() % 4));
                break;
            case 6:
                if (random() % 16 == 0) RapidFireState::enabled.load() ? Disarm() : Arm();
                break;
            default: Advance(1 + random() % 5); break;
        }
    }

    // End whatever run is open, the way a user would, and let the worker settle.
    if (!RapidFireState::enabled.load()) Arm();
    if (right) ReleaseRight();
    if (RapidFireState::firing.load()) {
        PressRight();
        ReleaseRight();
    }
    // A left change made while disarmed left leftHeld stale; a click brings it back.
    if (!left) PressLeft();
    ReleaseLeft();
    // The worker re-synchronises at its next poll; on a loaded machine that
    // may take a while in real time.
    for (int wait = 0; wait < 500 && simdesk::SystemLeftDown(); ++wait) Advance(10);
    EXPECT_FALSE(RapidFireState::firing.load());
    EXPECT_FALSE(RapidFireState::leftHeld.load());
    EXPECT_FALSE(simdesk::SystemLeftDown());
    Disarm();

    int begins = 0;
    int ends = 0;
    for (const auto& call : simdesk::PeriodCalls()) (call.begin ? begins : ends) += 1;
    EXPECT_EQ(begins, ends);
    EXPECT_GT(begins, 0);
    EXPECT_GT(simdesk::Injections().size(), 10U);  // the worker did click beside the gestures
}

}  // namespace
