// The control window's three timing fields: each an edit, its up-down control
// and the setting they show.
//
// What a field's text means, at every change the edit reports:
//
// | the edit holds                              | the setting | the text                  |
// |---------------------------------------------|-------------|---------------------------|
// | a number within the range                   | that number | leading zeros dropped     |
// | nothing, or a number below the range ("0"   | unchanged   | left alone: the user is   |
// |   in WaitUp, on its way to "05")            |             |   still typing            |
// | a number above the range, or not a number   | unchanged   | the text before it back   |
//
// Whenever the text must change, the caret goes back where the user had it:
// setting an edit's text puts its caret at the start, and the next digit
// typed would land in front of the number. Once the field loses the focus,
// or Enter toggles the engine, it shows its setting again.
#include <windows.h>

// Only the up-down control's messages: the template names its class, and the
// program never loads or initialises the common-controls library itself.
#include <commctrl.h>

#include <cstdint>
#include <cwchar>

#include "app.h"
#include "engine/engine.h"
#include "res/resource.h"

namespace {

// Room for any number a field takes and more: a text that fills it is
// refused as too long.
constexpr int kTextRoom = 16;

struct TimingField {
    int editId;
    int spinId;
    std::atomic<int32_t>& setting;
    int32_t lowest;
    int32_t highest;
    HWND edit;
    HWND spin;
    // The text the edit held after its last change: what a refused change gives back.
    wchar_t shown[kTextRoom];
};

TimingField timingFields[] = {
    {IDC_WAITDOWN, IDC_WAITDOWN_SPIN, Settings::WaitDown, 0, 9999, nullptr, nullptr, L""},
    {IDC_WAITUP, IDC_WAITUP_SPIN, Settings::WaitUp, 1, 9999, nullptr, nullptr, L""},
    {IDC_LIMIT, IDC_LIMIT_SPIN, Settings::LimitCount, 0, 999, nullptr, nullptr, L""},
};

enum class FieldText { Number, Unfinished, Refused };

// Digits only: the edit takes nothing else from the keyboard, and a paste of
// anything else ("-5", " 7") is refused rather than read some other way.
FieldText ReadFieldText(const TimingField& field, const wchar_t* text, int length, int32_t& value) {
    if (length == 0) return FieldText::Unfinished;
    if (length >= kTextRoom - 1) return FieldText::Refused;
    int64_t number = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return FieldText::Refused;
        number = number * 10 + (text[i] - L'0');
    }
    if (number > field.highest) return FieldText::Refused;
    if (number < field.lowest) return FieldText::Unfinished;
    value = static_cast<int32_t>(number);
    return FieldText::Number;
}

// The number as the up-down control writes it: plain decimal digits.
int WritePlain(int32_t value, wchar_t* text) {
    wchar_t reversed[kTextRoom];
    int length = 0;
    do {
        reversed[length++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
    text[length] = L'\0';
    return length;
}

void CopyText(wchar_t* to, const wchar_t* from) {
    std::wcsncpy(to, from, kTextRoom - 1);
    to[kTextRoom - 1] = L'\0';
}

// Writes text into the field and puts the caret at caret; the edit reports the
// change, and the nested update finds a text it leaves as it is.
void RewriteField(TimingField& field, const wchar_t* text, int caret) {
    CopyText(field.shown, text);
    SetWindowTextW(field.edit, text);
    SendMessageW(field.edit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
}

void UpdateTimingField(TimingField& field) {
    wchar_t text[kTextRoom] = L"";
    const int length = GetWindowTextW(field.edit, text, kTextRoom);
    DWORD selectionStart = 0;
    DWORD caret = 0;
    SendMessageW(field.edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), reinterpret_cast<LPARAM>(&caret));
    int32_t value = 0;
    switch (ReadFieldText(field, text, length, value)) {
        case FieldText::Number: {
            field.setting.store(value);
            wchar_t plain[kTextRoom];
            const int plainLength = WritePlain(value, plain);
            if (plainLength != length) {
                // Only zeros in front went: the caret moves left by those before it.
                const int dropped = length - plainLength;
                RewriteField(field, plain, static_cast<int>(caret) > dropped ? static_cast<int>(caret) - dropped : 0);
            } else {
                CopyText(field.shown, text);
            }
            // The up-down control takes its position from the edit's text, so
            // that its arrows step from the number shown.
            SendMessageW(field.spin, UDM_GETPOS32, 0, 0);
            return;
        }
        case FieldText::Unfinished: CopyText(field.shown, text); return;
        case FieldText::Refused: {
            // What was typed or pasted ends at the caret: the caret goes back
            // by the characters it added, to where the user put it.
            const int shownLength = static_cast<int>(std::wcslen(field.shown));
            const int back = static_cast<int>(caret) - (length - shownLength);
            wchar_t before[kTextRoom];
            CopyText(before, field.shown);
            RewriteField(field, before, back < 0 ? 0 : (back > shownLength ? shownLength : back));
            return;
        }
    }
}

// Shows the setting in a field that holds something else (nothing, or a
// number on its way); the up-down control writes it, and the edit reports it.
void ShowTimingSetting(TimingField& field) {
    const int32_t setting = field.setting.load();
    wchar_t plain[kTextRoom];
    WritePlain(setting, plain);
    if (std::wcscmp(plain, field.shown) != 0) SendMessageW(field.spin, UDM_SETPOS32, 0, setting);
}

// A field counts from the moment its up-down control is known: before set-up
// every edit handle is still null, as is the lParam of a command sent by hand.
TimingField* FieldOfEdit(HWND edit) {
    for (TimingField& field : timingFields) {
        if (field.spin != nullptr && field.edit == edit) return &field;
    }
    return nullptr;
}

}  // namespace

void SetUpTimingFields(HWND window) {
    // All edits first: setting a position makes its edit report a change,
    // which is matched against these handles.
    for (TimingField& field : timingFields) field.edit = GetDlgItem(window, field.editId);
    for (TimingField& field : timingFields) {
        field.spin = GetDlgItem(window, field.spinId);
        SendMessageW(field.spin, UDM_SETRANGE32, static_cast<WPARAM>(field.lowest), field.highest);
        SendMessageW(field.spin, UDM_SETPOS32, 0, field.setting.load());
        // The edit reports the number it now shows only when its text changed;
        // a control that already showed it (an edit with "0" and a setting of
        // -1 from the file) sends nothing, so the text is read here.
        UpdateTimingField(field);
    }
}

bool OnTimingFieldCommand(WPARAM wParam, LPARAM lParam) {
    TimingField* field = FieldOfEdit(reinterpret_cast<HWND>(lParam));
    if (field == nullptr) return false;
    switch (HIWORD(wParam)) {
        case EN_CHANGE: UpdateTimingField(*field); return true;
        case EN_KILLFOCUS: ShowTimingSetting(*field); return true;
        default: return false;
    }
}

void ShowTimingSettings() {
    for (TimingField& field : timingFields) {
        if (field.spin != nullptr) ShowTimingSetting(field);
    }
}
