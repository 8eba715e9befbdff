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
std::atomic<uint32_t> runsStarted{0};
std::atomic<bool> hookLost{false};
}  // namespace RapidFireState

namespace Settings {
std::atomic<int32_t> EnabledStart{0};
std::atomic<int32_t> WaitDown{10};
std::atomic<int32_t> WaitUp{40};
std::atomic<int32_t> LimitCount{0};
}  // namespace Settings
