// The assignment dialog: ports and channels against instruments, OK saving INSTRMAP.INI and
// Cancel putting back every assignment the dialog changed.
#include "midiplugins/instruments/Instrument.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Window.h"
#include "tests/ui/instruments/EditorFixture.h"
#include "ui/instruments/AssignInstrumentsDlg.h"
#include "foundation/ListBoxPairLine.h"

using namespace edtest;

namespace {

using Assign = Scripted<CAssignInstrumentsDlg>;
// Dialog control ids. kPorts is a multiple-selection list with a row per port and channel,
// kInstruments takes a single choice, and kSave is the check box that decides about writing the
// map.
constexpr int kPorts = 9606, kInstruments = 9607, kSave = 9608;

// LB_GETTEXT takes no buffer length, so a row must fit in 128 characters with its terminator.
std::u16string ListText(HWND list, int index) {
    WCHAR text[128] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

// The search start of -1 covers the list from its first row. A missing text gives LB_ERR, which is
// -1, so a result of 0 or more proves that the row exists.
int IndexOf(HWND list, const char16_t* text) {
    return static_cast<int>(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)));
}

// Clicks an item of a list box, with a modifier key held when given.
void ClickItem(HWND list, int index, UINT modifier = 0) {
    // An item scrolled out of view has a rectangle outside the client area, and a click there
    // would miss the list. Scrolling comes before the rectangle is read, because it changes it.
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    RECT r = {};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // LB_GETITEMRECT answers in client coordinates, while the display is clicked in screen
    // coordinates.
    ClientToScreen(list, &p);
    // The key goes down before the click and up after it, so the click sees the modifier and the
    // next plain click does not.
    if (modifier) DisplayKeyDown(modifier);
    DisplayClick(MouseButton::Left, p.x, p.y);
    if (modifier) DisplayKeyUp(modifier);
}

class AssignInstrumentsTest : public EditorTest {};

