// The table-driven dialogs run modally from a template made here; a hook plays the user, sending
// the controls the messages a user's keys and clicks give, and the message boxes are answered by
// the headless display's script.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/TimeServer.h"
#include "panels/PanelDialog.h"
#include "panels/SpinCtrl.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/panels/PanelResources.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/VirtualClock.h"

namespace {

const int kChannel = 101, kRate = 102, kSolo = 103, kStart = 9959, kEnd = 9960, kName = 104;

// Channel (1 ... 16), rate in hundredths, a check box, a time span and a name.
std::vector<BYTE> Template() {
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 8, 200, 100, u"Properties");
    t.item(u"EDIT", u"", WS_BORDER | WS_TABSTOP, 10, 10, 40, 12, kChannel);
    t.item(u"EDIT", u"", WS_BORDER | WS_TABSTOP, 10, 26, 40, 12, kRate);
    t.item(u"BUTTON", u"Solo", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 42, 60, 10, kSolo);
    t.item(u"EDIT", u"", WS_BORDER | WS_TABSTOP, 80, 10, 50, 12, kStart);
    t.item(u"EDIT", u"", WS_BORDER | WS_TABSTOP, 80, 26, 50, 12, kEnd);
    t.item(u"EDIT", u"", WS_BORDER | WS_TABSTOP, 80, 42, 100, 12, kName);
    t.item(u"BUTTON", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 80, 50, 14, IDOK);
    t.item(u"BUTTON", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 145, 80, 50, 14, IDCANCEL);
    return t.b;
}

// The user's part, played once the dialog is up.
std::function<void(HWND)> g_user;
const UINT kPlay = WM_APP + 7;

// The user's next part, played when kFinish comes.
std::function<void(HWND)> g_finish;
const UINT kFinish = WM_APP + 8;

INT_PTR CALLBACK Hook(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) PostMessageW(dialog, kPlay, 0, 0);
    if (message == kFinish) {
        auto finish = g_finish;
        if (finish) finish(dialog);
        return TRUE;
    }
    if (message == kPlay) {
        auto user = g_user;
        if (user) user(dialog);
        return TRUE;
    }
    return FALSE;
}

std::string Field(HWND dialog, int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return Utf16ToUtf8(text);
}

void Type(HWND dialog, int id, const char16_t* text) { SetDlgItemTextW(dialog, id, text); }
void Click(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))); }

using paneltest::LibraryText;

struct PanelDialog : ::testing::Test {
    void SetUp() override {
        MessageBoxClearScript();
        MessageBoxClearLog();
        bytes = Template();
        items = {{kChannel, 1, 3, 1, 16}, {kRate, 10, 150, 0, 1000},         {kSolo, 17, 0, 0, 0},
                 {kStart, 3, 0, 0, 0},    {kEnd, 3, 3840, 0, 0},             {kName, 0, reinterpret_cast<INT_PTR>(name), 0, 16}};
    }
    void TearDown() override {
        g_user = nullptr;
        g_finish = nullptr;
        SetPanelDialogNoteInput(nullptr);
        TalvoClockUseVirtual(false);
    }
    int Run(ITimeServer* time = nullptr) {
        return RunPanelDialogIndirect(time, nullptr, bytes.data(), static_cast<DWORD>(bytes.size()), items.data(),
                                      static_cast<int>(items.size()), &Hook);
    }
    std::vector<BYTE> bytes;
    WCHAR name[16] = u"Lead";
    std::vector<PanelDlgItem> items;
};

