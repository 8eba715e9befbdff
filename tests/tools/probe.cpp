// A console helper for the tests under Wine: it reads what the X side cannot,
// the texts of the control window's fields, which window is in the
// foreground, and the text of a message box; and it plays the parts of the
// desktop that X cannot: a UI thread that stops answering, and another
// program's input. Built beside the product, never shipped.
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
//   probe stall MS    suspends the control window's UI thread for MS ms, which
//                     then answers no hook call; says "stalled" once it is
//                     suspended and "resumed" after
//   probe inject FOR_MS EVERY_MS EXTRA BUTTON [STAMP_MS]
//                     another program's input for FOR_MS ms: every EVERY_MS a
//                     1-pixel move right and one back, and a click of BUTTON
//                     (none, left, middle or right), each event carrying the
//                     extra information EXTRA and, with STAMP_MS, a time
//                     stamp of its own that many ms from the tick count (may
//                     be negative); says "injecting", then "injected N" with
//                     the number of events
//   probe hook MS     another program's low-level mouse hook, which passes every
//                     event on after MS ms; says "hooked" once it is in, and
//                     keeps it until ended
//   probe tap EXTRA   moves the pointer to an empty spot of the control
//                     window's upper group box and clicks the left button
//                     there, each event carrying the extra information EXTRA;
//                     says "tapped" once the click went out
//
// fields, rect, close, endsession, stall and tap find the control window by
// the titles in VT_DISABLED_TITLE and VT_ENABLED_TITLE, which winedesk.py
// sets: the tests hold the titles once.
#include <windows.h>

// After windows.h, which it needs.
#include <mmsystem.h>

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

// The other process's thread is the one that answers the hook; Wine passes an
// event on unexamined when a low-level hook takes more than 2 s.
int Stall(DWORD ms) {
    const HWND window = FindControlWindow();
    if (window == nullptr) return 1;
    const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(window, nullptr));
    if (thread == nullptr) return 1;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
        CloseHandle(thread);
        return 1;
    }
    std::printf("stalled\n");
    std::fflush(stdout);
    Sleep(ms);
    ResumeThread(thread);
    CloseHandle(thread);
    std::printf("resumed\n");
    return 0;
}

// With stampFromNowMs 0 the system stamps the event.
MOUSEINPUT MouseEvent(DWORD flags, LONG dx, LONG dy, ULONG_PTR extra, DWORD stampFromNowMs = 0) {
    MOUSEINPUT mouse = {};
    mouse.dx = dx;
    mouse.dy = dy;
    mouse.dwFlags = flags;
    mouse.dwExtraInfo = extra;
    if (stampFromNowMs != 0) mouse.time = GetTickCount() + stampFromNowMs;
    return mouse;
}

// Injects the events one at a time: SendInput returns once every low-level
// hook has answered, so a slow hook slows the injector as it would any other
// program's.
int SendMouse(const MOUSEINPUT& mouse) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi = mouse;
    return static_cast<int>(SendInput(1, &input, sizeof input));
}

