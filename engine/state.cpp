// The two records that the UI thread and the click worker share, and nothing
// else: the rapid-fire flags and the four settings, each its own atomic cell.
// They start as a fresh process has them, before the settings file is read.
#include "engine.h"

// Constant-initialised, so they hold their start values before any static
// initialiser or thread can look at them.
namespace RapidFireState {
std::atomic<bool> enabled{false};
std::atomic<bool> firing{false};
std::atomic<bool> leftHeld{false};
std::atomic<bool> buttonDown{false};
std::atomic<bool> pressCounted{false};
std::atomic<bool> stopArmed{false};
std::atomic<bool> latched{false};
std::atomic<uint32_t> runState{0};
std::atomic<HookReply> hookReply{HookReply::Answered};
}  // namespace RapidFireState

namespace Settings {
std::atomic<int32_t> EnabledStart{kDefaultEnabledStart};
std::atomic<int32_t> WaitDown{kDefaultWaitDown};
std::atomic<int32_t> WaitUp{kDefaultWaitUp};
std::atomic<int32_t> LimitCount{kDefaultLimitCount};
}  // namespace Settings