TEST_F(PanelDialog, FieldsShowTheTableAndAGoodOkWritesItBack) {
    std::vector<std::string> shown;
    g_user = [&](HWND dialog) {
        for (int id : {kChannel, kRate, kName}) shown.push_back(Field(dialog, id));
        shown.push_back(IsDlgButtonChecked(dialog, kSolo) ? "on" : "off");
        Type(dialog, kChannel, u"16");
        Type(dialog, kRate, u"2.5");
        Type(dialog, kName, u"Bass");
        SendMessageW(GetDlgItem(dialog, kSolo), WM_CHAR, u'+', 0);
        Click(dialog, IDOK);
    };
    // Time fields need a project; without one they are left alone.
    items.erase(items.begin() + 3, items.begin() + 5);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "1.50", "Lead", "off"}));
    EXPECT_EQ(items[0].value, 16);
    EXPECT_EQ(items[1].value, 250);
    EXPECT_EQ(items[2].value, 1);
    EXPECT_EQ(std::u16string(name), u"Bass");
    EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(PanelDialog, AnOutOfRangeNumberRefusesOkNamingTheRangeAndCancelKeepsEveryValue) {
    items.erase(items.begin() + 3, items.begin() + 5);
    // The refused entry last in the table, so that every other entry has been read before it.
    std::rotate(items.begin(), items.begin() + 1, items.end());
    std::vector<PanelDlgItem> before = items;
    bool stayedOpen = false;
    std::string selectedField;
    g_user = [&](HWND dialog) {
        Type(dialog, kChannel, u"17");
        Type(dialog, kRate, u"9.99");
        SendMessageW(GetDlgItem(dialog, kSolo), WM_CHAR, u'+', 0);
        Type(dialog, kName, u"Changed");
        Click(dialog, IDOK);
        stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
        if (GetFocus() == GetDlgItem(dialog, kChannel)) selectedField = Field(dialog, kChannel);
        Click(dialog, IDCANCEL);
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(selectedField, "17");  // the refused field has the focus
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    CString expected;
    expected.Format(LibraryText(kDlgIntRange).c_str(), 1, 16);
    ASSERT_FALSE(expected.IsEmpty());
    EXPECT_EQ(boxes[0].text, std::u16string(expected.GetString()) + u"\n" + LibraryText(kDlgCorrectIt));
    EXPECT_NE(boxes[0].text.find(u"1 to 16"), std::u16string::npos);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    // Nothing of the refused OK reached the table.
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].value, before[i].value) << i;
    EXPECT_EQ(std::u16string(name), u"Lead");
}

TEST_F(PanelDialog, CorrectedAfterARefusalTheOkCloses) {
    items.erase(items.begin() + 3, items.begin() + 5);
    g_user = [&](HWND dialog) {
        Type(dialog, kChannel, u"17");
        Click(dialog, IDOK);
        Type(dialog, kChannel, u"16");
        Click(dialog, IDOK);
    };
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(items[0].value, 16);
    EXPECT_EQ(MessageBoxLog().size(), 1u);
}

TEST_F(PanelDialog, KeysAndSpinArrowsStepANumberField) {
    items.erase(items.begin() + 3, items.begin() + 5);
    std::vector<std::string> seen;
    bool arrowsBesideIt = false;
    g_user = [&](HWND dialog) {
        HWND channel = GetDlgItem(dialog, kChannel), rate = GetDlgItem(dialog, kRate);
        SendMessageW(channel, WM_KEYDOWN, VK_ADD, 0);  // keypad plus
        seen.push_back(Field(dialog, kChannel));
        SendMessageW(channel, WM_CHAR, u']', 0);  // the page step, held at the top
        seen.push_back(Field(dialog, kChannel));
        SendMessageW(channel, WM_KEYDOWN, VK_SUBTRACT, 0);
        seen.push_back(Field(dialog, kChannel));
        SendMessageW(rate, WM_CHAR, u']', 0);  // hundredths page by 10.00, held at the top
        seen.push_back(Field(dialog, kRate));
        SendMessageW(rate, WM_CHAR, u'[', 0);
        seen.push_back(Field(dialog, kRate));
        // Typed characters the kind does not take go nowhere.
        SetDlgItemTextW(dialog, kChannel, u"");
        for (WCHAR c : {u'a', u'1', u'.', u'2'}) SendMessageW(channel, WM_CHAR, c, 0);
        seen.push_back(Field(dialog, kChannel));
        // The arrows window beside the field, its buddy the field: its line up steps it.
        RECT field;
        GetWindowRect(channel, &field);
        for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            WCHAR cls[64] = {};
            GetClassNameW(w, cls, 64);
            RECT r;
            GetWindowRect(w, &r);
            if (std::u16string(cls) == kSpinClassName && r.left == field.right && r.top == field.top) arrowsBesideIt = true;
        }
        SendMessageW(channel, WM_VSCROLL, SB_LINEUP, 0);
        seen.push_back(Field(dialog, kChannel));
        SendMessageW(channel, WM_VSCROLL, SB_PAGEDOWN, 0);
        seen.push_back(Field(dialog, kChannel));
        Click(dialog, IDOK);
    };
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"4", "14", "13", "10.00", "0.00", "12", "13", "3"}));
    EXPECT_TRUE(arrowsBesideIt);
    EXPECT_EQ(items[0].value, 3);
}