bool ButtonFlags(const wchar_t* name, DWORD& down, DWORD& up) {
    struct Button {
        const wchar_t* name;
        DWORD down;
        DWORD up;
    };
    static const Button kButtons[] = {{L"none", 0, 0},
                                      {L"left", MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                                      {L"middle", MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
                                      {L"right", MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}};
    for (const Button& button : kButtons) {
        if (std::wcscmp(name, button.name) != 0) continue;
        down = button.down;
        up = button.up;
        return true;
    }
    return false;
}

// A move there and back leaves the pointer where the hand put it, so the
// hand's gestures still land on the window the test chose.
int Inject(DWORD forMs, DWORD everyMs, ULONG_PTR extra, const wchar_t* buttonName, DWORD stampFromNowMs) {
    DWORD down = 0;
    DWORD up = 0;
    if (!ButtonFlags(buttonName, down, up)) return 2;
    std::printf("injecting\n");
    std::fflush(stdout);
    unsigned long injected = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < forMs) {
        injected += SendMouse(MouseEvent(MOUSEEVENTF_MOVE, 1, 0, extra, stampFromNowMs));
        injected += SendMouse(MouseEvent(MOUSEEVENTF_MOVE, -1, 0, extra, stampFromNowMs));
        if (down != 0) {
            injected += SendMouse(MouseEvent(down, 0, 0, extra, stampFromNowMs));
            injected += SendMouse(MouseEvent(up, 0, 0, extra, stampFromNowMs));
        }
        Sleep(everyMs);
    }
    std::printf("injected %lu\n", injected);
    return 0;
}

// The spot lies right of the version line and above the maker's line, in
// dialog units of the template (res/volleytapper.rc). The window's own thread
// then retrieves input messages that carry EXTRA, as it does for pen and touch
// input promoted to mouse messages.
int Tap(ULONG_PTR extra) {
    const HWND window = FindControlWindow();
    if (window == nullptr) return 1;
    RECT spot = {150, 12, 150, 12};
    MapDialogRect(window, &spot);
    POINT point = {spot.left, spot.top};
    ClientToScreen(window, &point);
    // Only a spot of the window's own thread shows what that thread retrieves.
    const HWND under = WindowFromPoint(point);
    if (under == nullptr || GetWindowThreadProcessId(under, nullptr) != GetWindowThreadProcessId(window, nullptr)) {
        return 1;
    }
    // Absolute coordinates run from 0 to 65535 across the primary screen.
    const LONG x = MulDiv(point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    const LONG y = MulDiv(point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    const bool sent = SendMouse(MouseEvent(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y, extra)) == 1 &&
                      SendMouse(MouseEvent(MOUSEEVENTF_LEFTDOWN, 0, 0, extra)) == 1 &&
                      SendMouse(MouseEvent(MOUSEEVENTF_LEFTUP, 0, 0, extra)) == 1;
    if (!sent) return 1;
    std::printf("tapped\n");
    std::fflush(stdout);
    return 0;
}

DWORD hookAnswerMs = 0;
HHOOK otherHook = nullptr;

LRESULT CALLBACK PassOnLate(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) Sleep(hookAnswerMs);
    return CallNextHookEx(otherHook, code, wParam, lParam);
}

// The hook runs on this thread, which must pump messages for it.
int Hook(DWORD ms) {
    hookAnswerMs = ms;
    timeBeginPeriod(1);
    otherHook = SetWindowsHookExW(WH_MOUSE_LL, PassOnLate, GetModuleHandleW(nullptr), 0);
    if (otherHook == nullptr) return 1;
    std::printf("hooked\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    UnhookWindowsHookEx(otherHook);
    timeEndPeriod(1);
    return 0;
}

DWORD Number(const wchar_t* text) {
    return static_cast<DWORD>(std::wcstoul(text, nullptr, 0));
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
    if (argc == 3 && std::wcscmp(argv[1], L"stall") == 0) return Stall(Number(argv[2]));
    if ((argc == 6 || argc == 7) && std::wcscmp(argv[1], L"inject") == 0) {
        const DWORD stamp = argc == 7 ? static_cast<DWORD>(std::wcstol(argv[6], nullptr, 10)) : 0;
        return Inject(Number(argv[2]), Number(argv[3]), Number(argv[4]), argv[5], stamp);
    }
    if (argc == 3 && std::wcscmp(argv[1], L"tap") == 0) return Tap(Number(argv[2]));
    if (argc == 3 && std::wcscmp(argv[1], L"hook") == 0) return Hook(Number(argv[2]));
    std::fprintf(stderr,
                 "usage: probe fields | foreground | message CAPTION | rect ID | copy TEXT | close | endsession | "
                 "hold NAME | stall MS | inject FOR_MS EVERY_MS EXTRA BUTTON [STAMP_MS] | tap EXTRA | hook MS\n");
    return 2;
}
