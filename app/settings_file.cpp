#include "app.h"

#include "engine/engine.h"

wchar_t ModulePath[MAX_PATH] = {};
uint32_t ModulePathLength = 0;

namespace {

// The file's whole layout: one section, four keys, written in this order.
const wchar_t kSection[] = L"Setting";
const wchar_t kEnabledStartKey[] = L"EnabledStart";
const wchar_t kWaitDownKey[] = L"WaitDown";
const wchar_t kWaitUpKey[] = L"WaitUp";
const wchar_t kLimitCountKey[] = L"LimitCount";

// A missing file, section or key gives back the current value, which at
// start-up is the built-in default.
void LoadSetting(const wchar_t* key, std::atomic<int32_t>& setting) {
    setting.store(static_cast<int32_t>(GetPrivateProfileIntW(kSection, key, setting.load(), ModulePath)));
}

void SaveSetting(const wchar_t* key, int32_t value) {
    wchar_t text[16];
    wsprintfW(text, L"%d", value);
    WritePrivateProfileStringW(kSection, key, text, ModulePath);
}

}  // namespace

void SetCompanionSuffix(const wchar_t* suffix, uint32_t pathLength) {
    ModulePath[pathLength - 3] = suffix[0];
    ModulePath[pathLength - 2] = suffix[1];
    ModulePath[pathLength - 1] = suffix[2];
}

void LoadSettingsFile() {
    LoadSetting(kEnabledStartKey, Settings::EnabledStart);
    LoadSetting(kWaitDownKey, Settings::WaitDown);
    LoadSetting(kWaitUpKey, Settings::WaitUp);
    LoadSetting(kLimitCountKey, Settings::LimitCount);
}

// All four keys every time: a failed write of one still leaves the others tried.
void SaveSettingsFile() {
    SaveSetting(kEnabledStartKey, Settings::EnabledStart.load());
    SaveSetting(kWaitDownKey, Settings::WaitDown.load());
    SaveSetting(kWaitUpKey, Settings::WaitUp.load());
    SaveSetting(kLimitCountKey, Settings::LimitCount.load());
}