TEST_F(PanelDialog, AStartAfterItsEndKeepsTheDialogOpenWithTheStartSelected) {
    CTimeServer* time = CreateTimeServer();
    ASSERT_NE(time, nullptr);
    std::vector<std::string> shown;
    bool stayedOpen = false, startFocused = false;
    g_user = [&](HWND dialog) {
        shown = {Field(dialog, kStart), Field(dialog, kEnd)};
        Type(dialog, kStart, u"3:1:0");
        Click(dialog, IDOK);
        stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
        startFocused = GetFocus() == GetDlgItem(dialog, kStart);
        Click(dialog, IDCANCEL);
    };
    EXPECT_EQ(Run(time), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"1:1:000", "2:1:000"}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(startFocused);
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LibraryText(kDlgSpanReversed));
    EXPECT_EQ(items[3].value, 0);  // nothing stored by the refused OK
    EXPECT_EQ(items[4].value, 3840);

    // In order, the span is stored.
    MessageBoxClearLog();
    g_user = [&](HWND dialog) {
        Type(dialog, kStart, u"1:2:0");
        Click(dialog, IDOK);
    };
    EXPECT_EQ(Run(time), 1);
    EXPECT_EQ(items[3].value, 960);
    EXPECT_TRUE(MessageBoxLog().empty());
    time->Release();
}

// The virtual MIDI input as the note field reads it: the last note played, cleared by the read.
int g_played = -1;
HWND g_dialog = nullptr;
BOOL PlayedNote(BYTE* note, BYTE* velocity) {
    if (g_played < 0) return FALSE;
    if (note) *note = static_cast<BYTE>(g_played);
    if (velocity) *velocity = 100;
    g_played = -1;
    // The field is written once this read returns; the user looks after that.
    if (note && g_dialog) PostMessageW(g_dialog, kFinish, 0, 0);
    return TRUE;
}

TEST_F(PanelDialog, ANotePlayedIntoAFocusedNoteFieldWritesItsName) {
    TalvoClockUseVirtual(true);
    TalvoClockSet(5000000);
    SetPanelDialogNoteInput(&PlayedNote);
    items = {{kChannel, 5, 60, 0, 0}, {kRate, 10, 150, 0, 1000}};
    std::string shownAtOpen, written;
    bool discarded = false;
    g_user = [&](HWND dialog) {
        g_dialog = dialog;
        shownAtOpen = Field(dialog, kChannel);
        SetFocus(GetDlgItem(dialog, kRate));
        g_played = 70;  // played before the field has the focus: not for it
        SetFocus(GetDlgItem(dialog, kChannel));
        discarded = g_played == -1;
        g_played = 64;
        TalvoClockAdvance(kNoteEntryPeriodMs);
    };
    g_finish = [&](HWND dialog) {
        written = Field(dialog, kChannel);
        Click(dialog, IDOK);
    };
    EXPECT_EQ(Run(), 1);
    g_dialog = nullptr;
    EXPECT_EQ(shownAtOpen, "C 5");
    EXPECT_TRUE(discarded);
    EXPECT_EQ(written, "E 5");
    EXPECT_EQ(items[0].value, 64);
    EXPECT_EQ(g_played, -1);
}

}  // namespace
