// The click recorder: a large window of another program that writes every
// mouse message it receives to a log, one line each, flushed at once:
//
//   <message time> <message> <x> <y> <wParam> <handled at>
//
// The message time (GetMessageTime, in milliseconds) is when the input event
// was made, so intervals between clicks do not depend on how soon this window
// got to them; the last column is when it did, from QueryPerformanceCounter.
// It never takes the activation, so the keyboard keeps going to Volleytapper's
// window while the mouse clicks here. Built beside the product for the tests and benchmarks; never shipped.
//
//   recorder LOGFILE [X Y WIDTH HEIGHT]
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

FILE* logFile = nullptr;
LARGE_INTEGER frequency;

const char* NameOf(UINT message) {
    switch (message) {
        case WM_MOUSEMOVE: return "move";
        case WM_LBUTTONDOWN: return "ldown";
        case WM_LBUTTONUP: return "lup";
        case WM_LBUTTONDBLCLK: return "ldouble";
        case WM_RBUTTONDOWN: return "rdown";
        case WM_RBUTTONUP: return "rup";
        case WM_RBUTTONDBLCLK: return "rdouble";
        case WM_MBUTTONDOWN: return "mdown";
        case WM_MBUTTONUP: return "mup";
        case WM_MOUSEWHEEL: return "wheel";
        case WM_MOUSEHWHEEL: return "hwheel";
        case WM_XBUTTONDOWN: return "xdown";
        case WM_XBUTTONUP: return "xup";
        default: return nullptr;
    }
}

LRESULT CALLBACK RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (const char* name = NameOf(message)) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double ms = 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
        std::fprintf(logFile, "%lu %s %d %d %u %.3f\n", static_cast<unsigned long>(GetMessageTime()), name,
                     static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                     static_cast<unsigned>(wParam), ms);
        std::fflush(logFile);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: recorder LOGFILE [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    logFile = _wfopen(argv[1], L"w");
    if (logFile == nullptr) return 1;
    QueryPerformanceFrequency(&frequency);
    int rect[4] = {0, 0, 760, 1000};
    for (int i = 0; argc == 6 && i < 4; ++i) rect[i] = static_cast<int>(std::wcstol(argv[2 + i], nullptr, 10));

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = RecorderProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"VolleytapperClickRecorder";
    RegisterClassW(&windowClass);
    const HWND window =
        CreateWindowExW(WS_EX_NOACTIVATE, windowClass.lpszClassName, L"click recorder", WS_POPUP | WS_VISIBLE, rect[0],
                        rect[1], rect[2], rect[3], nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::fclose(logFile);
    return 0;
}
