#include "simdesk.h"

#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace simdesk {
namespace {

struct SimThread {
    int serial = 0;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    std::thread thread;
    std::atomic<bool> running{false};  // holds the turn: the test thread waits meanwhile
    std::atomic<bool> ended{false};
    bool closed = false;
    uint64_t wakeAt = 0;        // milliseconds since the desktop's reset
    uint64_t awaitedInput = 0;  // the serial of its injected event that SendInput waits for
};

constexpr uint64_t kNever = UINT64_MAX;

// The turn passes between the test thread and one simulated thread under this
// lock, which also orders every access to the desktop's records.
std::mutex turnLock;
std::condition_variable turnChanged;
thread_local SimThread* currentThread = nullptr;

// Waits under the turn's lock until the turn is where it should be. The turn
// passes at every simulated millisecond a thread is awake: spinning a moment
// first, with the lock let go, spares most of those waits a sleep in the
// kernel, and yielding then lets the other thread run on this core where the
// machine is busy.
template <typename Ready>
void WaitForTurn(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    lock.unlock();
    for (int spin = 0; spin < 200 && !ready(); ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    for (int spin = 0; spin < 50 && !ready(); ++spin) std::this_thread::yield();
    lock.lock();
    turnChanged.wait(lock, ready);
}

// Guards the records that a free-running thread writes while the test reads.
std::mutex recordLock;

// In free-running mode one virtual millisecond lasts this long in real time.
constexpr std::chrono::microseconds kFreeMillisecond(100);

// The ordinary timer tick of Windows: outside a 1 ms timer request a sleep
// lasts until a later tick, not one millisecond.
constexpr uint32_t kDefaultTickUs = 15625;

// Where an event is on its way: waiting for the event its thread sent
// before it, with the hooks installed after ours (called before it), in line
// for ours, with the hooks after ours, through the chain and waiting for the
// events the system took before it to reach the windows first.
enum class Stage : uint8_t { Entering, Before, Line, After, Through };

// The thread that sent an event, beside the simulated threads' serials: the
// system's input thread for the hand's events, the thread of another program
// that injects.
constexpr int kHandSource = -1;
constexpr int kForeignSource = -2;

// Another program's low-level hook, answering each call after a time drawn
// between minMs and maxMs.
struct ForeignHook {
    bool beforeOurs;
    uint32_t minMs;
    uint32_t maxMs;
};

// One mouse event on its way through the system, the hand's or injected:
// it waits here while a hook is installed and the UI thread does not answer.
struct InputEvent {
    UINT message;
    DWORD flags;  // LLMHF_INJECTED for an injected one
    DWORD mouseData;
    LPARAM extraInfo;
    int periodDepth;
    POINT pt;        // where a move takes the pointer
    uint32_t stamp;  // the event's time stamp: the tick count as it arrived, or the injector's own
    bool ownStamp;   // the injector's: the system keeps it
    uint64_t arrivedElapsed;
    uint64_t serial;
    bool unhooked;    // went to an elevated window, which no hook of ours sees
    bool elsewhere;   // went to another desktop: no hook of ours and none of our windows sees it
    bool stateTaken;  // the buttons' asynchronous state has it
    int source;       // the thread that sent it: kHandSource, kForeignSource or a simulated thread's serial
    Stage stage;
    uint64_t takenSerial;  // Before on: its place in the order the system took them
    uint64_t readyAt;      // Before: when the hooks before ours have answered it
    uint64_t linedUpAt;    // Line: when it reached our hook
    uint64_t lineSerial;   // Line: its place in our hook's line
    uint64_t throughAt;    // After: when the hooks after ours have answered it
    bool hooked;           // our hook was called for it
    bool heldBack;         // and held it back
    bool nextHooksCalled;  // by our hook's CallNextHookEx, where calls nest
};

// The hook timeout while LowLevelHooksTimeout is unset, and the longest
// that Windows 10 1709 and later allow whatever it says.
constexpr uint32_t kDefaultHookTimeoutMs = 300;
constexpr uint32_t kLongestHookTimeoutMs = 1000;

// A timer of the UI thread's, made with SetTimer without a window.
struct ThreadTimer {
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due;
};
// Windows 7 and later remove a low-level hook silently at about its eleventh
// timeout, not at the first.
constexpr int kDefaultTimeoutsToRemoval = 11;

struct Desktop {
    uint32_t start = 0;
    uint64_t elapsed = 0;  // milliseconds since the reset, in lockstep
    uint32_t tickUs = kDefaultTickUs;
    bool freeRunning = false;
    std::chrono::steady_clock::time_point freeSince;
    std::thread::id testThread;
    Faults faults;
    POINT cursor = {0, 0};        // physical screen coordinates
    POINT passedCursor = {0, 0};  // where the moves that passed the hooks left it
    int scalePercent = 100;
    bool physicalCursorLogical = false;  // GetPhysicalCursorPos answers as GetCursorPos does
    LPARAM uiExtraInfo = 0;              // of the last input message the UI thread retrieved
    LRESULT nextHookResult = 0;
    HOOKPROC hook = nullptr;
    HHOOK hookHandle = nullptr;
    HHOOK droppedHook = nullptr;  // removed by the system, unknown to the program
    int hookDrops = 0;
    uint32_t lastDropAt = 0;
    POINT hand = {0, 0};              // where the hand's moves have taken the mouse
    uint32_t hookTimeoutSetting = 0;  // LowLevelHooksTimeout, 0 while unset
    bool stampWhenProcessed = false;
    uint32_t grainUs = 1000;
    std::vector<ThreadTimer> timers;
    UINT_PTR nextTimerId = 1;
    int timeoutsToRemoval = kDefaultTimeoutsToRemoval;
    int hookTimeouts = 0;  // of the installed hook
    int timeoutsInAll = 0;
    uint64_t headDoneAt = 0;  // when the hook chain was last done with an event
    uint64_t stallEnd = 0;    // the UI thread answers nothing before this
    bool uiBlocked = false;   // the UI thread waits outside any message loop
    uint32_t lastInputAt = 0;
    uint64_t inputSerial = 0;
    uint64_t awaitedSerial = 0;  // the hand's event whose verdict Physical returns
    bool awaitedDelivered = false;
    bool awaitedHeldBack = false;
    uintptr_t nextHookSerial = 0x1000;
    int threadSerial = 0;
    int periodDepth = 0;
    bool physicalLeft = false;
    bool systemLeft = false;  // as the windows saw it, logical
    bool systemRight = false;
    bool asyncLeft = false;  // as GetAsyncKeyState tells it, logical
    bool asyncRight = false;
    bool asyncOther[3] = {false, false, false};  // middle, first and second extra
    bool asyncBeforeHook = false;
    bool buttonsSwapped = false;
    bool elevatedFront = false;
    int postedToTheFront = 0;  // registered messages a window in front took
    bool frontQueueFull = false;
    bool otherDesktop = false;  // the locked screen, Ctrl+Alt+Del or a UAC prompt has the input
    bool cursorFollowsHeldBackMoves = false;
    std::vector<std::unique_ptr<SimThread>> threads;
    std::deque<InputEvent> pending;  // in the order they were made
    std::vector<ForeignHook> foreignHooks;
    bool threadsOnTheirOwn = false;
    bool nestedHookCalls = false;
    // The events whose call of our hook runs, the innermost last.
    std::vector<uint64_t> hookCalls;
    // The hand's events the system takes at a time of their own.
    std::vector<std::pair<uint64_t, UINT>> handLater;
    uint64_t lineSerial = 0;
    uint64_t takenSerial = 0;
    uint32_t chainEmptiedAt = 0;  // when the last event on its way reached the windows
    uint64_t chainRandom = 0x9E3779B97F4A7C15ULL;
    std::vector<Injection> injections;
    std::vector<PeriodCall> periodCalls;
    std::vector<SeenEvent> seen;
    std::vector<ThrottlingCall> throttlingCalls;
    std::vector<HookInstall> hookInstalls;
    int nextHookCallCount = 0;
    NextHookCall lastNextHookCall = {};
    std::vector<std::string> problems;
    std::function<void()> fatalReport;
};

Desktop desk;
// The windows of each desktop are new ones, with handles of their own.
uintptr_t frontHandles = 0x7E000000;

// A simulated process handle and kernel32's module handle: only compared.
HANDLE const currentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
HMODULE const kernel32 = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7B000000));

