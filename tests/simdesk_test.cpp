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

std::vector<DWORD> stampsSeen;

LRESULT CALLBACK RecordStamps(int, WPARAM, LPARAM lParam) {
    stampsSeen.push_back(reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam)->time);
    return 0;
}

int beats = 0;

void CALLBACK CountBeat(HWND, UINT, UINT_PTR, DWORD) {
    ++beats;
}

// Two moves 10 and 20 ms into a stall of 400 ms: the first waits out the
// 300 ms timeout and goes past the hook, the second is answered as the stall
// ends, stamped as it joined the line or as the system took it to the hook
// (at the first one's timeout), in steps of the clock's grain. The UI
// thread's timer runs not in the stall, and once as it ends.
TEST_F(SimulatedDesktop, StampsTheClockAndTimersAsWindowsHasThem) {
    const struct {
        uint32_t grainUs;
        bool whenProcessed;
        DWORD stamp;      // of the second move, from the start
        DWORD tickAtEnd;  // GetTickCount as the stall ends, from the start
    } cases[] = {
        {1000, false, 20, 400},
        {1000, true, 310, 400},
        {15625, false, 15, 390},
        {15625, true, 296, 390},
    };
    for (const auto& c : cases) {
        simdesk::Reset(kStartTime);
        simdesk::SetClockGrain(c.grainUs);
        simdesk::SetStampWhenProcessed(c.whenProcessed);
        stampsSeen.clear();
        beats = 0;
        const HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, RecordStamps, nullptr, 0);
        const UINT_PTR timer = SetTimer(nullptr, 0, 25, CountBeat);
        simdesk::StallUi(400);
        simdesk::Advance(10);
        simdesk::Physical(WM_MOUSEMOVE);
        simdesk::Advance(10);
        simdesk::Physical(WM_MOUSEMOVE);
        simdesk::Advance(379);
        EXPECT_EQ(beats, 0) << c.grainUs << (c.whenProcessed ? " processed" : " joined");
        EXPECT_TRUE(stampsSeen.empty());
        simdesk::Advance(1);
        ASSERT_EQ(stampsSeen.size(), 1U);
        EXPECT_EQ(stampsSeen[0] - kStartTime, c.stamp) << c.grainUs << (c.whenProcessed ? " processed" : " joined");
        EXPECT_EQ(GetTickCount() - kStartTime, c.tickAtEnd) << c.grainUs;
        EXPECT_EQ(beats, 1);
        EXPECT_EQ(simdesk::HookTimeouts(), 1);
        KillTimer(nullptr, timer);
        UnhookWindowsHookEx(hook);
    }
}

struct HookCall {
    UINT message;
    int depth;  // how many calls of ours wait in CallNextHookEx outside it
};
std::vector<HookCall> hookCalls;
int callsWaiting = 0;
HHOOK passingHook = nullptr;

LRESULT CALLBACK PassOnAndRecord(int nCode, WPARAM wParam, LPARAM lParam) {
    hookCalls.push_back({static_cast<UINT>(wParam), callsWaiting});
    ++callsWaiting;
    const LRESULT next = CallNextHookEx(passingHook, nCode, wParam, lParam);
    --callsWaiting;
    return next;
}

// Another program injects a press, and the hand lets go 1 ms later, with a
// hook after ours that answers in 3 ms. Where calls nest, our hook is called
// for the release while its call for the press waits in CallNextHookEx, and
// the release, answered first, reaches the windows first.
TEST_F(SimulatedDesktop, ACallOfTheHookNestedInCallNextHookExReachesTheWindowsFirst) {
    const struct {
        bool nest;
        std::vector<int> depths;
        std::vector<UINT> windowsGot;
    } cases[] = {
        {true, {0, 1}, {WM_LBUTTONUP, WM_LBUTTONDOWN}},
        {false, {0, 0}, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    for (const auto& c : cases) {
        simdesk::Reset(kStartTime);
        simdesk::AddForeignHook(false, 3, 3);
        simdesk::SetEachThreadWaitsOnItsOwn(true);
        simdesk::SetHookCallsNest(c.nest);
        hookCalls.clear();
        passingHook = SetWindowsHookExW(WH_MOUSE_LL, PassOnAndRecord, nullptr, 0);
        simdesk::PhysicalAfter(1, WM_LBUTTONUP);
        simdesk::ForeignInput(WM_LBUTTONDOWN, 0);
        simdesk::Advance(10);
        std::vector<int> depths;
        for (const HookCall& call : hookCalls) depths.push_back(call.depth);
        std::vector<UINT> windowsGot;
        for (const simdesk::SeenEvent& event : simdesk::SeenByWindows()) windowsGot.push_back(event.message);
        EXPECT_EQ(depths, c.depths) << (c.nest ? "nested" : "not nested");
        EXPECT_EQ(windowsGot, c.windowsGot) << (c.nest ? "nested" : "not nested");
        EXPECT_EQ(simdesk::SystemLeftDown(), c.nest) << (c.nest ? "nested" : "not nested");
        UnhookWindowsHookEx(passingHook);
    }
}

// LowLevelHooksTimeout as the registry has it, and the timeout the system
// keeps: 300 ms while unset, at most 1000 ms.
TEST_F(SimulatedDesktop, TheHookTimeoutInForceIsTheSettingUpToASecond) {
    const struct {
        uint32_t setting;  // 0: unset
        uint32_t inForce;
    } cases[] = {{0, 300}, {700, 700}, {5000, 1000}};
    for (const auto& c : cases) {
        simdesk::Reset(kStartTime);
        if (c.setting != 0) simdesk::SetHookTimeout(c.setting);
        DWORD value = 0;
        DWORD size = sizeof value;
        const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LowLevelHooksTimeout",
                                          RRF_RT_REG_DWORD, nullptr, &value, &size);
        EXPECT_EQ(read, c.setting != 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(value, c.setting);
        stampsSeen.clear();
        const HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, RecordStamps, nullptr, 0);
        simdesk::StallUi(2000);
        simdesk::Physical(WM_MOUSEMOVE);
        simdesk::Advance(c.inForce - 1);
        EXPECT_TRUE(simdesk::InputWaiting()) << c.setting;
        simdesk::Advance(1);
        EXPECT_FALSE(simdesk::InputWaiting()) << c.setting;
        EXPECT_EQ(simdesk::HookTimeouts(), 1) << c.setting;
        simdesk::Advance(2000);
        UnhookWindowsHookEx(hook);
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
