// The automation record mode dialog in the headless display: what a given mode enables, and a
// punch range handed in reversed coming back with its end moved to its start.
#include <gtest/gtest.h>

#include "app/RecordModeDlg.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/foundation/props/FakeTimeHost.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

// Opens the real dialog modally and works it from inside its own loop: each idle message runs the
// next of the steps a test has queued, and a step reads the controls or ends the dialog. Values go
// in through the dialog's members before DoModal and are checked on the same members after it
// returns.
class StepsDialog : public CAutomationRecordModeDlg, public uitest::IdleSteps<StepsDialog> {
public:
    using CAutomationRecordModeDlg::CAutomationRecordModeDlg;
    // The modal loop sends this when its queue is empty, so a step finds the dialog already
    // initialised. Returning 0 asks for no further idle calls until another message arrives.
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StepsDialog, CAutomationRecordModeDlg)
    ON_MESSAGE(WM_KICKIDLE, &StepsDialog::OnKickIdle)
END_MESSAGE_MAP()

bool Enabled(CWnd& d, UINT id) { return ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, static_cast<int>(id))) != FALSE; }
bool Checked(CWnd& d, UINT id) {
    return ::SendMessageW(::GetDlgItem(d.m_hWnd, static_cast<int>(id)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

class AutomationRecordModeDlgTest : public talvotest::FrameworkTest {
protected:
    uitest::ResourceLibrary resources;
    CWinApp app{u"AutomationModeApp"};
    proptest::FakeTimeSource time;
};

TEST_F(AutomationRecordModeDlgTest, OnlyAutomaticPunchOpensTheRangeAndNoOtherModeCanBeChosen) {
    using D = CAutomationRecordModeDlg;
    for (LONG mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        StepsDialog dlg(&time);
        dlg.m_mode.SetValue(mode);
        // The others start true, so the checks for disabled buttons cannot pass unless the step
        // ran.
        bool checks[3] = {}, range[4] = {}, others[2] = {true, true};
        dlg.steps = {[&](StepsDialog& d) {
            // Relies on the three radio ids being consecutive from kTouch, in the order of the
            // mode values 0 to 2.
            for (int i = 0; i < 3; ++i) checks[i] = Checked(d, D::kTouch + i);
            const UINT ids[] = {D::kStartLabel, D::kEndLabel, D::kStart, D::kEnd};
            for (int i = 0; i < 4; ++i) range[i] = Enabled(d, ids[i]);
            others[0] = Enabled(d, D::kOverwrite);
            others[1] = Enabled(d, D::kAutoPunch);
            // The controls are gone once DoModal returns, which is why their states were copied to
            // locals first.
            d.EndDialog(IDCANCEL);
        }};
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(checks[i], i == mode) << "radio " << i;
        for (bool on : range) EXPECT_EQ(on, mode == 2);
        EXPECT_FALSE(others[0]);
        EXPECT_FALSE(others[1]);
        EXPECT_EQ(dlg.m_mode.GetValue(), mode);
    }
}

TEST_F(AutomationRecordModeDlgTest, AnEndBeforeTheStartComesBackAsTheStart) {
    struct Case {
        // The start is never moved: 960 to 480 comes back as 960 to 960, while an end equal to or
        // after the start is kept. The last case holds the same rule at the largest LONG.
        LONG start, end, endAfter;
    } cases[] = {{960, 480, 960}, {480, 960, 960}, {960, 960, 960}, {0x7FFFFFFF, 0, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.end));
        StepsDialog dlg(&time);
        // Mode 2 is the one that enables the range controls.
        dlg.m_mode.SetValue(2);
        dlg.m_start.SetValue(c.start);
        dlg.m_end.SetValue(c.end);
        dlg.steps = {[](StepsDialog& d) { d.SendMessage(WM_COMMAND, IDOK, 0); }};
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_start.GetValue(), c.start);
        EXPECT_EQ(dlg.m_end.GetValue(), c.endAfter);
    }
}

}  // namespace