uint32_t Clock();

[[noreturn]] void Fatal(const char* what) {
    std::fprintf(stderr, "simulated desktop: %s (virtual time %u)\n", what, Clock());
    if (desk.fatalReport) desk.fatalReport();
    std::fflush(stderr);
    std::abort();
}

// Milliseconds since the reset: advanced by the test in lockstep, or
// following real time when free-running.
uint64_t Elapsed() {
    if (!desk.freeRunning) return desk.elapsed;
    const auto real = std::chrono::steady_clock::now() - desk.freeSince;
    return desk.elapsed + static_cast<uint64_t>(real / kFreeMillisecond);
}

// The 32-bit millisecond clock, which wraps.
uint32_t Clock() {
    return static_cast<uint32_t>(desk.start + Elapsed());
}

// The tick count (GetTickCount, the events' stamps) at a moment given in
// milliseconds since the reset, in steps of the clock's grain.
uint32_t TickAt(uint64_t elapsed) {
    return static_cast<uint32_t>(desk.start + elapsed * 1000 / desk.grainUs * desk.grainUs / 1000);
}

// The hook's cost is measured on this desktop: the fine clock takes no division.
uint32_t TickCount() {
    return desk.grainUs == 1000 ? Clock() : TickAt(Elapsed());
}

uint32_t HookTimeoutMs() {
    if (desk.hookTimeoutSetting == 0) return kDefaultHookTimeoutMs;
    return std::min(desk.hookTimeoutSetting, kLongestHookTimeoutMs);
}

// When a sleep of ms begun now ends: after ms under a 1 ms timer request,
// otherwise at the first tick of the ordinary timer at least ms from now.
uint64_t WakeTime(uint32_t ms) {
    const uint64_t due = Elapsed() + ms;
    if (desk.periodDepth > 0) return due;
    const uint64_t tick = (due * 1000 + desk.tickUs - 1) / desk.tickUs;
    return tick * desk.tickUs / 1000;
}

void SleepFreeUntil(uint64_t wakeAt) {
    std::this_thread::sleep_until(desk.freeSince + kFreeMillisecond * (wakeAt - desk.elapsed));
}

bool OnTestThread() {
    return std::this_thread::get_id() == desk.testThread;
}

// Gives the turn to a thread and waits until it sleeps again or ends.
void RunThread(std::unique_lock<std::mutex>& lock, SimThread* thread) {
    thread->running = true;
    turnChanged.notify_all();
    WaitForTurn(lock, [thread] { return !thread->running; });
}

void Tick() {
    std::unique_lock<std::mutex> lock(turnLock);
    ++desk.elapsed;
    for (auto& thread : desk.threads) {
        if (!thread->ended && desk.elapsed >= thread->wakeAt) RunThread(lock, thread.get());
    }
}

SimThread* FindThread(HANDLE handle) {
    for (auto& thread : desk.threads) {
        if (thread.get() == handle) return thread.get();
    }
    return nullptr;
}

// The system takes an injected button as the device's: with the buttons
// swapped, MOUSEEVENTF_LEFTDOWN presses the physical left button, which the
// hook and the windows see as the right one.
UINT MessageOf(DWORD flags) {
    const bool physicalLeft = (flags & (MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP)) != 0;
    const bool down = (flags & (MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN)) != 0;
    if (physicalLeft != desk.buttonsSwapped) return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
}

bool UiAnswers() {
    return !desk.uiBlocked && Elapsed() >= desk.stallEnd;
}

void DropHookNow() {
    desk.droppedHook = desk.hookHandle;
    desk.hook = nullptr;
    desk.hookHandle = nullptr;
    ++desk.hookDrops;
    desk.lastDropAt = Clock();
}

void FollowButtons(UINT message, bool& left, bool& right) {
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) left = message == WM_LBUTTONDOWN;
    if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) right = message == WM_RBUTTONDOWN;
}

// The buttons as GetAsyncKeyState tells them, the middle and the two extra
// ones too.
void FollowAsyncState(const InputEvent& input) {
    const UINT message = input.message;
    FollowButtons(message, desk.asyncLeft, desk.asyncRight);
    if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) desk.asyncOther[0] = message == WM_MBUTTONDOWN;
    if (message == WM_XBUTTONDOWN || message == WM_XBUTTONUP)
        desk.asyncOther[(input.mouseData >> 16) == 2 ? 2 : 1] = message == WM_XBUTTONDOWN;
}

// The event our hook is called for next: the first in its line.
InputEvent* HeadOfOurLine() {
    InputEvent* head = nullptr;
    for (InputEvent& input : desk.pending) {
        if (input.stage == Stage::Line && (head == nullptr || input.lineSerial < head->lineSerial)) head = &input;
    }
    return head;
}

