// The lyric properties dialog in the headless display: it opens with the lyric's time and text
// (a line break as a pilcrow); what is typed comes back into the event on OK, the pilcrow as a
// line break again; a time that does not read is refused and keeps the dialog open on the time
// field, and then Cancel leaves the event as it was although the text was changed too.
#include "app/views/lyrics/LyricPropsDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/foundation/props/FakeTimeHost.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

// Named, not anonymous: the suite is built a few files to a unit, beside tests with the same helpers.
namespace lyric_props_test {

class LyricStepsDialog : public CLyricPropsDlg, public uitest::IdleSteps<LyricStepsDialog> {
public:
    using CLyricPropsDlg::CLyricPropsDlg;
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LyricStepsDialog, CLyricPropsDlg)
    ON_MESSAGE(WM_KICKIDLE, &LyricStepsDialog::OnKickIdle)
END_MESSAGE_MAP()

using D = CLyricPropsDlg;

std::u16string FieldText(CWnd& d, UINT id) {
    WCHAR text[256] = {};
    ::GetDlgItemTextW(d.m_hWnd, static_cast<int>(id), text, 256);
    return text;
}
void SetText(CWnd& d, UINT id, const std::u16string& text) { ::SetDlgItemTextW(d.m_hWnd, static_cast<int>(id), text.c_str()); }
void Command(CWnd& d, int id) { d.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

// "line-" ending a line of the song, at 1:03:000 and a quarter of a tick.
CEvent Lyric() {
    CEvent e(EventKind::LYRIC, 0, 0);
    e.SetText(u"line-\n");
    e.SetFixedTicks(1920LL * 65536 + 0x4000);
    return e;
}

void ExpectSame(const CEvent& a, const CEvent& b) {
    EXPECT_EQ(a.GetRawTime(), b.GetRawTime());
    EXPECT_EQ(a.GetKind(), b.GetKind());
    EXPECT_TRUE(a.GetText() == b.GetText());
}

class LyricPropsDlgTest : public talvotest::FrameworkTest {
protected:
    uitest::ResourceLibrary resources;
    CWinApp app{u"LyricPropsApp"};
    proptest::FakeTimeSource time;
};

TEST_F(LyricPropsDlgTest, OpensWithTheLyricsTimeAndTextAndWritesBackWhatIsTyped) {
    LyricStepsDialog shownDlg(&time);
    std::u16string shown[2];
    shownDlg.steps = {[&](LyricStepsDialog& d) {
        shown[0] = FieldText(d, D::kTimeEdit);
        shown[1] = FieldText(d, D::kTextEdit);
        if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR")) {
            EXPECT_TRUE(DisplayWritePng(d.m_hWnd, std::string(keep) + "/lyric-properties-headless.png"));
        }
        Command(d, IDOK);
    }};
    CEvent lyric = Lyric();
    EXPECT_EQ(shownDlg.Edit(&lyric), IDOK);
    EXPECT_TRUE(shown[0] == u"1:03:000");
    EXPECT_TRUE(shown[1] == u"line-\u00B6");
    // Nothing changed: the quarter tick the field could not show is still there.
    ExpectSame(lyric, Lyric());

    struct Case {
        std::u16string time, text;
        LONG ticks;  // -1: the event's own time
        std::u16string stored;
    } cases[] = {
        {u"2:01:000", u"sing", 3840, u"sing"},
        {u"1:01:000", u"end\u00B6", 0, u"end\n"},
        {u"1:03:000", u"lo", -1, u"lo"},
        {u"1:02:480", u"", 1440, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.time.begin(), c.time.end()));
        LyricStepsDialog dlg(&time);
        dlg.steps = {[&](LyricStepsDialog& d) {
            SetText(d, D::kTimeEdit, c.time);
            SetText(d, D::kTextEdit, c.text);
            Command(d, IDOK);
        }};
        CEvent edited = Lyric();
        EXPECT_EQ(dlg.Edit(&edited), IDOK);
        if (c.ticks < 0)
            EXPECT_EQ(edited.GetRawTime(), Lyric().GetRawTime());
        else
            EXPECT_EQ(edited.GetFixedTicks(), static_cast<LONGLONG>(c.ticks) << 16);
        EXPECT_EQ(edited.GetKind(), EventKind::LYRIC);
        EXPECT_TRUE(edited.GetText() == CString(c.stored.c_str()));
    }
}

TEST_F(LyricPropsDlgTest, ATimeThatDoesNotReadKeepsTheDialogOpenAndCancelKeepsTheLyric) {
    for (const std::u16string bad : {u"soon", u"", u"1:xx:000"}) {
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        LyricStepsDialog dlg(&time);
        bool open = false;
        HWND focus = nullptr, field = nullptr;
        dlg.steps = {[&](LyricStepsDialog& d) {
                         SetText(d, D::kTextEdit, u"changed");
                         SetText(d, D::kTimeEdit, bad);
                         Command(d, IDOK);
                     },
                     [&](LyricStepsDialog& d) {
                         open = ::IsWindow(d.m_hWnd) && ::IsWindowVisible(d.m_hWnd);
                         focus = ::GetFocus();
                         field = ::GetDlgItem(d.m_hWnd, static_cast<int>(D::kTimeEdit));
                         Command(d, IDCANCEL);
                     }};
        CEvent lyric = Lyric();
        EXPECT_EQ(dlg.Edit(&lyric), IDCANCEL);
        EXPECT_TRUE(open);
        EXPECT_EQ(focus, field);
        ExpectSame(lyric, Lyric());
    }
}

}  // namespace lyric_props_test
