// The first arming of a process asks the system to honour its timer-resolution
// requests. Kept in a program of its own: "once per process" needs a process
// in which nothing has armed the engine yet.
#include "desk_fixture.h"

namespace {

using FirstArm = DeskTest;

TEST_F(FirstArm, OnWindowsBefore8TheMissingCallIsSkipped) {
    // In a child process, so that the parent's first arming is still to come.
    EXPECT_EXIT(
        {
            simdesk::faults().noSetProcessInformation = true;
            StartEngine();
            StopEngine();
            std::exit(simdesk::ThrottlingCalls().empty() && simdesk::LiveThreads() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FirstArm, HonoursTimerResolutionOnceBeforeTheFirstRun) {
    Arm();
    ASSERT_EQ(simdesk::ThrottlingCalls().size(), 1U);
    const simdesk::ThrottlingCall& call = simdesk::ThrottlingCalls()[0];
    EXPECT_EQ(call.process, GetCurrentProcess());
    EXPECT_EQ(call.informationClass, ProcessPowerThrottling);
    EXPECT_EQ(call.size, sizeof(PROCESS_POWER_THROTTLING_STATE));
    EXPECT_EQ(call.state.Version, 1U);
    EXPECT_EQ(call.state.ControlMask, 0x4U);
    EXPECT_EQ(call.state.StateMask, 0U);
    EXPECT_TRUE(simdesk::PeriodCalls().empty());
    StartRun();
    Advance(100);
    Disarm();
    Arm();
    Disarm();
    EXPECT_EQ(simdesk::ThrottlingCalls().size(), 1U);
    EXPECT_FALSE(simdesk::PeriodCalls().empty());
}

}  // namespace