// Windows documents when the buttons' asynchronous state changes only for
// keys (after the hook chain); for the mouse the desktop offers both. Before
// the hook, it changes as the system begins to call the hooks for the event,
// while the UI thread has not answered yet: as the event enters the chain.
void TakeIntoStateBeforeTheHooks(InputEvent& input) {
    if (!desk.asyncBeforeHook || input.stateTaken) return;
    input.stateTaken = true;
    FollowAsyncState(input);
}

// The time the other programs' hooks on one side of ours take to answer an
// event, each call drawn between the hook's bounds.
uint64_t ForeignHooksAnswer(bool beforeOurs) {
    uint64_t ms = 0;
    for (const ForeignHook& hook : desk.foreignHooks) {
        if (hook.beforeOurs != beforeOurs) continue;
        desk.chainRandom ^= desk.chainRandom << 13;
        desk.chainRandom ^= desk.chainRandom >> 7;
        desk.chainRandom ^= desk.chainRandom << 17;
        ms += hook.minMs + desk.chainRandom % (hook.maxMs - hook.minMs + 1);
    }
    return ms;
}

InputEvent* FindPending(uint64_t serial) {
    for (InputEvent& input : desk.pending) {
        if (input.serial == serial) return &input;
    }
    return nullptr;
}

// Whether our hook's CallNextHookEx waits for the hooks after ours, the UI
// thread answering other calls of our hook meanwhile.
bool CallsNest() {
    return desk.nestedHookCalls && !desk.freeRunning &&
           std::any_of(desk.foreignHooks.begin(), desk.foreignHooks.end(),
                       [](const ForeignHook& hook) { return !hook.beforeOurs; });
}

// Calls our hook for one event, unless the system gave up on it for the
// event; the other programs' hooks after ours are called only for an event
// it passed on. Where calls nest, a call made while another waits in
// CallNextHookEx returns first, and its event reaches the windows first: the
// system queues an event for the windows as the first hook answers it.
void CallOurHook(InputEvent& line, bool examined) {
    if (!OnTestThread()) Fatal("a mouse event was delivered off the UI thread");
    const uint64_t serial = line.serial;
    const bool nests = CallsNest();
    if (nests) {
        const std::lock_guard<std::mutex> lock(recordLock);
        line.stage = Stage::After;
        line.throughAt = kNever;
        if (!desk.hookCalls.empty()) {
            // The nested event goes just before the one it nested in, in the
            // order the windows get them.
            const uint64_t parentTaken = FindPending(desk.hookCalls.back())->takenSerial;
            const uint64_t childTaken = line.takenSerial;
            if (parentTaken < childTaken) {
                for (InputEvent& input : desk.pending) {
                    if (input.stage != Stage::Entering && input.takenSerial >= parentTaken &&
                        input.takenSerial < childTaken)
                        ++input.takenSerial;
                }
                line.takenSerial = parentTaken;
            }
        }
    }
    desk.hookCalls.push_back(serial);
    bool heldBack = false;
    if (examined && desk.hook != nullptr) {
        MSLLHOOKSTRUCT event = {};
        UINT message = 0;
        {
            // A free-running worker adds its events meanwhile.
            const std::lock_guard<std::mutex> lock(recordLock);
            const InputEvent& input = *FindPending(serial);
            message = input.message;
            // Physical screen coordinates, whatever the process's DPI
            // awareness. Under Wine a button's event carries the pointer where
            // the moves that passed the hooks left it, which is not where a
            // held-back move took the X pointer.
            event.pt = input.message == WM_MOUSEMOVE     ? input.pt
                       : desk.cursorFollowsHeldBackMoves ? desk.passedCursor
                                                         : desk.cursor;
            event.mouseData = input.mouseData;
            event.flags = input.flags;
            event.time = input.stamp;
            event.dwExtraInfo = static_cast<ULONG_PTR>(input.extraInfo);
        }
        heldBack = desk.hook(0, message, reinterpret_cast<LPARAM>(&event)) != 0;
    }
    desk.hookCalls.pop_back();
    const std::lock_guard<std::mutex> lock(recordLock);
    InputEvent& input = *FindPending(serial);
    input.heldBack = heldBack;
    input.hooked = examined && desk.hook != nullptr;
    input.stage = Stage::After;
    // Where calls nest, the wait for the hooks after ours was CallNextHookEx's;
    // an event our hook did not see the system passes to them itself.
    input.throughAt = Elapsed() + (heldBack || input.nextHooksCalled ? 0 : ForeignHooksAnswer(false));
    if (input.serial == desk.awaitedSerial) {
        desk.awaitedDelivered = true;
        desk.awaitedHeldBack = heldBack;
    }
}

// The windows see an event the chain passed on.
void ReachTheWindows(const InputEvent& input) {
    const UINT message = input.message;
    if (input.elsewhere) {
        // The pointer and the buttons' state are the session's: they follow
        // the hand there too (likely; nothing documents the buttons' state
        // across desktops), while none of our windows sees the event.
        const std::lock_guard<std::mutex> lock(recordLock);
        if (message == WM_MOUSEMOVE) desk.cursor = input.pt;
        FollowAsyncState(input);
        return;
    }
    const bool heldBack = input.heldBack;
    if (heldBack && !(message == WM_MOUSEMOVE && desk.cursorFollowsHeldBackMoves)) return;
    if (message == WM_MOUSEMOVE) {
        const std::lock_guard<std::mutex> lock(recordLock);  // the worker reads it to click there
        desk.cursor = input.pt;
        if (!heldBack) desk.passedCursor = input.pt;
    }
    if (heldBack) return;
    FollowButtons(message, desk.systemLeft, desk.systemRight);
    if (!desk.asyncBeforeHook) {
        const std::lock_guard<std::mutex> lock(recordLock);  // the worker may read it, running freely
        FollowAsyncState(input);
    }
    desk.seen.push_back({Clock(), message, input.flags != 0, input.periodDepth, input.hooked});
}

// Input enters the system: it is the last input from now on, and waits its
// turn behind the events before it. With an elevated window in front, the
// hand's input goes there, past every hook of a process that is not elevated.
uint64_t Arrive(UINT message, DWORD flags, DWORD mouseData, LPARAM extraInfo, int periodDepth, int source,
                DWORD stamp = 0) {
    desk.lastInputAt = TickCount();
    // Each move takes the mouse a step on.
    if (message == WM_MOUSEMOVE) desk.hand = {desk.hand.x + 1, desk.hand.y + 1};
    InputEvent input = {};
    input.message = message;
    input.flags = flags;
    input.mouseData = mouseData;
    input.extraInfo = extraInfo;
    input.periodDepth = periodDepth;
    input.pt = desk.hand;
    input.stamp = stamp != 0 ? stamp : TickCount();
    input.ownStamp = stamp != 0;
    input.arrivedElapsed = Elapsed();
    input.serial = ++desk.inputSerial;
    input.unhooked = desk.elevatedFront || desk.otherDesktop;
    input.elsewhere = desk.otherDesktop;
    input.source = source;
    input.stage = Stage::Entering;
    desk.pending.push_back(input);
    return input.serial;
}

