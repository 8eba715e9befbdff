// A console helper for the tests under Wine: it reads what the X side cannot,
// the texts of the control window's fields, which window is in the
// foreground, and the text of a message box. Built beside the product, never
// shipped.
//
//   probe fields      title, the three edits and the toggle button, one a line
//   probe foreground  the title of the foreground window
//   probe message C   the text of the message box captioned C
//   probe rect ID     the screen rectangle of the control with that id
//   probe copy TEXT   puts TEXT on the clipboard, for a paste with Ctrl+V
//   probe close       the close box's command to the control window (without a
//                     window manager the X side draws no close box to click)
//   probe endsession  a cancelled end of the session to the control window, as
//                     when another program refuses to end
//   probe hold NAME   creates the mutex NAME, says "held" and waits to be ended
//
// fields, rect, close and endsession find the control window by the titles in
// VT_DISABLED_TITLE and VT_ENABLED_TITLE, which winedesk.py sets: the tests
// hold the titles once.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "res/resource.h"

namespace {

void PrintLine(const wchar_t* text) {
    char utf8[1024];
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", length > 0 ? utf8 : "");
}

void PrintWindowText(HWND window) {
    wchar_t text[512] = L"";
    if (window != nullptr) GetWindowTextW(window, text, 512);
    PrintLine(text);
}

HWND FindControlWindow() {
    for (const wchar_t* variable : {L"VT_DISABLED_TITLE", L"VT_ENABLED_TITLE"}) {
        wchar_t title[64];
        const DWORD length = GetEnvironmentVariableW(variable, title, 64);
        // Unset or cut off: the search never goes by an empty or partial title.
        if (length == 0 || length >= 64) continue;
        const HWND window = FindWindowW(L"#32770", title);
        if (window != nullptr) return window;
    }
    return nullptr;
}

int Fields() {
    const HWND window = FindControlWindow();
    if (window == nullptr) return 1;
    PrintWindowText(window);
    for (const int id : {IDC_WAITDOWN, IDC_WAITUP, IDC_LIMIT, IDC_TOGGLE}) {
        // WM_GETTEXT crosses processes; GetWindowTextW would not for controls.
        wchar_t text[64] = L"";
        SendMessageW(GetDlgItem(window, id), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
        PrintLine(text);
    }
    return 0;
}

int Message(const wchar_t* caption) {
    const HWND box = FindWindowW(L"#32770", caption);
    if (box == nullptr) return 1;
    // A message box shows its text in the static control with id 0xFFFF.
    wchar_t text[512] = L"";
    SendMessageW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    PrintLine(text);
    return 0;
}

int Rect(int id) {
    const HWND window = FindControlWindow();
    RECT rect;
    if (window == nullptr || !GetWindowRect(GetDlgItem(window, id), &rect)) return 1;
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return 0;
}

int Copy(const wchar_t* text) {
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr || !OpenClipboard(nullptr)) return 1;
    std::memcpy(GlobalLock(memory), text, bytes);
    GlobalUnlock(memory);
    EmptyClipboard();
    const bool copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    return copied ? 0 : 1;
}

int SendToControlWindow(UINT message, WPARAM wParam) {
    const HWND window = FindControlWindow();
    if (window == nullptr) return 1;
    SendMessageW(window, message, wParam, 0);
    return 0;
}

int Hold(const wchar_t* name) {
    if (CreateMutexW(nullptr, FALSE, name) == nullptr) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"fields") == 0) return Fields();
    if (argc == 2 && std::wcscmp(argv[1], L"foreground") == 0) {
        PrintWindowText(GetForegroundWindow());
        return 0;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"message") == 0) return Message(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"rect") == 0)
        return Rect(static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
    if (argc == 3 && std::wcscmp(argv[1], L"copy") == 0) return Copy(argv[2]);
    if (argc == 2 && std::wcscmp(argv[1], L"close") == 0) return SendToControlWindow(WM_SYSCOMMAND, SC_CLOSE);
    if (argc == 2 && std::wcscmp(argv[1], L"endsession") == 0) return SendToControlWindow(WM_ENDSESSION, FALSE);
    if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0) return Hold(argv[2]);
    std::fprintf(stderr,
                 "usage: probe fields | foreground | message CAPTION | rect ID | copy TEXT | close | endsession | "
                 "hold NAME\n");
    return 2;
}
