// Per-event cost of the gesture rules and of the hook procedure on the
// simulated desktop, where CallNextHookEx and GetMessageExtraInfo are plain
// function calls. It prints figures; it is not a test.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "hook/hook.h"
#include "simdesk.h"

namespace {

void ClassifyMove(benchmark::State& state) {
    RapidFireState::latched.store(state.range(0) != 0);
    RapidFireState::firing.store(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(ClassifyMouseEvent(WM_MOUSEMOVE));
    RapidFireState::latched.store(false);
    RapidFireState::firing.store(false);
}
BENCHMARK(ClassifyMove)->ArgName("latched")->Arg(0)->Arg(1);

void ClassifyLeftClick(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClassifyMouseEvent(WM_LBUTTONDOWN));
        benchmark::DoNotOptimize(ClassifyMouseEvent(WM_LBUTTONUP));
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(ClassifyLeftClick);

LRESULT Hook(UINT message, DWORD flags) {
    MSLLHOOKSTRUCT event = {};
    event.flags = flags;
    return MouseHookProc(0, message, reinterpret_cast<LPARAM>(&event));
}

void HookPhysicalMove(benchmark::State& state) {
    simdesk::Reset(1000);
    InstallMouseHook();
    for (auto _ : state) benchmark::DoNotOptimize(Hook(WM_MOUSEMOVE, 0));
    RemoveMouseHook();
}
BENCHMARK(HookPhysicalMove);

void HookPhysicalButton(benchmark::State& state) {
    simdesk::Reset(1000);
    InstallMouseHook();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Hook(WM_LBUTTONDOWN, 0));
        benchmark::DoNotOptimize(Hook(WM_LBUTTONUP, 0));
    }
    state.SetItemsProcessed(2 * state.iterations());
    RemoveMouseHook();
}
BENCHMARK(HookPhysicalButton);

void HookInjectedButton(benchmark::State& state) {
    simdesk::Reset(1000);
    InstallMouseHook();
    for (auto _ : state) benchmark::DoNotOptimize(Hook(WM_LBUTTONUP, LLMHF_INJECTED));
    RemoveMouseHook();
}
BENCHMARK(HookInjectedButton);

}  // namespace

BENCHMARK_MAIN();