// Moves every event on that can go on without our hook, at this
// millisecond: an event enters the chain once the one before it is through,
// or, with each thread waiting on its own, the one its thread sent before
// it; the hooks before ours pass it to our line, those after ours through.
void MoveOnWithoutOurHook() {
    const uint64_t now = Elapsed();
    for (size_t i = 0; i < desk.pending.size(); ++i) {
        InputEvent& input = desk.pending[i];
        if (input.stage == Stage::Entering) {
            bool sourceBusy = false;
            for (size_t j = 0; j < i; ++j) {
                const bool sameLine = !desk.threadsOnTheirOwn || desk.pending[j].source == input.source;
                sourceBusy = sourceBusy || (sameLine && desk.pending[j].stage != Stage::Through);
            }
            if (sourceBusy) continue;
            input.stage = Stage::Before;
            input.takenSerial = ++desk.takenSerial;
            TakeIntoStateBeforeTheHooks(input);
            // The input thread stamps the event as it takes it to the hooks.
            if (desk.stampWhenProcessed && !input.ownStamp) input.stamp = TickAt(now);
            // No hook of ours sees it: nor do the others of the desktop's.
            input.readyAt = now + (input.unhooked ? 0 : ForeignHooksAnswer(true));
        }
        if (input.stage == Stage::Before && now >= input.readyAt) {
            input.stage = Stage::Line;
            input.linedUpAt = now;
            input.lineSerial = ++desk.lineSerial;
        }
        if (input.stage == Stage::After && now >= input.throughAt) input.stage = Stage::Through;
    }
}

uint64_t HandArrives(UINT message, DWORD mouseData, LPARAM extraInfo) {
    if (message == WM_LBUTTONDOWN) desk.physicalLeft = true;
    if (message == WM_LBUTTONUP) desk.physicalLeft = false;
    const std::lock_guard<std::mutex> lock(recordLock);
    return Arrive(message, 0, mouseData, extraInfo, 0, kHandSource);
}

// The hand's events whose time has come enter the system, whatever the UI
// thread is doing.
void TakeTheHandsEventsDue() {
    for (size_t i = 0; i < desk.handLater.size();) {
        if (desk.handLater[i].first > Elapsed()) {
            ++i;
            continue;
        }
        const UINT message = desk.handLater[i].second;
        desk.handLater.erase(desk.handLater.begin() + static_cast<ptrdiff_t>(i));
        HandArrives(message, 0, 0);
    }
}

// Time passes while our hook's call waits in CallNextHookEx; the other
// threads run on, and our hook is called for their events as they come.
void WaitForTheHooksAfterOurs() {
    uint64_t waitMs = 0;
    {
        const std::lock_guard<std::mutex> lock(recordLock);
        FindPending(desk.hookCalls.back())->nextHooksCalled = true;
        waitMs = ForeignHooksAnswer(false);
    }
    for (uint64_t ms = 0; ms < waitMs; ++ms) {
        Tick();
        TakeTheHandsEventsDue();
        Pump();
    }
}

// SendInput returns once the hook has answered its event, or once the
// system gave up on the hook: the injecting thread runs on from there.
void ResumeInjector(uint64_t serial) {
    for (auto& thread : desk.threads) {
        if (thread->awaitedInput != serial) continue;
        thread->awaitedInput = 0;
        std::unique_lock<std::mutex> lock(turnLock);
        RunThread(lock, thread.get());
        return;
    }
}

BOOL WINAPI SimSetProcessInformation(HANDLE process, PROCESS_INFORMATION_CLASS informationClass, LPVOID information,
                                     DWORD size) {
    ThrottlingCall call = {Clock(), process, informationClass, {}, size};
    if (information != nullptr && size == sizeof call.state) std::memcpy(&call.state, information, size);
    desk.throttlingCalls.push_back(call);
    return TRUE;
}

}  // namespace

void Reset(uint32_t startTime) {
    for (auto& thread : desk.threads) {
        if (!thread->ended) Fatal("a thread of the previous test is still running");
        if (thread->thread.joinable()) thread->thread.join();
    }
    desk = Desktop();
    frontHandles += 4;
    desk.start = startTime;
    desk.testThread = std::this_thread::get_id();
}

Faults& faults() {
    return desk.faults;
}

void RunFree() {
    desk.freeRunning = true;
    desk.freeSince = std::chrono::steady_clock::now();
}

uint32_t Now() {
    return Clock();
}

void SetTimerTick(uint32_t microseconds) {
    desk.tickUs = microseconds;
}

// WM_TIMER is posted, and retrieved only once the sent messages, the hook's
// calls among them, are answered: not while the UI thread stalls, and once,
// late, when it answers again.
void RunTimers() {
    if (!UiAnswers()) return;
    for (size_t i = 0; i < desk.timers.size(); ++i) {
        if (desk.timers[i].due > Elapsed()) continue;
        desk.timers[i].due = Elapsed() + desk.timers[i].elapse;
        const ThreadTimer timer = desk.timers[i];
        timer.proc(nullptr, WM_TIMER, timer.id, TickCount());
    }
}

void Advance(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
        if (desk.freeRunning) std::this_thread::sleep_for(kFreeMillisecond);
        else Tick();
        TakeTheHandsEventsDue();
        Pump();
        RunTimers();
    }
}

