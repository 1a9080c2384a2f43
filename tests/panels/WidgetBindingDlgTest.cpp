// The track and port chooser run modally from the resource library's template; a hook plays the
// user once the dialog is up, and the error boxes are answered by the headless display's script.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "panels/Dependent.h"
#include "panels/Panel.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"
#include "panels/WidgetBindingDlg.h"
#include "panels/WidgetCtl.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/panels/PanelResources.h"
#include "tests/support/MessageBoxScript.h"

namespace {

// Drives the modal chooser from inside its own message loop. ChooseWidgetBinding does not return
// until the dialog closes, so each test first stores its user actions in g_user. Hook posts kPlay
// when the dialog initialises and runs those actions when the message arrives. The actions must
// end the dialog by OK, Cancel or a double-click, or the call would never come back. What they see
// is kept in locals of the test and checked after the call.
const UINT kPlay = WM_APP + 9;
std::function<void(HWND)> g_user;

INT_PTR CALLBACK Hook(HWND dialog, UINT message, WPARAM, LPARAM) {
    // Posted, not sent: the actions have to wait until initialisation is over and the dialog's
    // loop takes messages. The FALSE returned below leaves WM_INITDIALOG to the dialog itself.
    if (message == WM_INITDIALOG) PostMessageW(dialog, kPlay, 0, 0);
    if (message == kPlay) {
        // The copy keeps the function alive while it runs, even if g_user is replaced meanwhile.
        auto user = g_user;
        if (user) user(dialog);
        return TRUE;
    }
    return FALSE;
}

using paneltest::LibraryText;

std::string Text(HWND window) {
    WCHAR text[256] = {};
    GetWindowTextW(window, text, 256);
    return Utf16ToUtf8(text);
}

// Typed into the combo box's field, as its edit tells the dialog.
void TypeInto(HWND dialog, int id, const char16_t* text) {
    HWND combo = GetDlgItem(dialog, id);
    SetWindowTextW(combo, text);
    // Sent, so the dialog has dealt with the new text before this returns and a following Press
    // finds it in place.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(combo));
}
void Press(HWND dialog, int id) {
    // Also synchronous: when Press returns, the dialog has handled the button and any error box
    // has been logged, so a test can look at the result on its next line.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The project has three tracks and two output devices. Track indexes given to the panel count from
// 0, while the texts a user sees and types count from 1.
struct Chooser : ::testing::Test {
    CPanel panel;
    CWCluster* root = nullptr;
    CWidget* widget = nullptr;
    const std::vector<std::u16string> names{u"Lead", u"Bass", u"Drums"};
    std::vector<std::u16string> devices{u"Virtual MIDI Out 1", u"Virtual MIDI Out 2"};
    void SetUp() override {
        // Script and log are shared between tests, and several tests check that the log is empty
        // or holds exactly one box.
        MessageBoxClearScript();
        MessageBoxClearLog();
        SetWidgetBindingDialogHook(&Hook);
        panel.SetTrackSource([this](int index) { return index >= 0 && index < int(names.size()) ? TRUE : FALSE; });
        panel.SetTrackNameSource([this](int index, std::u16string* name) {
            if (index < 0 || index >= int(names.size())) return FALSE;
            *name = names[size_t(index)];
            return TRUE;
        });
        root = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
        panel.SetRootCluster(root);
        widget = CreateWidget(kWidgetSlider, &panel, root);
        widget->SetPosition(0, 0, 20, 100);
        widget->MainAction().Setup(CAction::kController, u"1", u"7", nullptr, 0, 0);
    }
    void TearDown() override {
        SetWidgetBindingDialogHook(nullptr);
        g_user = nullptr;
        // The slider was created under root and is not deleted separately. The panel is a member
        // of the fixture, so it outlives the widgets that refer to it.
        delete root;
    }
};

// Blanks may stand around the sign and the digits but not between digits, and a text without
// digits counts as 0, so empty input succeeds. Too large a number stops at 0x7FFFFFFF. After a
// failure the output is not checked.
TEST(ParseIntStrict, TakesBlanksAndOneSignAroundDigitsOnly) {
    struct Case {
        const char16_t* text;
        BOOL ok;
        int value;
    } cases[] = {
        {u"  3 ", TRUE, 3},  {u"\t-\r\n12\n", TRUE, -12}, {u"+ 7", TRUE, 7},   {u"", TRUE, 0},
        {u" - ", TRUE, 0},   {u"3a", FALSE, 0},            {u"3 4", FALSE, 0}, {u"--1", FALSE, 0},
        {u"0x10", FALSE, 0}, {u"99999999999", TRUE, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        int value = -99;
        EXPECT_EQ(ParseIntStrict(c.text, &value), c.ok) << Utf16ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.text);
        }
    }
}

// The track list shows the project's tracks and the bound one; what is typed becomes the track
// text of a widget bound to a number, or the value of the variable it names.
TEST_F(Chooser, ATypedTrackBecomesTheTrackTextOrTheVariablesValue) {
    std::vector<std::string> rows;
    std::string label, field;
    bool portShown = true;
    widget->SetTrackText(u"2");
    // Capturing by reference works because the function only runs during the ChooseWidgetBinding
    // call, while these locals still exist.
    g_user = [&](HWND dialog) {
        HWND combo = GetDlgItem(dialog, kBindingTrackCombo);
        for (LRESULT i = 0, n = SendMessageW(combo, CB_GETCOUNT, 0, 0); i < n; ++i) {
            WCHAR row[64] = {};
            SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(row));
            rows.push_back(Utf16ToUtf8(row));
        }
        field = Text(combo);
        label = Text(GetDlgItem(dialog, kBindingLabel));
        portShown = IsWindowVisible(GetDlgItem(dialog, kBindingPortCombo));
        TypeInto(dialog, kBindingTrackCombo, u"4");
        Press(dialog, IDOK);
    };
    EXPECT_TRUE(ChooseWidgetBinding(nullptr, widget, devices));
    EXPECT_EQ(rows, (std::vector<std::string>{"1: Lead", "2: Bass", "3: Drums"}));
    EXPECT_EQ(field, "2: Bass");
    EXPECT_EQ(label, Utf16ToUtf8(LibraryText(kBindingTrackLabel).c_str()));
    EXPECT_FALSE(portShown);
    // Track 4 is accepted although the project has only three: the typed number is held to the
    // range of track numbers, not to the list.
    EXPECT_EQ(widget->GetTrackText(), u"4");
    EXPECT_EQ(widget->GetTrackIndex(), 3);

