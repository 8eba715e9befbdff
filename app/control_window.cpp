#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "app.h"
#include "engine/engine.h"
#include "res/resource.h"

CRITICAL_SECTION WindowLock;

namespace {

// Set up before wWinMain runs and never torn down: the last dialog call may
// come as late as the process's end.
[[maybe_unused]] const bool windowLockReady = [] {
    InitializeCriticalSection(&WindowLock);
    return true;
}();

const wchar_t kEnableText[] = L"有効にする";
const wchar_t kDisableText[] = L"無効にする";
const wchar_t kReadmeMissingCaption[] = L"txtが見つかりません";

// The lock is released on every way out of the dialog procedure.
struct WindowLockGuard {
    WindowLockGuard() { EnterCriticalSection(&WindowLock); }
    ~WindowLockGuard() { LeaveCriticalSection(&WindowLock); }
    WindowLockGuard(const WindowLockGuard&) = delete;
    WindowLockGuard& operator=(const WindowLockGuard&) = delete;
};

HWND toggleButton = nullptr;

// While armed, the watchdog looks at the hook four times a second: often
// enough to recover a dropped hook within two seconds, rarely enough to cost
// nothing beside the worker's own polls.
const UINT_PTR kHookCheckTimer = 1;
const UINT kHookCheckMs = 250;

void OnInitDialog(HWND window) {
    SetUpTimingFields(window);
    toggleButton = GetDlgItem(window, IDC_TOGGLE);
    SetWindowTextW(toggleButton, kEnableText);

    const auto instance = reinterpret_cast<HINSTANCE>(static_cast<LONG_PTR>(GetWindowLongW(window, GWL_HINSTANCE)));
    const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

    // The command a press of the button sends: arming at start takes the press's own path, title and text included.
    if (Settings::EnabledStart.load() != 0) ControlDialogProc(window, WM_COMMAND, IDC_TOGGLE, 0);
}

void OnToggle(HWND window) {
    // Enter in a field being edited toggles without taking the focus away.
    ShowTimingSettings();
    const bool wasArmed = RapidFireState::enabled.load();
    if (wasArmed) {
        KillTimer(window, kHookCheckTimer);
        StopEngine();
    } else {
        StartEngine();
        SetTimer(window, kHookCheckTimer, kHookCheckMs, nullptr);
    }
    SetWindowTextW(toggleButton, wasArmed ? kEnableText : kDisableText);
    SetWindowTextW(window, wasArmed ? DisabledTitle : EnabledTitle);
}

// The shell may take its time, or hang, opening the readme; the UI thread,
// which answers the hook, must not wait for it. The thread owns its copy of
// the path, and initialises COM as the shell asks of its callers.
DWORD WINAPI OpenReadme(LPVOID parameter) {
    const wchar_t* path = static_cast<const wchar_t*>(parameter);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, path, L"", L"", SW_SHOWDEFAULT);
    // No owner: the window stays usable while the message is open.
    if (reinterpret_cast<INT_PTR>(result) == SE_ERR_FNF) MessageBoxW(nullptr, path, kReadmeMissingCaption, MB_OK);
    if (SUCCEEDED(com)) CoUninitialize();
    HeapFree(GetProcessHeap(), 0, const_cast<wchar_t*>(path));
    return 0;
}

void OnReadme() {
    auto* path = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, sizeof ModulePath));
    if (path == nullptr) return;
    lstrcpynW(path, ModulePath, MAX_PATH);
    const HANDLE thread = CreateThread(nullptr, 0, OpenReadme, path, 0, nullptr);
    if (thread == nullptr) {
        HeapFree(GetProcessHeap(), 0, path);
        return;
    }
    CloseHandle(thread);
}

// The window goes before the wait for a hand that still holds the right, a
// few seconds at the most; hidden once the worker has ended, since Wine
// without a window manager takes 2 s to hide a window, the UI thread
// answering no hook meanwhile.
void CloseControlWindow(HWND window) {
    KillTimer(window, kHookCheckTimer);
    ShutdownEngine();
    ShowWindow(window, SW_HIDE);
    WaitForTheKeptHook();
    EndDialog(window, 0);
}

// Once the session really ends, the system may end the process as soon as this
// returns, before the dialog's loop runs again: the save that follows the
// dialog would never come. The window closes and saves now; should the process
// live on, the save after the dialog writes the same values again.
void OnEndSession(HWND window) {
    CloseControlWindow(window);
    SetCompanionSuffix(L"ini", ModulePathLength);
    SaveSettingsFile();
    SetCompanionSuffix(L"txt", ModulePathLength);
}

INT_PTR OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    // FALSE leaves a command to the dialog manager's default processing, which does nothing with it.
    switch (LOWORD(wParam)) {
        case IDC_TOGGLE: OnToggle(window); return FALSE;
        case IDC_README: OnReadme(); return FALSE;
        case IDCANCEL: CloseControlWindow(window); return TRUE;
        default: OnTimingFieldCommand(wParam, lParam); return FALSE;
    }
}

}  // namespace

INT_PTR CALLBACK ControlDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowLockGuard guard;
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog(window);
            return TRUE;  // the dialog manager puts the focus on the first tab stop
        case WM_COMMAND: return OnCommand(window, wParam, lParam);
        case WM_TIMER:
            if (wParam == kHookCheckTimer) CheckMouseHook();
            return FALSE;
        case WM_ENDSESSION:
            // FALSE: another program refused, and the session goes on.
            if (wParam != FALSE) OnEndSession(window);
            return FALSE;
        default: return FALSE;
    }
}