void Pump() {
    for (;;) {
        InputEvent* head = nullptr;
        bool examined = false;
        bool reach = false;
        InputEvent input = {};
        {
            const std::lock_guard<std::mutex> lock(recordLock);
            MoveOnWithoutOurHook();
            // The windows get the events in the order the system took them
            // into the chain, each once the chain is through with it (as under
            // Wine, where the hand's release reached the windows before an
            // injected press that reached the hook before it); the injecting
            // thread's call returns then. An event still waiting for its own
            // thread's last one to pass is not the system's yet: one of another
            // thread's taken meanwhile goes before it, as it does into the
            // buttons' state where that changes before the hooks. (In the order
            // the events were made, the windows would end with another left
            // than GetAsyncKeyState once the chain is empty.)
            auto next = desk.pending.end();
            for (auto it = desk.pending.begin(); it != desk.pending.end(); ++it) {
                if (it->stage != Stage::Entering && (next == desk.pending.end() || it->takenSerial < next->takenSerial))
                    next = it;
            }
            reach = next != desk.pending.end() && next->stage == Stage::Through;
            if (reach) {
                input = *next;
                desk.pending.erase(next);
                if (desk.pending.empty()) desk.chainEmptiedAt = Clock();
            }
        }
        if (reach) {
            ReachTheWindows(input);
            ResumeInjector(input.serial);
            continue;
        }
        {
            const std::lock_guard<std::mutex> lock(recordLock);
            head = HeadOfOurLine();
            if (head == nullptr) return;
            examined = desk.hook != nullptr && !head->unhooked;
            // The system calls the hook for one event at a time and waits for
            // each up to the hook timeout, counted from when the event before
            // it was done with. Then it passes the event on unexamined (the
            // hook never sees it), and at the Nth such time removes the hook.
            if (examined && !UiAnswers()) {
                if (Elapsed() - std::max(head->linedUpAt, desk.headDoneAt) < HookTimeoutMs()) return;
                examined = false;
                ++desk.timeoutsInAll;
                if (++desk.hookTimeouts >= desk.timeoutsToRemoval) DropHookNow();
            }
            desk.headDoneAt = Elapsed();
        }
        CallOurHook(*head, examined);
    }
}

bool Physical(UINT message, DWORD mouseData, LPARAM extraInfo) {
    desk.awaitedSerial = HandArrives(message, mouseData, extraInfo);
    desk.awaitedDelivered = false;
    // Whatever was injected before this moment reaches the hook first.
    Pump();
    return desk.awaitedDelivered && desk.awaitedHeldBack;
}

void ForeignInput(UINT message, ULONG_PTR extraInfo, DWORD stamp) {
    {
        const std::lock_guard<std::mutex> lock(recordLock);
        Arrive(message, LLMHF_INJECTED, 0, static_cast<LPARAM>(extraInfo), 0, kForeignSource, stamp);
    }
    Pump();
}

void Keyboard() {
    desk.lastInputAt = TickCount();
}

void DropHook() {
    if (desk.hook != nullptr) DropHookNow();
}

void StallUi(uint32_t ms) {
    desk.stallEnd = Elapsed() + ms;
}

void SetHookTimeout(uint32_t ms) {
    desk.hookTimeoutSetting = ms;
}

bool UiStalled() {
    return Elapsed() < desk.stallEnd;
}

void SetStampWhenProcessed(bool processed) {
    desk.stampWhenProcessed = processed;
}

void SetClockGrain(uint32_t microseconds) {
    desk.grainUs = microseconds;
}

int HookDrops() {
    return desk.hookDrops;
}

uint32_t LastHookDropAt() {
    return desk.lastDropAt;
}

bool InputWaiting() {
    const std::lock_guard<std::mutex> lock(recordLock);
    return !desk.pending.empty();
}

uint32_t ChainEmptiedAt() {
    const std::lock_guard<std::mutex> lock(recordLock);
    return desk.chainEmptiedAt;
}

void SetCursor(LONG x, LONG y) {
    const std::lock_guard<std::mutex> lock(recordLock);
    desk.cursor = {x, y};
    desk.passedCursor = desk.cursor;
}

void SetExtraInfo(LPARAM extraInfo) {
    desk.uiExtraInfo = extraInfo;
}

void SetScale(int percent) {
    desk.scalePercent = percent;
}

void SetPhysicalCursorPosLogical(bool logical) {
    desk.physicalCursorLogical = logical;
}

void SetTimeoutsToRemoval(int timeouts) {
    desk.timeoutsToRemoval = timeouts;
}

int HookTimeouts() {
    return desk.timeoutsInAll;
}

void SetAsyncStateBeforeHook(bool before) {
    desk.asyncBeforeHook = before;
}

void SetCursorFollowsHeldBackMoves(bool follows) {
    desk.cursorFollowsHeldBackMoves = follows;
}

void SetElevatedForeground(bool elevated) {
    desk.elevatedFront = elevated;
}

int MessagesPostedToTheFront() {
    return desk.postedToTheFront;
}

void SetFrontQueueFull(bool full) {
    desk.frontQueueFull = full;
}

void AddForeignHook(bool beforeOurs, uint32_t minMs, uint32_t maxMs) {
    desk.foreignHooks.push_back({beforeOurs, minMs, std::max(minMs, maxMs)});
}

void SetEachThreadWaitsOnItsOwn(bool own) {
    desk.threadsOnTheirOwn = own;
}

void SetHookCallsNest(bool nest) {
    desk.nestedHookCalls = nest;
}

void PhysicalAfter(uint32_t ms, UINT message) {
    desk.handLater.emplace_back(Elapsed() + ms, message);
}

void SeedForeignHooks(uint64_t seed) {
    desk.chainRandom = seed | 1;
}

void SetOtherDesktop(bool other) {
    const std::lock_guard<std::mutex> lock(recordLock);
    desk.otherDesktop = other;
}

void SwapButtons(bool swapped) {
    desk.buttonsSwapped = swapped;
}

void SetNextHookResult(LRESULT result) {
    desk.nextHookResult = result;
}

bool PhysicalLeftDown() {
    return desk.physicalLeft;
}

bool SystemLeftDown() {
    return desk.systemLeft;
}

bool SystemRightDown() {
    return desk.systemRight;
}

bool HookInstalled() {
    return desk.hook != nullptr;
}

int LiveThreads() {
    return static_cast<int>(
        std::count_if(desk.threads.begin(), desk.threads.end(), [](const auto& thread) { return !thread->ended; }));
}

int OpenThreadHandles() {
    return static_cast<int>(
        std::count_if(desk.threads.begin(), desk.threads.end(), [](const auto& thread) { return !thread->closed; }));
}

int PeriodDepth() {
    const std::lock_guard<std::mutex> lock(recordLock);
    return desk.periodDepth;
}

const std::vector<Injection>& Injections() {
    return desk.injections;
}

const std::vector<PeriodCall>& PeriodCalls() {
    return desk.periodCalls;
}

const std::vector<SeenEvent>& SeenByWindows() {
    return desk.seen;
}

const std::vector<ThrottlingCall>& ThrottlingCalls() {
    return desk.throttlingCalls;
}

const std::vector<HookInstall>& HookInstalls() {
    return desk.hookInstalls;
}

int NextHookCallCount() {
    return desk.nextHookCallCount;
}

