// Runs the product's control window with every timing field's edit already
// showing "0" when set-up begins, as on a platform whose up-down controls
// write their position into the edit when they are made, and prints what each
// setting then holds beside what its edit shows. Built beside the product for
// the tests; never shipped.
//
//   fieldhost WAITDOWN WAITUP LIMITCOUNT
//
// One line a field, in the window's order: <setting> <edit text>
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "app/app.h"
#include "engine/engine.h"
#include "res/resource.h"

namespace {

const int kEditIds[] = {IDC_WAITDOWN, IDC_WAITUP, IDC_LIMIT};
std::atomic<int32_t>* const kSettings[] = {&Settings::WaitDown, &Settings::WaitUp, &Settings::LimitCount};

// Everything goes to the product's dialog procedure; only set-up is framed:
// the edits are filled before it and read after it, and the dialog then ends
// before it is ever shown.
INT_PTR CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG) return ControlDialogProc(window, message, wParam, lParam);
    for (const int id : kEditIds) SetWindowTextW(GetDlgItem(window, id), L"0");
    const INT_PTR result = ControlDialogProc(window, message, wParam, lParam);
    for (int field = 0; field < 3; ++field) {
        char text[32] = "";
        GetWindowTextA(GetDlgItem(window, kEditIds[field]), text, sizeof text);
        std::printf("%d %s\n", static_cast<int>(kSettings[field]->load()), text);
    }
    EndDialog(window, 0);
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fieldhost WAITDOWN WAITUP LIMITCOUNT\n");
        return 2;
    }
    for (int field = 0; field < 3; ++field)
        kSettings[field]->store(static_cast<int32_t>(std::wcstol(argv[1 + field], nullptr, 10)));
    return static_cast<int>(
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, HostProc, 0));
}
