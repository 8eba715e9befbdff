// The application shell: start-up, the settings file and its companion paths,
// and the control window.
#pragma once

#include <windows.h>

#include <cstdint>

// The executable's full path, with "ini" or "txt" as its last three
// characters once start-up has swapped them (UI thread only).
extern wchar_t ModulePath[MAX_PATH];
// Its length as GetModuleFileNameW gave it, set once before the window opens;
// the buffer is never measured again.
extern uint32_t ModulePathLength;

// Writes the three characters of suffix over the last three of the path,
// whose length is pathLength.
void SetCompanionSuffix(const wchar_t* suffix, uint32_t pathLength);
void LoadSettingsFile();
void SaveSettingsFile();

// The control window's title, disarmed and armed; a running instance is
// found by them.
inline constexpr wchar_t DisabledTitle[] = L"無効 - Volleytapper";
inline constexpr wchar_t EnabledTitle[] = L"有効 - Volleytapper";

// The three timing fields, on the UI thread. Set-up takes the handles of the
// window's edits and up-down controls and shows each setting within its
// range; a command from a field's edit (a change, the focus lost) is taken,
// and answered true; Enter shows every field's setting again.
void SetUpTimingFields(HWND window);
bool OnTimingFieldCommand(WPARAM wParam, LPARAM lParam);
void ShowTimingSettings();

// Held for the whole of every call of the dialog procedure.
extern CRITICAL_SECTION WindowLock;

INT_PTR CALLBACK ControlDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
