#include <windows.h>

#include "app.h"
#include "res/resource.h"

namespace {

// The machine-wide namespace: an instance under another user's logon counts too.
const wchar_t kInstanceMutexName[] = L"Global\\Volleytapper by korvane";
const wchar_t kProductName[] = L"Volleytapper";
const wchar_t kBadPathMessage[] = L"エラーが発生しました。";
const int kTitleLength = 17;

// Brings the first window with either title forward and stops the search.
BOOL CALLBACK FindRunningInstance(HWND window, LPARAM) {
    wchar_t title[32];
    if (GetWindowTextW(window, title, 32) != kTitleLength) return TRUE;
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

    // Lengths 0 (failure), 1 and 2 (no room for a suffix) and 260 (truncated)
    // all wrap or lie above 256.
    const DWORD pathLength = GetModuleFileNameW(instance, ModulePath, MAX_PATH);
    if (pathLength - 3 > 256) {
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
