// The control window's edits and up-down controls on the simulated desktop:
// a dialog whose single-line edits take the keys a user types, with a text,
// a selection and a caret, and whose up-down controls read and write their
// buddy edit's text, as the Windows controls do where the timing fields rely
// on them.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simdesk.h"

struct HWND__ {
    enum class Kind { Dialog, Edit, UpDown };
    Kind kind = Kind::Dialog;
    int id = 0;
    std::wstring text;
    // An edit's selection runs from the anchor to the caret, either way round.
    size_t anchor = 0;
    size_t caret = 0;
    // An up-down control's range, position and buddy.
    int32_t lowest = 0;
    int32_t highest = 100;
    int32_t position = 0;
    HWND__* buddy = nullptr;
};

namespace simdesk {
namespace {

struct Dialog {
    HWND__ window;
    DLGPROC proc = nullptr;
    std::vector<std::unique_ptr<HWND__>> items;  // in template order, which is the tab order of the edits
    HWND__* focus = nullptr;
};

Dialog dialog;

bool IsItem(HWND window) {
    for (const auto& item : dialog.items) {
        if (item.get() == window) return true;
    }
    return false;
}

void Notify(HWND__* edit, WORD code) {
    if (dialog.proc != nullptr)
        dialog.proc(&dialog.window, WM_COMMAND, MAKEWPARAM(edit->id, code), reinterpret_cast<LPARAM>(edit));
}

size_t SelectionStart(const HWND__* edit) {
    return edit->anchor < edit->caret ? edit->anchor : edit->caret;
}
size_t SelectionEnd(const HWND__* edit) {
    return edit->anchor < edit->caret ? edit->caret : edit->anchor;
}

void PlaceCaret(HWND__* edit, size_t at) {
    edit->anchor = edit->caret = at;
}

// Setting an edit's text puts its caret at the start, and a single-line edit
// reports the change even when the text stays the same.
void SetEditText(HWND__* edit, const std::wstring& text) {
    edit->text = text;
    PlaceCaret(edit, 0);
    Notify(edit, EN_CHANGE);
}

void ReplaceSelection(HWND__* edit, const std::wstring& with) {
    const size_t start = SelectionStart(edit);
    edit->text.replace(start, SelectionEnd(edit) - start, with);
    PlaceCaret(edit, start + with.size());
    Notify(edit, EN_CHANGE);
}

// The buddy's text as the up-down control reads it: a decimal number within
// the range, optionally after white space and a sign, with nothing after it.
// An empty text reads as 0, as Wine's control reads it.
bool ReadBuddy(const HWND__* spin, int32_t& value) {
    const std::wstring& text = spin->buddy->text;
    size_t at = 0;
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
    int64_t number = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < L'0' || text[at] > L'9' || number > INT32_MAX) return false;
        number = number * 10 + (text[at] - L'0');
    }
    if (negative) number = -number;
    if (number < spin->lowest || number > spin->highest) return false;
    value = static_cast<int32_t>(number);
    return true;
}

// The control writes its position into the buddy only when the buddy shows
// another text.
void WriteBuddy(HWND__* spin) {
    const std::wstring text = std::to_wstring(spin->position);
    if (spin->buddy->text != text) SetEditText(spin->buddy, text);
}

HWND__* SpinOf(const HWND__* edit) {
    for (const auto& item : dialog.items) {
        if (item->kind == HWND__::Kind::UpDown && item->buddy == edit) return item.get();
    }
    return nullptr;
}

// An arrow key steps from the number the buddy shows, or from the position
// when it shows none, and stops at the bounds.
void Step(HWND__* spin, int delta) {
    int32_t from = spin->position;
    if (ReadBuddy(spin, from)) spin->position = from;
    const int64_t to = static_cast<int64_t>(spin->position) + delta;
    if (to < spin->lowest || to > spin->highest) return;
    spin->position = static_cast<int32_t>(to);
    WriteBuddy(spin);
}

HWND__* AddItem(HWND__::Kind kind, int id) {
    dialog.items.push_back(std::make_unique<HWND__>());
    HWND__* item = dialog.items.back().get();
    item->kind = kind;
    item->id = id;
    return item;
}

}  // namespace

HWND MakeDialog(DLGPROC proc) {
    dialog.items.clear();
    dialog.focus = nullptr;
    dialog.proc = proc;
    return &dialog.window;
}

void AddEdit(int id, const wchar_t* text) {
    AddItem(HWND__::Kind::Edit, id)->text = text;
}

void AddUpDown(int id) {
    HWND__* spin = AddItem(HWND__::Kind::UpDown, id);
    for (size_t i = dialog.items.size() - 1; i-- > 0;) {
        if (dialog.items[i]->kind == HWND__::Kind::Edit) {
            spin->buddy = dialog.items[i].get();
            return;
        }
    }
}

