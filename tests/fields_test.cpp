// The control window's timing fields on the simulated desktop's edits and
// up-down controls: what a user types lands where the caret was, the setting
// takes the number the field shows, and never leaves its range.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "engine/engine.h"
#include "res/resource.h"
#include "simdesk.h"

namespace {

struct Field {
    const char* name;
    int editId;
    std::atomic<int32_t>& setting;
    int32_t lowest;
    int32_t highest;
};

const Field kFields[] = {
    {"WaitDown", IDC_WAITDOWN, Settings::WaitDown, 0, 9999},
    {"WaitUp", IDC_WAITUP, Settings::WaitUp, 1, 9999},
    {"LimitCount", IDC_LIMIT, Settings::LimitCount, 0, 999},
};

// What the control window's procedure does with the fields' notifications.
INT_PTR CALLBACK FieldsProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) OnTimingFieldCommand(wParam, lParam);
    return FALSE;
}

// The template's fields, each edit with the text it starts with, set up with
// these settings.
void OpenFields(int32_t waitDown, int32_t waitUp, int32_t limitCount, const wchar_t* editText = L"") {
    Settings::WaitDown.store(waitDown);
    Settings::WaitUp.store(waitUp);
    Settings::LimitCount.store(limitCount);
    const HWND window = simdesk::MakeDialog(FieldsProc);
    const int spinIds[] = {IDC_WAITDOWN_SPIN, IDC_WAITUP_SPIN, IDC_LIMIT_SPIN};
    for (int i = 0; i < 3; ++i) {
        simdesk::AddEdit(kFields[i].editId, editText);
        simdesk::AddUpDown(spinIds[i]);
    }
    SetUpTimingFields(window);
}

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct TypingRow {
    std::string what;
    std::string field;
    int32_t start;
    std::vector<std::string> keys;
    std::string shows;
    int32_t setting;
};

std::vector<TypingRow> ReadTypingTable() {
    std::ifstream file(VT_FIELD_TYPING_TABLE);
    std::vector<TypingRow> rows;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::istringstream cellStream(line);
        for (std::string cell; std::getline(cellStream, cell, '|');) cells.push_back(Trim(cell));
        if (cells.size() != 6) {
            ADD_FAILURE() << "a row of the typing table without its six cells: " << line;
            continue;
        }
        TypingRow row{cells[0], cells[1], std::stoi(cells[2]), {}, cells[4], std::stoi(cells[5])};
        std::istringstream keyStream(cells[3]);
        for (std::string key; keyStream >> key;) row.keys.push_back(key);
        rows.push_back(row);
    }
    return rows;
}

TEST(TimingFields, TypedKeysLandWhereTheCaretWasAndTheSettingTakesTheNumberShown) {
    const std::vector<TypingRow> rows = ReadTypingTable();
    ASSERT_FALSE(rows.empty()) << "no rows in " << VT_FIELD_TYPING_TABLE;
    for (const TypingRow& row : rows) {
        SCOPED_TRACE(row.what);
        const Field* field = nullptr;
        for (const Field& candidate : kFields) {
            if (row.field == candidate.name) field = &candidate;
        }
        ASSERT_NE(field, nullptr) << "no field " << row.field;
        OpenFields(field == &kFields[0] ? row.start : 10, field == &kFields[1] ? row.start : 40,
                   field == &kFields[2] ? row.start : 0);
        simdesk::FocusEdit(field->editId);
        std::string typed;
        for (const std::string& key : row.keys) {
            // Enter gives the toggle command, which shows every setting first.
            if (key == "Return") ShowTimingSettings();
            else simdesk::TypeKey(key);
            typed += key + " ";
            for (const Field& each : kFields) {
                EXPECT_GE(each.setting.load(), each.lowest) << each.name << " after " << typed;
                EXPECT_LE(each.setting.load(), each.highest) << each.name << " after " << typed;
            }
        }
        EXPECT_EQ(Narrow(simdesk::ControlText(field->editId)), row.shows);
        EXPECT_EQ(field->setting.load(), row.setting);
    }
}

TEST(TimingFields, SetUpShowsEverySettingWithinItsRange) {
    struct Case {
        const char* what;
        int32_t waitDown, waitUp, limitCount;
        const wchar_t* editText;
        const char* shown[3];
    };
    const Case cases[] = {
        {"out of range", 20000, 0, 1000, L"", {"9999", "1", "999"}},
        {"below the range", -5, -1, -1, L"", {"0", "1", "0"}},
        // An edit that already shows the number reports no change: the
        // setting is still the number shown.
        {"edits already showing 0", -5, 0, -1, L"0", {"0", "1", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenFields(c.waitDown, c.waitUp, c.limitCount, c.editText);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Narrow(simdesk::ControlText(kFields[i].editId)), c.shown[i]) << kFields[i].name;
            EXPECT_EQ(kFields[i].setting.load(), std::stoi(c.shown[i])) << kFields[i].name;
        }
    }
}

TEST(TimingFields, APasteThatIsNoNumberWithinTheRangeGivesTheTextBeforeItBack) {
    struct Case {
        const wchar_t* pasted;
        const wchar_t* shown;
        int32_t waitDown;
    };
    const Case cases[] = {
        {L"abc", L"10", 10},
        {L"-5", L"10", 10},
        {L" 7 ", L"10", 10},
        {L"3 4", L"10", 10},
        {L"12345", L"10", 10},
        // Longer than any number the field reads: not cut off into another number.
        {L"00000000000000000000000000000007", L"10", 10},
        {L"0025", L"25", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.pasted));
        OpenFields(10, 40, 0);
        simdesk::FocusEdit(IDC_WAITDOWN);
        simdesk::Paste(c.pasted);
        EXPECT_EQ(simdesk::ControlText(IDC_WAITDOWN), c.shown);
        EXPECT_EQ(Settings::WaitDown.load(), c.waitDown);
    }
}

// The caret after a change the field makes to what was typed: a leading zero
// dropped, a digit refused.
TEST(TimingFields, ACorrectedTextKeepsTheCaretWhereTheUserHadIt) {
    OpenFields(10, 40, 0);
    simdesk::FocusEdit(IDC_WAITDOWN);
    for (const char* key : {"Home", "0"}) simdesk::TypeKey(key);  // "010": the zero goes, the caret before the 1
    EXPECT_EQ(simdesk::ControlText(IDC_WAITDOWN), L"10");
    EXPECT_EQ(simdesk::Caret(IDC_WAITDOWN), 0u);
    for (const char* key : {"End", "9", "9", "9"}) simdesk::TypeKey(key);  // "10999" refused
    EXPECT_EQ(simdesk::ControlText(IDC_WAITDOWN), L"1099");
    EXPECT_EQ(simdesk::Caret(IDC_WAITDOWN), 4u);
    EXPECT_EQ(Settings::WaitDown.load(), 1099);
}

}  // namespace