// Port and channel are zero-based in code and one-based in the list. Row = port * 16 + channel, so
// port 2, channel 9 is row 2 * 16 + 9 = 41, labelled "3: Gamma Out / 10". Three ports of 16
// channels give the 48 rows.
TEST_F(AssignInstrumentsTest, ChoosingAnInstrumentAssignsItAndOkSavesTheMap) {
    Assign dlg(services, 2, 9, nullptr);
    dlg.steps = {
        [&](Assign& d) {
            HWND ports = d.Item(kPorts);
            EXPECT_EQ(SendMessageW(ports, LB_GETCOUNT, 0, 0), 48);
            EXPECT_EQ(ListText(ports, 41), u"3: Gamma Out / 10");
            // LB_GETSELITEMS below writes into a single int, so the count must be 1 before the row
            // number means anything.
            ASSERT_EQ(SendMessageW(ports, LB_GETSELCOUNT, 0, 0), 1);
            int selected = -1;
            SendMessageW(ports, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&selected));
            EXPECT_EQ(selected, 41);
            // No assignment: the default instrument is the common one.
            HWND instruments = d.Item(kInstruments);
            EXPECT_EQ(SendMessageW(instruments, LB_GETCURSEL, 0, 0), IndexOf(instruments, u"<default>"));
            EXPECT_TRUE(IsWindowEnabled(d.Item(9609)));
            ClickItem(instruments, IndexOf(instruments, u"Alpha Synth"));
        },
        [&](Assign& d) {
            // The choice is in force at once, before OK is pressed. That is why Cancel has
            // something to undo.
            EXPECT_EQ(GetAssignedInstrument(2, 9), Instrument(u"Alpha Synth"));
            // The connector joins the two selections through the gap between the lists.
            const CListBoxPairLine* line = d.Connector();
            ASSERT_NE(line, nullptr);
            SendMessageW(d.Item(kPorts), LB_SETTOPINDEX, 36, 0);  // item 41 in view
            // The scroll moved the left end of the line. Invalidating and updating paints the
            // dialog before the pixels are read, rather than at some later WM_PAINT.
            InvalidateRect(d.m_hWnd, nullptr, TRUE);
            UpdateWindow(d.m_hWnd);
            RECT gap = line->GetLineArea();
            int mid = (gap.left + gap.right) / 2;
            LONG yLeft = 0, yRight = 0;
            BOOL seenLeft = FALSE, seenRight = FALSE;
            // Each anchor is the height at which the line meets that list, with a flag telling
            // whether the selected row is in view. The pixel checks need both heights, so a
            // failure here ends the step.
            ASSERT_TRUE(line->GetAnchor(d.Item(kPorts), &yLeft, &seenLeft));
            ASSERT_TRUE(line->GetAnchor(d.Item(kInstruments), &yRight, &seenRight));
            ASSERT_TRUE(seenLeft && seenRight);
            // With equal heights the line would be level, and the midpoint check below could not
            // tell a sloping line from a flat one.
            ASSERT_NE(yLeft, yRight);
            COLORREF ink = GetSysColor(COLOR_BTNTEXT);
            EXPECT_EQ(DisplayGetPixel(d.m_hWnd, gap.left + 2, yLeft), ink);
            EXPECT_EQ(DisplayGetPixel(d.m_hWnd, gap.right - 3, yRight), ink);
            // A straight line passes through the average of both heights at the middle of the gap.
            // The corner checked next lies off the line and shows that the gap is not simply
            // filled with ink.
            EXPECT_EQ(DisplayGetPixel(d.m_hWnd, mid, (yLeft + yRight) / 2), ink);
            EXPECT_NE(DisplayGetPixel(d.m_hWnd, gap.left + 2, gap.bottom - 1), ink);
            EXPECT_EQ(SendMessageW(d.Item(kSave), BM_GETCHECK, 0, 0), BST_CHECKED);
            SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(host.changed, 1);
    std::string map = ReadFile(dir.file("INSTRMAP.INI"));
    // The key is port * 256 + channel: 2 * 256 + 9 = 521. The line breaks on both sides make the
    // search match a whole line, not part of a longer key or name.
    EXPECT_NE(map.find("\r\n521=Alpha Synth\r\n"), std::string::npos) << map;
}

// Row 0 starts without an assignment and row 18 (1 * 16 + 2) with Beta Module, so Cancel must
// restore both a missing assignment and an existing one.
TEST_F(AssignInstrumentsTest, MixedSelectionsShowNoInstrumentAndCancelPutsEveryAssignmentBack) {
    AssignInstrument(1, 2, Instrument(u"Beta Module"));
    Assign dlg(services, 0, 0, nullptr);
    dlg.steps = {
        [&](Assign& d) {
            ClickItem(d.Item(kPorts), 18, VK_CONTROL);  // port 2 channel 3 (Beta) beside port 1 channel 1
        },
        [&](Assign& d) {
            // The two selected rows disagree, so no instrument is marked. Choosing one now applies
            // to both rows, as the next step checks.
            EXPECT_EQ(SendMessageW(d.Item(kInstruments), LB_GETCURSEL, 0, 0), LB_ERR);
            HWND instruments = d.Item(kInstruments);
            ClickItem(instruments, IndexOf(instruments, u"Alpha Synth"));
        },
        [&](Assign& d) {
            EXPECT_EQ(GetAssignedInstrument(0, 0), Instrument(u"Alpha Synth"));
            EXPECT_EQ(GetAssignedInstrument(1, 2), Instrument(u"Alpha Synth"));
            HWND instruments = d.Item(kInstruments);
            EXPECT_EQ(SendMessageW(instruments, LB_GETCURSEL, 0, 0), IndexOf(instruments, u"Alpha Synth"));
            // BM_SETCHECK changes the box without sending BN_CLICKED, so the dialog can learn of
            // it only by reading the box when it closes.
            SendMessageW(d.Item(kSave), BM_SETCHECK, BST_UNCHECKED, 0);
            SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // A channel without an assignment reports the default instrument, so this equality means that
    // the entry is gone again.
    EXPECT_EQ(GetAssignedInstrument(0, 0), GetDefaultInstrument());
    EXPECT_EQ(GetAssignedInstrument(1, 2), Instrument(u"Beta Module"));
    EXPECT_TRUE(ReadFile(dir.file("INSTRMAP.INI")).empty());
    EXPECT_TRUE(services.saveAssignments);  // the check box is read on OK only
}

// The editor opens over the dialog; what it defined is listed when it closes, and the dialog's
// Cancel then reads "Close", as the definitions stay.
TEST_F(AssignInstrumentsTest, DefineOpensTheEditorAndTheListShowsWhatItMade) {
    Assign dlg(services, 0, 0, nullptr);
    dlg.steps = {
        [&](Assign& d) {
            HWND define = d.Item(9609);
            // Posted, not sent: the step returns first and the message loop opens the editor
            // afterwards. A sent message would hold this step until the editor had closed.
            PostMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(9609, BN_CLICKED), reinterpret_cast<LPARAM>(define));
        },
        [&](Assign& d) {
            ASSERT_NE(d.nested, nullptr);
            WCHAR caption[64] = {};
            GetWindowTextW(d.nested, caption, 64);
            EXPECT_EQ(std::u16string(caption), u"Define Instruments and Names");
            HWND left = GetDlgItem(d.nested, 9602);
            Select(left, Find(left, {u"Instruments"}));
            // Shift+Insert on the Instruments root adds a new entry, and the next step types its
            // name and confirms it with Return.
            KeyWith(VK_SHIFT, VK_INSERT);
        },
        [&](Assign&) {
            Type(u"Test Synth");
            Key(VK_RETURN);
        },
        [&](Assign& d) {
            ASSERT_NE(d.nested, nullptr);
            SendMessageW(d.nested, WM_COMMAND, IDOK, 0);
        },
        [&](Assign& d) {
            EXPECT_EQ(d.nested, nullptr);
            HWND instruments = d.Item(kInstruments);
            EXPECT_GE(IndexOf(instruments, u"Test Synth"), 0);
            // Defining an instrument does not assign it: the selected channel still has the
            // default.
            EXPECT_EQ(SendMessageW(instruments, LB_GETCURSEL, 0, 0), IndexOf(instruments, u"<default>"));
            WCHAR cancel[32] = {};
            GetWindowTextW(d.Item(IDCANCEL), cancel, 32);
            EXPECT_EQ(std::u16string(cancel), u"Close");
            EXPECT_EQ(GetFocus(), d.Item(kPorts));
            SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Steps that never ran would leave their checks unmade, so the count has to reach the end of
    // the script.
    EXPECT_EQ(dlg.step, dlg.steps.size());
    EXPECT_NE(Instrument(u"Test Synth"), nullptr);
    EXPECT_NE(ReadFile(MasterPath()).find("[Test Synth]"), std::string::npos);
    EXPECT_EQ(host.changed, 1);  // the editor's OK
}

// The replacement host is declared before the dialog and so outlives it, as services holds just a
// pointer to it. With no ports the list is empty and Define is disabled, yet OK still closes the
// dialog and notifies the host once.
TEST_F(AssignInstrumentsTest, WithoutOutputsThereIsNothingToChooseOrDefine) {
    host.outputs.clear();
    host.outputs.shrink_to_fit();
    struct NoOutputs : RecordingHost {
        int GetOutputCount() override { return 0; }
    } none;
    services.host = &none;
    Assign dlg(services, 0, 0, nullptr);
    dlg.steps = {[&](Assign& d) {
        EXPECT_EQ(SendMessageW(d.Item(kPorts), LB_GETCOUNT, 0, 0), 0);
        EXPECT_FALSE(IsWindowEnabled(d.Item(9609)));
        SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
    }};
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(none.changed, 1);
}

}  // namespace