NextHookCall LastNextHookCall() {
    return desk.lastNextHookCall;
}

const std::vector<std::string>& Problems() {
    return desk.problems;
}

void OnFatal(std::function<void()> report) {
    desk.fatalReport = std::move(report);
}

}  // namespace simdesk

using simdesk::desk;

// ---- user32 ----

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
    desk.hookInstalls.push_back({idHook, proc, module, threadId, simdesk::OnTestThread()});
    if (desk.faults.refuseHook) return nullptr;
    if (desk.hook != nullptr) desk.problems.emplace_back("a second hook was installed while one was");
    desk.hook = proc;
    desk.hookTimeouts = 0;
    ++desk.nextHookSerial;
    desk.hookHandle = reinterpret_cast<HHOOK>(desk.nextHookSerial);
    return desk.hookHandle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    // The program cannot know that the system removed its hook: the call
    // fails, as on Windows, and that is no fault of the program.
    if (hook != nullptr && hook == desk.droppedHook) {
        desk.droppedHook = nullptr;
        return FALSE;
    }
    if (hook == nullptr || hook != desk.hookHandle) {
        desk.problems.emplace_back("UnhookWindowsHookEx with a handle that is not installed");
        return FALSE;
    }
    desk.hook = nullptr;
    desk.hookHandle = nullptr;
    return TRUE;
}

// Where calls nest, the hooks after ours are called from here, from other
// threads, and the UI thread waits for them as in SendMessage, answering the
// calls of our hook sent to it meanwhile (Wine's way; Windows' likely).
LRESULT CallNextHookEx(HHOOK hook, int nCode, WPARAM wParam, LPARAM lParam) {
    ++desk.nextHookCallCount;
    desk.lastNextHookCall = {hook, nCode, wParam, lParam};
    if (desk.nestedHookCalls && nCode >= 0 && !desk.hookCalls.empty() && simdesk::CallsNest())
        simdesk::WaitForTheHooksAfterOurs();
    return desk.nextHookResult;
}

// The UI thread's, of the last input message it retrieved: not the hooked event's.
LPARAM GetMessageExtraInfo() {
    return desk.uiExtraInfo;
}

// A process that declares no DPI awareness gets logical coordinates, scaled
// down from the physical ones that the hook's record carries.
// Both need the input desktop to be the caller's.
BOOL GetCursorPos(LPPOINT point) {
    if (desk.faults.failCursor || desk.otherDesktop) return FALSE;
    const std::lock_guard<std::mutex> lock(simdesk::recordLock);
    *point = {desk.cursor.x * 100 / desk.scalePercent, desk.cursor.y * 100 / desk.scalePercent};
    return TRUE;
}

// The worker's fault of GetCursorPos is not its: it fails only where every
// call that needs the input desktop does.
BOOL GetPhysicalCursorPos(LPPOINT point) {
    if (desk.otherDesktop) return FALSE;
    if (desk.physicalCursorLogical) {
        const std::lock_guard<std::mutex> lock(simdesk::recordLock);
        *point = {desk.cursor.x * 100 / desk.scalePercent, desk.cursor.y * 100 / desk.scalePercent};
        return TRUE;
    }
    const std::lock_guard<std::mutex> lock(simdesk::recordLock);
    *point = desk.cursor;
    return TRUE;
}

SHORT GetAsyncKeyState(int key) {
    // Windows answers for the physical buttons: with the buttons swapped,
    // VK_LBUTTON is the one whose events the system treats as right-button
    // ones. With an elevated window in front a process that is not elevated
    // reads 0, and so does every process while another desktop has the input.
    const std::lock_guard<std::mutex> lock(simdesk::recordLock);
    bool down = false;
    switch (key) {
        case VK_LBUTTON: down = desk.buttonsSwapped ? desk.asyncRight : desk.asyncLeft; break;
        case VK_RBUTTON: down = desk.buttonsSwapped ? desk.asyncLeft : desk.asyncRight; break;
        case VK_MBUTTON: down = desk.asyncOther[0]; break;
        case VK_XBUTTON1: down = desk.asyncOther[1]; break;
        case VK_XBUTTON2: down = desk.asyncOther[2]; break;
        default: desk.problems.emplace_back("GetAsyncKeyState for a key the desktop has not");
    }
    return static_cast<SHORT>(down && !desk.elevatedFront && !desk.otherDesktop ? 0x8000 : 0);
}

BOOL GetLastInputInfo(PLASTINPUTINFO info) {
    if (info->cbSize != sizeof(LASTINPUTINFO)) {
        desk.problems.emplace_back("GetLastInputInfo without the record's size");
        return FALSE;
    }
    info->dwTime = desk.lastInputAt;
    return TRUE;
}

int GetSystemMetrics(int index) {
    if (index != SM_SWAPBUTTON) desk.problems.emplace_back("GetSystemMetrics for a metric the desktop has not");
    return desk.buttonsSwapped ? 1 : 0;
}

// A thread that sleeps between its events sends a few in a millisecond; one
// that never sleeps would run on for ever within one of virtual time.
constexpr size_t kMostInjectionsInAMillisecond = 1000;

