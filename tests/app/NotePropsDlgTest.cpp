// The note properties dialog on a track with a six-string tablature in standard tuning (E4 B3 G3
// D3 A2 E2, 21 frets), worked in the headless display as a user types: a fret gives the pitch the
// string's open note plus the fret, a pitch its fret on the string, a string that cannot play the
// pitch is refused with a message and put back; Enter in a field takes its change first; Cancel
// hands back the note as it was; without a tablature in use string and fret stay disabled.
#include "app/views/pianoroll/NotePropsDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "foundation/ResString.h"
#include "model/TabLayout.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/foundation/props/FakeTimeHost.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

class StepsDialog : public CNotePropsDlg, public uitest::IdleSteps<StepsDialog> {
public:
    using CNotePropsDlg::CNotePropsDlg;
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StepsDialog, CNotePropsDlg)
    ON_MESSAGE(WM_KICKIDLE, &StepsDialog::OnKickIdle)
END_MESSAGE_MAP()

std::string Text(CWnd& d, UINT id) { return uitest::ItemText(d.m_hWnd, id); }
bool Enabled(CWnd& d, UINT id) { return ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, static_cast<int>(id))) != FALSE; }

// The name the dialog shows for a note number.
std::string PitchName(LONG note) {
    CPropPitch pitch(note, 0);
    CString text;
    pitch.Format(text);
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) out += static_cast<char>(text[i]);
    return out;
}

// The field takes the focus, its text selected, and the text is typed over it.
void TypeInto(CWnd& d, UINT id, const std::string& text) {
    HWND field = ::GetDlgItem(d.m_hWnd, static_cast<int>(id));
    ::SetFocus(field);
    ::SendMessageW(field, EM_SETSEL, 0, -1);
    for (char c : text) DisplayChar(static_cast<WCHAR>(c));
}
void FocusTo(CWnd& d, UINT id) { ::SetFocus(::GetDlgItem(d.m_hWnd, static_cast<int>(id))); }
void Press(UINT vk) {
    DisplayKeyDown(vk);
    DisplayKeyUp(vk);
}

class NotePropsDlgTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        tab = CTabLayout::Create();
        ASSERT_NE(tab, nullptr);
        tab->SetEnabled(TRUE);
    }
    void TearDown() override {
        delete tab;
        FrameworkTest::TearDown();
    }
    // A quarter note at tick 960, velocity 90, on channel 3 (nibble 2).
    static CEvent Note(int key, int string, int spelling = 0) {
        CEvent e(EventKind::NOTE | 2, key, 90);
        e.SetTicks(960);
        e.SetDuration(960);
        e.SetTabString(string);
        e.SetHighBits(spelling);
        return e;
    }
    uitest::ResourceLibrary resources;
    CWinApp app{u"NotePropsApp"};
    proptest::FakeTimeSource time;
    CTabLayout* tab = nullptr;
};

TEST_F(NotePropsDlgTest, TheNotesStringAndFretShowAtOpening) {
    struct Case {
        int key, string;
        bool tabInUse;
        std::string fret;
        bool fretEnabled, stringEnabled;
    };
    const Case cases[] = {
        {60, 2, true, "1", true, true},     // C4 is B3 plus one
        {60, 5, true, "15", true, true},    // A2 plus fifteen
        {57, 2, true, "-1", false, true},   // A3 lies below B3: no fret, another string is wanted
        {86, 1, true, "-1", false, true},   // past the 21st fret of E4
        {60, 0, true, "0", false, true},    // no string yet
        {60, 2, false, "0", false, false},  // the tablature not in use
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " on string " + std::to_string(c.string));
        tab->SetEnabled(c.tabInUse ? TRUE : FALSE);
        StepsDialog dlg(&time, Note(c.key, c.string), 0, tab, nullptr);
        std::string fret, string;
        bool fretOn = true, stringOn = true;
        dlg.steps = {[&](StepsDialog& d) {
            fret = Text(d, CNotePropsDlg::kFretEdit);
            string = Text(d, CNotePropsDlg::kStringEdit);
            fretOn = Enabled(d, CNotePropsDlg::kFretEdit);
            stringOn = Enabled(d, CNotePropsDlg::kStringEdit);
            d.EndDialog(IDCANCEL);
        }};
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(fret, c.fret);
        EXPECT_EQ(string, c.tabInUse ? std::to_string(c.string) : "0");
        EXPECT_EQ(fretOn, c.fretEnabled);
        EXPECT_EQ(stringOn, c.stringEnabled);
        EXPECT_EQ(dlg.IsTablatureInUse() != FALSE, c.tabInUse);
        // A string that cannot play the note is not handed back.
        EXPECT_EQ(dlg.GetString(), c.fretEnabled ? c.string : 0);
    }
}

