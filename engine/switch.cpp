// The engine switch: arming installs the hook and starts the worker,
// disarming waits for the worker's end and removes the hook (or keeps it for
// the release of a right the hand holds), and closing
// records whether the engine was armed. Called by the window, on the UI
// thread, which is also the thread the hook runs on.
#include "engine.h"
#include "hook/hook.h"

HANDLE WorkerHandle = nullptr;

namespace {

using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);

bool timerResolutionHonoured = false;

// Since Windows 11 the system ignores a hidden or minimized process's request
// for a 1 ms timer unless the process opts out of that throttling; the tool
// mostly lies behind the game, so without this every Sleep(1) lasts a whole
// tick. SetProcessInformation is looked up at run time because Windows 7 has
// none, and a static import would keep the program from starting there.
void HonourTimerResolutionRequests() {
    if (timerResolutionHonoured) return;
    timerResolutionHonoured = true;
    const FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation");
    if (proc == nullptr) return;
    // void (*)(void) converts to and from any function type without a warning.
    const auto setProcessInformation = reinterpret_cast<SetProcessInformationFn>(reinterpret_cast<void (*)()>(proc));
    PROCESS_POWER_THROTTLING_STATE state = {};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;
    setProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

// Waits for the handles, or the time, and answers the sent messages that
// woke the wait, taking in nothing else.
DWORD AnswerSentMessagesUntil(DWORD count, const HANDLE* handles, DWORD ms) {
    const DWORD woke = MsgWaitForMultipleObjects(count, handles, FALSE, ms, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0 + count) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return woke;
}

// The worker's last events may still wait for this thread to answer the hook
// (under Wine SendInput waits for every hook's answer, up to 2 s): the wait
// answers them, taking in sent messages alone, so that no input and no posted
// message reaches the window meanwhile. A call nested in a sent message may
// have joined the worker first.
void JoinWorker() {
    while (AnswerSentMessagesUntil(1, &WorkerHandle, INFINITE) == WAIT_OBJECT_0 + 1) {
    }
    if (WorkerHandle == nullptr) return;
    CloseHandle(WorkerHandle);
    WorkerHandle = nullptr;
}

}  // namespace

// The worker ends at its first test of a clear flag, so enabled is set before
// it is created; the hook comes first so that no gesture of the first
// milliseconds is missed.
void StartEngine() {
    HonourTimerResolutionRequests();
    // A hook kept for the right's release gives way to a fresh one, which
    // keeps the press owed its release.
    LetTheKeptHookGo();
    RapidFireState::enabled.store(true);
    // The worker's last event, its re-synchronisation at the disarm, may have
    // passed no hook: the system's button, shown down, is the one to take.
    // Shown up it may be no answer (an elevated window in front drops the
    // release and reads 0): the press stays the worker's to let go.
    if (SystemLeftDownBeyondTheHook()) windowsLeftIsWorkers.store(false);
    InstallFreshHook();
    // While disarmed nothing held events back, so the system's button is the
    // hand's, unless only the worker's press that the hook held back holds it
    // down. Read once the hook is in: a change after this reaches the hook.
    // The worker, which reads these flags, starts only after. A press held
    // back before the disarm stays owed its release, also where the run ended
    // meanwhile: the fresh hook forgot those the system shows made again.
    ReconcileGesture(SystemLeftDownBeyondTheHook());
    // A hook lost before the last disarm is new again, and no worker runs to
    // say otherwise.
    RapidFireState::hookReply.store(RapidFireState::HookReply::Answered);
    WorkerHandle = CreateThread(nullptr, 0, ClickWorker, nullptr, 0, nullptr);
}

// The hook stays in until the worker has ended: a change of the hand's that
// waited for this thread as it took the disarm reaches the hook during the
// wait, before the worker's last re-synchronising event, which the hook then
// holds back where it would take the button from the hand.
void StopEngine() {
    EndARunWhoseLeftIsUnsure();
    RapidFireState::enabled.store(false);
    StopTheBeat();
    if (WorkerHandle != nullptr) JoinWorker();
    KeepTheHookForTheRight();
}

// Closing ends the engine as disarming does, the hook in until the worker
// has ended, and kept after it for the release of a right the hand holds.
void ShutdownEngine() {
    Settings::EnabledStart.store(RapidFireState::enabled.load() ? 1 : 0);
    StopEngine();
}

// No window answers meanwhile, and no posted message is taken: the beat's
// timer is not served, so the wait asks as often.
void WaitForTheKeptHook() {
    while (HookStillKeptForTheRight()) AnswerSentMessagesUntil(0, nullptr, kBeatMs);
}