// One mouse button change at a time, stamped by the system (time 0), as the
// worker sends them. While another desktop has the input the system takes
// nothing and says so; an event toward an elevated window (UIPI) it drops
// without a word: neither the result nor GetLastError tells.
UINT SendInput(UINT count, INPUT* inputs, int size) {
    if (count != 1 || size != static_cast<int>(sizeof(INPUT)) || inputs[0].type != INPUT_MOUSE) {
        desk.problems.emplace_back("SendInput other than with one mouse event");
        return 0;
    }
    const MOUSEINPUT& mouse = inputs[0].mi;
    const DWORD flags = mouse.dwFlags;
    if (flags != MOUSEEVENTF_LEFTDOWN && flags != MOUSEEVENTF_LEFTUP && flags != MOUSEEVENTF_RIGHTDOWN &&
        flags != MOUSEEVENTF_RIGHTUP)
        desk.problems.emplace_back("SendInput with flags other than one button change");
    if (mouse.time != 0) desk.problems.emplace_back("SendInput with a time stamp of its own");
    simdesk::SimThread* self = simdesk::currentThread;
    const int thread = self != nullptr ? self->serial : 0;
    uint64_t serial = 0;
    size_t index = 0;
    size_t sameMs = 0;
    {
        const std::lock_guard<std::mutex> lock(simdesk::recordLock);
        for (auto i = desk.injections.rbegin(); i != desk.injections.rend() && i->time == simdesk::Clock(); ++i)
            if (++sameMs > kMostInjectionsInAMillisecond) break;
    }
    if (sameMs > kMostInjectionsInAMillisecond && !desk.freeRunning)
        simdesk::Fatal("a thread injected a thousand events within one millisecond");
    {
        const std::lock_guard<std::mutex> lock(simdesk::recordLock);
        const bool dropped = desk.elevatedFront || desk.otherDesktop;
        const simdesk::Injection injection = {simdesk::Clock(),
                                              flags,
                                              static_cast<DWORD>(mouse.dx),
                                              static_cast<DWORD>(mouse.dy),
                                              mouse.mouseData,
                                              mouse.dwExtraInfo,
                                              thread,
                                              desk.periodDepth,
                                              dropped,
                                              desk.otherDesktop,
                                              simdesk::Clock()};
        desk.injections.push_back(injection);
        index = desk.injections.size() - 1;
        if (desk.otherDesktop) return 0;
        if (dropped) return 1;
        serial = simdesk::Arrive(simdesk::MessageOf(flags), LLMHF_INJECTED, 0, static_cast<LPARAM>(mouse.dwExtraInfo),
                                 desk.periodDepth, thread);
    }
    // From another thread than the hook's, SendInput returns only once the
    // hook has answered its event, or the system gave up on it.
    if (self == nullptr || desk.freeRunning) return 1;
    std::unique_lock<std::mutex> lock(simdesk::turnLock);
    self->awaitedInput = serial;
    self->wakeAt = simdesk::kNever;
    self->running = false;
    simdesk::turnChanged.notify_all();
    simdesk::WaitForTurn(lock, [self] { return self->running.load(); });
    lock.unlock();
    const std::lock_guard<std::mutex> record(simdesk::recordLock);
    desk.injections[index].returnedAt = simdesk::Clock();
    return 1;
}

// The window in front: another program's, elevated or not; none of the
// engine's business but for the messages posted to it.
namespace {
HWND ElevatedWindow() {
    return reinterpret_cast<HWND>(simdesk::frontHandles + 1);
}
HWND OrdinaryWindow() {
    return reinterpret_cast<HWND>(simdesk::frontHandles + 2);
}
thread_local DWORD lastError = 0;
// Registered messages keep their numbers for the session, over the desktop's resets.
std::vector<std::wstring> registeredMessages;
constexpr UINT kFirstRegisteredMessage = 0xC000;
}  // namespace

HWND GetForegroundWindow() {
    return desk.elevatedFront ? ElevatedWindow() : OrdinaryWindow();
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    const auto known = std::find(registeredMessages.begin(), registeredMessages.end(), name);
    if (known != registeredMessages.end())
        return kFirstRegisteredMessage + static_cast<UINT>(known - registeredMessages.begin());
    registeredMessages.emplace_back(name);
    return kFirstRegisteredMessage + static_cast<UINT>(registeredMessages.size() - 1);
}

// UIPI: a process posts to a window of a process of higher integrity only
// the few messages below WM_USER that the system lets through, and is told
// so. Another program's window is no place for any but a message of the
// program's own registering, which it does not know and leaves alone.
BOOL PostMessageW(HWND window, UINT message, WPARAM, LPARAM) {
    if (window != GetForegroundWindow() || message < kFirstRegisteredMessage ||
        message >= kFirstRegisteredMessage + registeredMessages.size()) {
        desk.problems.emplace_back("PostMessageW other than a registered message to the window in front");
        return FALSE;
    }
    if (window == ElevatedWindow()) {
        lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if (desk.frontQueueFull) {
        lastError = ERROR_NOT_ENOUGH_QUOTA;
        return FALSE;
    }
    ++desk.postedToTheFront;
    return TRUE;
}

DWORD GetLastError() {
    return lastError;
}

// A timer of the thread's own: no window, a procedure to call.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (window != nullptr || id != 0 || proc == nullptr || !simdesk::OnTestThread()) {
        desk.problems.emplace_back("SetTimer other than a thread timer of the UI thread's with a procedure");
        return 0;
    }
    const UINT_PTR made = desk.nextTimerId++;
    desk.timers.push_back({made, elapse, proc, simdesk::Elapsed() + elapse});
    return made;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    const auto timer = std::find_if(desk.timers.begin(), desk.timers.end(),
                                    [id](const simdesk::ThreadTimer& each) { return each.id == id; });
    if (window != nullptr || timer == desk.timers.end() || !simdesk::OnTestThread()) {
        desk.problems.emplace_back("KillTimer for a timer the UI thread has not");
        return FALSE;
    }
    desk.timers.erase(timer);
    return TRUE;
}

// ---- advapi32 ----

// Only LowLevelHooksTimeout, as a DWORD, is there to read.
LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, LPVOID data, LPDWORD size) {
    if (key != HKEY_CURRENT_USER || subKey == nullptr || std::wstring(subKey) != L"Control Panel\\Desktop" ||
        value == nullptr || std::wstring(value) != L"LowLevelHooksTimeout" || flags != RRF_RT_REG_DWORD ||
        type != nullptr || data == nullptr || size == nullptr || *size != sizeof(DWORD)) {
        desk.problems.emplace_back("RegGetValueW for other than LowLevelHooksTimeout as a DWORD");
        return ERROR_FILE_NOT_FOUND;
    }
    if (desk.hookTimeoutSetting == 0) return ERROR_FILE_NOT_FOUND;
    *static_cast<DWORD*>(data) = desk.hookTimeoutSetting;
    return ERROR_SUCCESS;
}

// ---- winmm ----

DWORD timeGetTime() {
    return simdesk::Clock();
}

MMRESULT timeBeginPeriod(UINT period) {
    const std::lock_guard<std::mutex> lock(simdesk::recordLock);
    desk.periodCalls.push_back({simdesk::Clock(), true, period});
    if (period != 1) desk.problems.emplace_back("timeBeginPeriod with a resolution other than 1 ms");
    ++desk.periodDepth;
    return 0;
}

MMRESULT timeEndPeriod(UINT period) {
    const std::lock_guard<std::mutex> lock(simdesk::recordLock);
    desk.periodCalls.push_back({simdesk::Clock(), false, period});
    if (desk.periodDepth == 0) desk.problems.emplace_back("timeEndPeriod without a matching timeBeginPeriod");
    else --desk.periodDepth;
    return 0;
}

