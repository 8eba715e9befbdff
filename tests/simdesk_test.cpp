// The simulated desktop is as strict as Windows in what the engine relies
// on: a test that passes here must not lean on a kindness Windows lacks.
#include <mmsystem.h>

#include <vector>

#include "desk_fixture.h"

namespace {

using SimulatedDesktop = DeskTest;

std::vector<uint32_t> wokenAt;

DWORD WINAPI SleepAroundATimerRequest(LPVOID) {
    for (int i = 0; i < 3; ++i) {
        Sleep(1);
        wokenAt.push_back(timeGetTime());
    }
    timeBeginPeriod(1);
    for (int i = 0; i < 3; ++i) {
        Sleep(1);
        wokenAt.push_back(timeGetTime());
    }
    timeEndPeriod(1);
    Sleep(1);
    wokenAt.push_back(timeGetTime());
    return 0;
}

DWORD WINAPI SleepZero(LPVOID) {
    Sleep(0);
    return 0;
}

void RunToTheEnd(LPTHREAD_START_ROUTINE start, DWORD flags) {
    HANDLE thread = CreateThread(nullptr, 0, start, nullptr, flags, nullptr);
    simdesk::Advance(200);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

TEST_F(SimulatedDesktop, ASleepOutsideATimerRequestLastsUntilALaterTick) {
    const struct {
        uint32_t tickUs;
        std::vector<uint32_t> wakes;
    } cases[] = {
        // The ordinary tick of 15.625 ms, read off a millisecond clock; 1 ms
        // under the request.
        {15625, {15, 31, 46, 47, 48, 49, 62}},
        {1000, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        simdesk::Reset(kStartTime);
        simdesk::SetTimerTick(c.tickUs);
        wokenAt.clear();
        RunToTheEnd(SleepAroundATimerRequest, 0);
        for (uint32_t& time : wokenAt) time -= kStartTime;
        EXPECT_EQ(wokenAt, c.wakes) << "tick " << c.tickUs << " us";
    }
}

TEST_F(SimulatedDesktop, CallsThatWindowsTreatsDifferentlyAreProblems) {
    RunToTheEnd(SleepZero, 0);
    ASSERT_EQ(simdesk::Problems().size(), 1U);
    EXPECT_EQ(simdesk::Problems()[0], "Sleep of other than 1 ms");
    simdesk::Reset(kStartTime);
    RunToTheEnd(SleepAroundATimerRequest, 4);  // CREATE_SUSPENDED
    ASSERT_EQ(simdesk::Problems().size(), 1U);
    EXPECT_EQ(simdesk::Problems()[0], "CreateThread with creation flags other than 0");
    simdesk::Reset(kStartTime);  // the problems were expected
}

}  // namespace