    widget->SetTrackText(u"trk");
    CVariable* trk = panel.FindVariable(u"trk");
    ASSERT_NE(trk, nullptr);
    g_user = [&](HWND dialog) {
        TypeInto(dialog, kBindingTrackCombo, u" 5 ");
        Press(dialog, IDOK);
    };
    EXPECT_TRUE(ChooseWidgetBinding(nullptr, widget, devices));
    // The variable gets the number as typed, without its blanks and counted from 1, not the index
    // 4. The widget's text still names the variable.
    EXPECT_EQ(trk->GetValue(), 5);
    EXPECT_EQ(widget->GetTrackText(), u"trk");
    EXPECT_TRUE(MessageBoxLog().empty());
}

// A row picked from the list, or double-clicked, is the choice; Cancel changes nothing.
TEST_F(Chooser, APickedRowConfirmsAndCancelKeepsTheBinding) {
    widget->SetTrackText(u"1");
    g_user = [&](HWND dialog) {
        HWND combo = GetDlgItem(dialog, kBindingTrackCombo);
        // Setting the selection by message does not notify the parent, so the two notifications a
        // real user causes are sent by hand. Row 2 counts from 0 and is track 3. The double-click
        // closes the dialog without OK being pressed.
        SendMessageW(combo, CB_SETCURSEL, 2, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kBindingTrackCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kBindingTrackCombo, CBN_DBLCLK), reinterpret_cast<LPARAM>(combo));
    };
    EXPECT_TRUE(ChooseWidgetBinding(nullptr, widget, devices));
    EXPECT_EQ(widget->GetTrackText(), u"3");

    g_user = [&](HWND dialog) {
        TypeInto(dialog, kBindingTrackCombo, u"2");
        Press(dialog, IDCANCEL);
    };
    EXPECT_FALSE(ChooseWidgetBinding(nullptr, widget, devices));
    EXPECT_EQ(widget->GetTrackText(), u"3");
}