// Each typed change, left with the focus going to the velocity field, and then OK: what the
// fields show after the change and what the dialog hands back.
TEST_F(NotePropsDlgTest, PitchStringAndFretFollowEachOther) {
    struct Case {
        const char* what;
        int key, string;
        UINT field;
        std::string typed;
        std::string fret, stringShown;
        bool fretEnabled;
        LONG pitch, stringBack;
        bool refused;  // the string's message shown
    };
    const Case cases[] = {
        {"a fret gives the pitch", 60, 2, CNotePropsDlg::kFretEdit, "5", "5", "2", true, 64, 2, false},
        {"fret 0 is the open string", 60, 3, CNotePropsDlg::kFretEdit, "0", "0", "3", true, 55, 3, false},
        {"a string gives its fret", 60, 2, CNotePropsDlg::kStringEdit, "3", "5", "3", true, 60, 3, false},
        {"a string that cannot play it", 60, 2, CNotePropsDlg::kStringEdit, "1", "1", "2", true, 60, 2, true},
        {"a pitch gives its fret", 60, 2, CNotePropsDlg::kPitchEdit, PitchName(67), "8", "2", true, 67, 2, false},
        // The string cannot play it: the note is handed back without a string.
        {"a pitch below the string", 60, 2, CNotePropsDlg::kPitchEdit, PitchName(50), "1", "2", false, 50, 0, false},
        {"a string chosen for a note without", 60, 0, CNotePropsDlg::kStringEdit, "6", "20", "6", true, 60, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxClearLog();
        StepsDialog dlg(&time, Note(c.key, c.string, 1), 0, tab, nullptr);
        std::string fret, string;
        bool fretOn = false;
        dlg.steps = {
            [&](StepsDialog& d) { TypeInto(d, c.field, c.typed); },
            [&](StepsDialog& d) { FocusTo(d, CNotePropsDlg::kVelocityEdit); },
            [&](StepsDialog& d) {
                fret = Text(d, CNotePropsDlg::kFretEdit);
                string = Text(d, CNotePropsDlg::kStringEdit);
                fretOn = Enabled(d, CNotePropsDlg::kFretEdit);
                FocusTo(d, CNotePropsDlg::kVelocityEdit);
                Press(VK_RETURN);
            },
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(fret, c.fret);
        EXPECT_EQ(string, c.stringShown);
        EXPECT_EQ(fretOn, c.fretEnabled);
        // A fretted pitch loses the spelling it had; one typed keeps what its name says.
        EXPECT_EQ(dlg.GetPitch() & 0x7F, c.pitch);
        if (c.field == CNotePropsDlg::kFretEdit) {
            EXPECT_EQ(dlg.GetPitch() >> 8, 0);
        }
        EXPECT_EQ(dlg.GetString(), c.stringBack);
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes[0].text, std::u16string(LoadResString(CNotePropsDlg::kStringCannotPlay)));
        }
        // The rest of the note comes back as it went in.
        EXPECT_EQ(dlg.GetTime(), 960);
        EXPECT_EQ(dlg.GetDuration(), 960);
        EXPECT_EQ(dlg.GetVelocity(), 90);
        EXPECT_EQ(dlg.GetChannel(), 3);
    }
}

// Enter pressed in the fret field closes the dialog with the pitch of that fret; Cancel after
// changes hands back the note as it was.
TEST_F(NotePropsDlgTest, EnterTakesTheFieldsChangeAndCancelNone) {
    {
        StepsDialog dlg(&time, Note(60, 2), 0, tab, nullptr);
        dlg.steps = {
            [&](StepsDialog& d) { TypeInto(d, CNotePropsDlg::kFretEdit, "12"); },
            [&](StepsDialog&) { Press(VK_RETURN); },
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetFret(), 12);
        EXPECT_EQ(dlg.GetPitch(), 71);  // B3 plus twelve
        EXPECT_EQ(dlg.GetString(), 2);
    }
    {
        StepsDialog dlg(&time, Note(60, 2), 0, tab, nullptr);
        dlg.steps = {
            [&](StepsDialog& d) { TypeInto(d, CNotePropsDlg::kStringEdit, "3"); },
            [&](StepsDialog& d) { TypeInto(d, CNotePropsDlg::kFretEdit, "7"); },
            [&](StepsDialog& d) { FocusTo(d, CNotePropsDlg::kVelocityEdit); },
            [&](StepsDialog&) { Press(VK_ESCAPE); },
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.GetPitch(), 60);
        EXPECT_EQ(dlg.GetString(), 2);
        EXPECT_EQ(dlg.GetFret(), 1);
    }
    {
        // A fret past the neck is refused by the field's limits and put back.
        StepsDialog dlg(&time, Note(60, 2), 0, tab, nullptr);
        std::string fret;
        dlg.steps = {
            [&](StepsDialog& d) { TypeInto(d, CNotePropsDlg::kFretEdit, "30"); },
            [&](StepsDialog& d) { FocusTo(d, CNotePropsDlg::kVelocityEdit); },
            [&](StepsDialog& d) {
                fret = Text(d, CNotePropsDlg::kFretEdit);
                d.EndDialog(IDCANCEL);
            },
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(fret, "1");
        EXPECT_EQ(dlg.GetPitch(), 60);
    }
}

}  // namespace