// ---- kernel32 ----

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD) {
    // CREATE_SUSPENDED and the rest change when or how the thread runs on
    // Windows; the desktop runs every thread at once.
    if (flags != 0) desk.problems.emplace_back("CreateThread with creation flags other than 0");
    if (desk.faults.refuseThread) return nullptr;
    auto owned = std::make_unique<simdesk::SimThread>();
    simdesk::SimThread* thread = owned.get();
    ++desk.threadSerial;
    thread->serial = desk.threadSerial;
    thread->start = start;
    thread->parameter = parameter;
    desk.threads.push_back(std::move(owned));
    if (desk.freeRunning) {
        thread->thread = std::thread([thread] {
            simdesk::currentThread = thread;
            thread->start(thread->parameter);
            thread->ended = true;
        });
        return thread;
    }
    std::unique_lock<std::mutex> lock(simdesk::turnLock);
    thread->thread = std::thread([thread] {
        simdesk::currentThread = thread;
        {
            std::unique_lock<std::mutex> wait(simdesk::turnLock);
            simdesk::WaitForTurn(wait, [thread] { return thread->running.load(); });
        }
        thread->start(thread->parameter);
        std::lock_guard<std::mutex> done(simdesk::turnLock);
        thread->ended = true;
        thread->running = false;
        simdesk::turnChanged.notify_all();
    });
    // A new thread runs at once: it has the turn until its first sleep.
    simdesk::RunThread(lock, thread);
    return thread;
}

namespace simdesk {
namespace {

// The UI thread blocked until the thread ends, or, when it waits for
// messages too, until input waits for its hook. Meanwhile no hook runs:
// input waits for an installed one until the system gives up on it.
DWORD WaitOnTheUiThread(const char* call, HANDLE handle, DWORD milliseconds, bool forMessages) {
    SimThread* thread = FindThread(handle);
    if (thread == nullptr || thread->closed || !OnTestThread() || milliseconds != INFINITE) {
        desk.problems.emplace_back(std::string(call) + " other than the UI thread waiting for a thread it holds");
        return WAIT_FAILED;
    }
    const uint32_t start = Clock();
    desk.uiBlocked = true;
    DWORD result = WAIT_OBJECT_0;
    for (;;) {
        if (thread->ended) break;
        // A thread still busy with what stalled it takes no sent message yet.
        // The worker, running freely, may be sending one meanwhile.
        bool sent = false;
        if (forMessages && desk.hook != nullptr && Elapsed() >= desk.stallEnd) {
            const std::lock_guard<std::mutex> lock(recordLock);
            sent = HeadOfOurLine() != nullptr;
        }
        if (sent) {
            result = WAIT_OBJECT_0 + 1;
            break;
        }
        if (Clock() - start > 60000) Fatal("a thread was waited for a minute and did not end");
        if (desk.freeRunning) std::this_thread::sleep_for(kFreeMillisecond);
        else Tick();
        TakeTheHandsEventsDue();
        Pump();
    }
    desk.uiBlocked = false;
    return result;
}

// The UI thread waits for sent messages alone, up to ms: the hook's calls
// wake it once its stall is over.
DWORD WaitForSentMessages(DWORD milliseconds) {
    if (!OnTestThread() || milliseconds == INFINITE) {
        desk.problems.emplace_back("MsgWaitForMultipleObjects for no handle other than the UI thread's, timed");
        return WAIT_FAILED;
    }
    desk.uiBlocked = true;
    DWORD result = WAIT_TIMEOUT;
    for (DWORD waited = 0; waited < milliseconds; ++waited) {
        if (desk.freeRunning) std::this_thread::sleep_for(kFreeMillisecond);
        else Tick();
        TakeTheHandsEventsDue();
        if (desk.hook != nullptr && Elapsed() >= desk.stallEnd) {
            const std::lock_guard<std::mutex> lock(recordLock);
            if (HeadOfOurLine() != nullptr) {
                result = WAIT_OBJECT_0;
                break;
            }
        }
        Pump();
    }
    desk.uiBlocked = false;
    return result;
}

}  // namespace
}  // namespace simdesk

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return simdesk::WaitOnTheUiThread("WaitForSingleObject", handle, milliseconds, false);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
    if (count == 0 && waitAll == FALSE && wakeMask == QS_SENDMESSAGE) return simdesk::WaitForSentMessages(milliseconds);
    if (count != 1 || waitAll != FALSE || wakeMask != QS_SENDMESSAGE) {
        desk.problems.emplace_back("MsgWaitForMultipleObjects other than for one thread and sent messages");
        return WAIT_FAILED;
    }
    return simdesk::WaitOnTheUiThread("MsgWaitForMultipleObjects", handles[0], milliseconds, true);
}

// Only sent messages, which is how the hook's calls reach the thread: no
// posted message and no input message gets in.
BOOL PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    if (msg == nullptr || window != nullptr || first != 0 || last != 0 || remove != (PM_NOREMOVE | PM_QS_SENDMESSAGE)) {
        desk.problems.emplace_back("PeekMessageW other than for sent messages alone");
    }
    simdesk::Pump();
    return FALSE;
}

BOOL CloseHandle(HANDLE handle) {
    simdesk::SimThread* thread = simdesk::FindThread(handle);
    if (thread == nullptr || thread->closed) {
        desk.problems.emplace_back("CloseHandle on a handle that is not open");
        return FALSE;
    }
    thread->closed = true;
    if (thread->ended && thread->thread.joinable()) thread->thread.join();
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    // Sleep(0) only yields on Windows: a loop around it spins a core.
    if (milliseconds != 1) desk.problems.emplace_back("Sleep of other than 1 ms");
    simdesk::SimThread* self = simdesk::currentThread;
    if (self == nullptr) {
        simdesk::Advance(milliseconds);
        return;
    }
    // Even Sleep(0) gives the turn back until a later millisecond, so that a
    // thread always lets virtual time go on.
    const uint64_t wakeAt = std::max(simdesk::WakeTime(milliseconds), simdesk::Elapsed() + 1);
    if (desk.freeRunning) {
        simdesk::SleepFreeUntil(wakeAt);
        return;
    }
    std::unique_lock<std::mutex> lock(simdesk::turnLock);
    self->wakeAt = wakeAt;
    self->running = false;
    simdesk::turnChanged.notify_all();
    simdesk::WaitForTurn(lock, [self] { return self->running.load(); });
}

DWORD GetTickCount() {
    return simdesk::TickCount();
}

HANDLE GetCurrentProcess() {
    return simdesk::currentProcess;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    return name != nullptr && std::wstring(name) == L"kernel32.dll" ? simdesk::kernel32 : nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module != simdesk::kernel32 || std::strcmp(name, "SetProcessInformation") != 0) return nullptr;
    if (desk.faults.noSetProcessInformation) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&simdesk::SimSetProcessInformation));
}