// Track numbers outside 1 ... 256 or not numbers keep the dialog open with the track error.
TEST_F(Chooser, ABadTrackShowsTheTrackErrorAndStaysOpen) {
    for (const char16_t* typed : {u"0", u"257", u"3a"}) {
        // Cleared for each typed text, so that the single box expected below belongs to this
        // round.
        MessageBoxClearLog();
        widget->SetTrackText(u"2");
        bool stayedOpen = false, focused = false;
        g_user = [&](HWND dialog) {
            TypeInto(dialog, kBindingTrackCombo, typed);
            Press(dialog, IDOK);
            stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
            HWND focus = GetFocus(), combo = GetDlgItem(dialog, kBindingTrackCombo);
            // The focus may sit on the combo box itself or on the edit field inside it.
            focused = focus == combo || (focus && GetParent(focus) == combo);
            // The dialog is still open after the refusal, so it has to be cancelled for the modal
            // call to return.
            Press(dialog, IDCANCEL);
        };
        EXPECT_FALSE(ChooseWidgetBinding(nullptr, widget, devices)) << Utf16ToUtf8(typed);
        EXPECT_TRUE(stayedOpen) << Utf16ToUtf8(typed);
        EXPECT_TRUE(focused) << Utf16ToUtf8(typed);
        const auto boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u) << Utf16ToUtf8(typed);
        EXPECT_EQ(boxes[0].text, LibraryText(kBindingTrackRange));
        EXPECT_EQ(boxes[0].caption, LibraryText(kBindingErrorCaption));
        EXPECT_EQ(widget->GetTrackText(), u"2");
    }
}

// With two devices the ports are 0 and 1: others are refused naming that range.
TEST_F(Chooser, PortModeTakesTheDevicesPortsAndRefusesOthersNamingTheRange) {
    CString message;
    message.Format(LibraryText(kBindingPortRange).c_str(), 0, 1);
    // An empty message would mean the text was not found in the library, and the comparison below
    // would prove nothing.
    ASSERT_FALSE(message.IsEmpty());
    struct Case {
        const char16_t* typed;
        bool accepted;
    } cases[] = {{u"0", true}, {u"1", true}, {u"2", false}, {u"-1", false}};
    for (const Case& c : cases) {
        MessageBoxClearLog();
        // Giving the widget a port text switches it to output mode 1, which makes the dialog show
        // the port list instead of the track list. It also resets the binding for each case.
        widget->SetPortText(u"1");
        ASSERT_EQ(widget->GetOutputMode(), 1u);
        bool trackShown = true;
        std::string field;
        g_user = [&](HWND dialog) {
            trackShown = IsWindowVisible(GetDlgItem(dialog, kBindingTrackCombo));
            field = Text(GetDlgItem(dialog, kBindingPortCombo));
            TypeInto(dialog, kBindingPortCombo, c.typed);
            Press(dialog, IDOK);
            // A logged box means the port was refused and the dialog is still open. After an
            // accepted port it is already closing and needs no Cancel.
            if (!MessageBoxLog().empty()) Press(dialog, IDCANCEL);
        };
        EXPECT_EQ(ChooseWidgetBinding(nullptr, widget, devices), c.accepted ? TRUE : FALSE) << Utf16ToUtf8(c.typed);
        EXPECT_FALSE(trackShown);
        // Port 1 is the second device: ports count from 0, the numbers shown in the list from 1.
        EXPECT_EQ(field, "2: Virtual MIDI Out 2");
        const auto boxes = MessageBoxLog();
        if (c.accepted) {
            EXPECT_TRUE(boxes.empty()) << Utf16ToUtf8(c.typed);
            EXPECT_EQ(widget->GetPortText(), c.typed);
        } else {
            ASSERT_EQ(boxes.size(), 1u) << Utf16ToUtf8(c.typed);
            EXPECT_EQ(boxes[0].text, std::u16string(message.GetString()));
            EXPECT_EQ(widget->GetPortText(), u"1");
        }
    }
}

// An expression binding is not a place a choice can go: the dialog confirms and nothing changes.
TEST_F(Chooser, AnExpressionBindingIsLeftAsItIs) {
    widget->SetTrackText(u"trk + 1");
    // Starts as the opposite of what is expected, so the check below also fails if the actions
    // never ran.
    bool enabled = true;
    g_user = [&](HWND dialog) {
        enabled = IsWindowEnabled(GetDlgItem(dialog, kBindingTrackCombo));
        // The text is forced into the disabled field to show that even then OK does not overwrite
        // the expression.
        TypeInto(dialog, kBindingTrackCombo, u"4");
        Press(dialog, IDOK);
    };
    EXPECT_TRUE(ChooseWidgetBinding(nullptr, widget, devices));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(widget->GetTrackText(), u"trk + 1");
}

}  // namespace
