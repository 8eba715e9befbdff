#include <windows.h>

#include <iterator>

#include "app.h"
#include "res/resource.h"

namespace {

// The machine-wide namespace: an instance under another user's logon counts too.
const wchar_t kInstanceMutexName[] = L"Global\\Volleytapper by korvane";
const wchar_t kProductName[] = L"Volleytapper";
const wchar_t kBadPathMessage[] = L"エラーが発生しました。";

// One length check serves both titles.
static_assert(std::size(DisabledTitle) == std::size(EnabledTitle), "the titles differ in length");
const int kTitleLength = static_cast<int>(std::size(DisabledTitle)) - 1;
// Room for more than a title: a longer text, cut off to fit, must not pass for one.
const int kTitleBufferLength = 32;
static_assert(kTitleBufferLength > kTitleLength + 1, "the title buffer is too short");

// Brings the first window with either title forward and stops the search.
BOOL CALLBACK FindRunningInstance(HWND window, LPARAM) {
    wchar_t title[kTitleBufferLength];
    if (GetWindowTextW(window, title, kTitleBufferLength) != kTitleLength) return TRUE;
    if (lstrcmpW(title, DisabledTitle) != 0 && lstrcmpW(title, EnabledTitle) != 0) return TRUE;
    SetForegroundWindow(window);
    return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    // The handle is never closed: holding the name until the process ends is
    // the whole of the single-instance rule.
    if (CreateMutexW(nullptr, FALSE, kInstanceMutexName) == nullptr) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        EnumWindows(FindRunningInstance, 0);
        return 0;
    }

    // Usable from 3 to 259 characters: 0 is a failure, 1 and 2 leave no room
    // for the three-character suffix, and MAX_PATH means the path was cut off.
    const DWORD pathLength = GetModuleFileNameW(instance, ModulePath, MAX_PATH);
    if (pathLength < 3 || pathLength >= MAX_PATH) {
        MessageBoxW(nullptr, kBadPathMessage, kProductName, MB_OK);
        return 0;
    }

    ModulePathLength = pathLength;

    SetCompanionSuffix(L"ini", ModulePathLength);
    LoadSettingsFile();
    SetCompanionSuffix(L"txt", ModulePathLength);
    const auto result =
        static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, ControlDialogProc, 0));
    SetCompanionSuffix(L"ini", ModulePathLength);
    SaveSettingsFile();
    return result;
}
