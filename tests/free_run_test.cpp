// The engine with its worker running freely beside the UI thread, on a clock
// that follows real time: the interleavings that the lockstep never produces,
// for the race detector to see the engine's own concurrency.
#include <random>
#include <vector>

#include "desk_fixture.h"

namespace {

using FreeRun = DeskTest;

// What the hand did, as far as the windows may see it: for each of its left
// events that passed on, whether a run had held back any of its button events
// since the one before.
struct HandLog {
    std::vector<bool> runBefore;
    bool runSince = false;

    void Left(bool press) {
        if (simdesk::Physical(press ? WM_LBUTTONDOWN : WM_LBUTTONUP)) {
            runSince = true;
            return;
        }
        runBefore.push_back(runSince);
        runSince = false;
    }
    void Right(bool press) {
        if (simdesk::Physical(press ? WM_RBUTTONDOWN : WM_RBUTTONUP)) runSince = true;
    }
};

// The left events the windows saw twice in a row in the same direction,
// checked against the two kinds that the end of a run makes when the hand is
// quicker than the worker: the hand's event crossing the worker's (the worker
// decided its last step or its re-synchronisation just before the hand's
// event reached the rules), and two of the hand's around a run whose end the
// second overtook (before the worker had polled, or re-synchronised). Two of
// the worker's own never pair up.
int RepeatedLeftEvents(const HandLog& hand) {
    int repeats = 0;
    size_t handEvents = 0;
    const simdesk::SeenEvent* last = nullptr;
    for (const auto& event : simdesk::SeenByWindows()) {
        if (event.message != WM_LBUTTONDOWN && event.message != WM_LBUTTONUP) continue;
        const bool runBefore = !event.injected && handEvents < hand.runBefore.size() && hand.runBefore[handEvents];
        if (!event.injected) ++handEvents;
        if (last != nullptr && last->message == event.message) {
            ++repeats;
            EXPECT_FALSE(last->injected && event.injected) << "two of the worker's own at " << event.time;
            EXPECT_TRUE(last->injected || event.injected || runBefore)
                << "two of the hand's with no run between at " << event.time;
        }
        last = &event;
    }
    return repeats;
}

TEST_F(FreeRun, GesturesRacingTheWorkerLeaveTheButtonAsTheHandHoldsIt) {
    simdesk::RunFree();
    Settings::WaitDown.store(1);
    Settings::WaitUp.store(1);
    Arm();
    std::mt19937 random(7);
    HandLog hand;
    bool left = false;
    bool right = false;
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 8) {
            case 0:
            case 1:
                left = !left;
                hand.Left(left);
                break;
            case 2:
            case 3:
                right = !right;
                hand.Right(right);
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
    if (right) hand.Right(false);
    if (RapidFireState::firing.load()) {
        hand.Right(true);
        hand.Right(false);
    }
    if (left) hand.Left(false);
    // The worker re-synchronises at its next poll; on a loaded machine that
    // may take a while in real time.
    for (int wait = 0; wait < 500 && simdesk::SystemLeftDown(); ++wait) Advance(10);
    EXPECT_FALSE(simdesk::SystemLeftDown());
    // The run is over and the rules have the left up: a move and a right
    // click reach the windows.
    EXPECT_FALSE(Move());
    EXPECT_FALSE(PressRight());
    EXPECT_FALSE(ReleaseRight());
    Disarm();

    int begins = 0;
    int ends = 0;
    for (const auto& call : simdesk::PeriodCalls()) ++(call.begin ? begins : ends);
    EXPECT_EQ(begins, ends);
    EXPECT_GT(begins, 0);
    EXPECT_GT(simdesk::Injections().size(), 10U);  // the worker did click beside the gestures
    RepeatedLeftEvents(hand);
}

// Outside a run the idle worker injects nothing, however its polls fall
// between the gesture rules' stores for a click.
TEST_F(FreeRun, PlainClicksRacingTheIdleWorkerReachTheWindowsAlone) {
    simdesk::RunFree();
    Arm();
    std::mt19937 random(11);
    HandLog hand;
    for (int click = 0; click < 4000; ++click) {
        hand.Left(true);
        if (random() % 4 == 0) Advance(1);
        hand.Left(false);
        if (random() % 8 == 0) {
            hand.Right(true);  // with the left up: no run
            hand.Right(false);
        }
        if (random() % 4 == 0) Advance(1);
    }
    Disarm();
    EXPECT_TRUE(simdesk::Injections().empty());
    EXPECT_EQ(RepeatedLeftEvents(hand), 0);
    EXPECT_EQ(simdesk::SeenByWindows().size() % 2, 0U);
}

}  // namespace