void FocusEdit(int id) {
    HWND__* edit = GetDlgItem(&dialog.window, id);
    if (dialog.focus != nullptr) Notify(dialog.focus, EN_KILLFOCUS);
    dialog.focus = edit;
    // The dialog manager selects the whole text of an edit it moves the focus to.
    edit->anchor = 0;
    edit->caret = edit->text.size();
    Notify(edit, EN_SETFOCUS);
}

void TypeKey(const std::string& key) {
    HWND__* edit = dialog.focus;
    if (edit == nullptr) return;
    const size_t start = SelectionStart(edit);
    const size_t end = SelectionEnd(edit);
    if (key == "Tab") {
        // On to the next edit, or past the last one to the buttons.
        HWND__* next = nullptr;
        bool after = false;
        for (const auto& item : dialog.items) {
            if (after && item->kind == HWND__::Kind::Edit) {
                next = item.get();
                break;
            }
            after = after || item.get() == edit;
        }
        Notify(edit, EN_KILLFOCUS);
        dialog.focus = nullptr;
        if (next != nullptr) FocusEdit(next->id);
    } else if (key == "BackSpace" || key == "Delete") {
        if (start == end) {
            if (key == "BackSpace" && start > 0) edit->anchor = start - 1;
            else if (key == "Delete" && end < edit->text.size()) edit->caret = end + 1;
            else return;
        }
        ReplaceSelection(edit, L"");
    } else if (key == "Home") {
        PlaceCaret(edit, 0);
    } else if (key == "End") {
        PlaceCaret(edit, edit->text.size());
    } else if (key == "Left") {
        PlaceCaret(edit, start != end ? start : (start > 0 ? start - 1 : 0));
    } else if (key == "Right") {
        PlaceCaret(edit, start != end ? end : (end < edit->text.size() ? end + 1 : end));
    } else if (key == "Up" || key == "Down") {
        if (HWND__* spin = SpinOf(edit)) Step(spin, key == "Up" ? 1 : -1);
    } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        ReplaceSelection(edit, std::wstring(1, static_cast<wchar_t>(key[0])));
    }
    // Any other character: the edit takes only digits from the keyboard.
}

void Paste(const wchar_t* text) {
    if (dialog.focus != nullptr) ReplaceSelection(dialog.focus, text);
}

std::wstring ControlText(int id) {
    return GetDlgItem(&dialog.window, id)->text;
}

size_t Caret(int id) {
    return GetDlgItem(&dialog.window, id)->caret;
}

}  // namespace simdesk

using simdesk::dialog;

HWND GetDlgItem(HWND window, int id) {
    if (window != &dialog.window) return nullptr;
    for (const auto& item : dialog.items) {
        if (item->id == id) return item.get();
    }
    return nullptr;
}

int GetWindowTextW(HWND window, wchar_t* text, int room) {
    if (room <= 0 || !simdesk::IsItem(window)) return 0;
    const int length = std::min(static_cast<int>(window->text.size()), room - 1);
    window->text.copy(text, static_cast<size_t>(length));
    text[length] = L'\0';
    return length;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!simdesk::IsItem(window)) return FALSE;
    if (window->kind == HWND__::Kind::Edit) simdesk::SetEditText(window, text);
    else window->text = text;
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!simdesk::IsItem(window)) return 0;
    switch (message) {
        case EM_GETSEL: {
            const auto start = static_cast<DWORD>(simdesk::SelectionStart(window));
            const auto end = static_cast<DWORD>(simdesk::SelectionEnd(window));
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = start;
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = end;
            return static_cast<LRESULT>(start | (end << 16));
        }
        case EM_SETSEL: {
            // The caret goes to the end given; -1 means the end of the text.
            const size_t length = window->text.size();
            const auto place = [length](LPARAM at) {
                return at < 0 ? length : std::min(static_cast<size_t>(at), length);
            };
            window->anchor = place(static_cast<LPARAM>(wParam));
            window->caret = place(lParam);
            return 0;
        }
        case UDM_SETRANGE32:
            window->lowest = static_cast<int32_t>(wParam);
            window->highest = static_cast<int32_t>(lParam);
            return 0;
        case UDM_SETPOS32: {
            const int32_t old = window->position;
            const auto wanted = static_cast<int32_t>(lParam);
            window->position = std::max(window->lowest, std::min(window->highest, wanted));
            simdesk::WriteBuddy(window);
            return old;
        }
        case UDM_GETPOS32: {
            int32_t shown = 0;
            if (simdesk::ReadBuddy(window, shown)) window->position = shown;
            return window->position;
        }
        default: return 0;
    }
}
