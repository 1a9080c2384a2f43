// The pedal properties dialog in the headless display: it opens with the pedal event's time,
// channel and value; what is typed comes back into the event on OK; a channel or value out of
// range, or no number, is refused with the range message and keeps the dialog open on its field;
// Cancel leaves the event as it was.
#include "app/views/staff/PedalPropsDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/engine/ProjectServices.h"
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

class PedalStepsDialog : public CPedalPropsDlg, public uitest::IdleSteps<PedalStepsDialog> {
public:
    using CPedalPropsDlg::CPedalPropsDlg;
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PedalStepsDialog, CPedalPropsDlg)
    ON_MESSAGE(WM_KICKIDLE, &PedalStepsDialog::OnKickIdle)
END_MESSAGE_MAP()

using D = CPedalPropsDlg;

std::string FieldText(CWnd& d, UINT id) { return uitest::ItemText(d.m_hWnd, id); }
// As a paste would leave it: the field's own key filter is not asked.
void SetText(CWnd& d, UINT id, const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    ::SetDlgItemTextW(d.m_hWnd, static_cast<int>(id), wide.c_str());
}
void Command(CWnd& d, int id) { d.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

// Sustain down on channel 4 (nibble 3) at 1:03:000 and a quarter of a tick, value 100.
CEvent Pedal() {
    CEvent e(EventKind::CONTROL | 3, 64, 100);
    e.SetFixedTicks(1920LL * 65536 + 0x4000);
    return e;
}

void ExpectSame(const CEvent& a, const CEvent& b) {
    EXPECT_EQ(a.GetRawTime(), b.GetRawTime());
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.GetCtrlNum(), b.GetCtrlNum());
    EXPECT_EQ(a.GetCtrlVal(), b.GetCtrlVal());
}

class PedalPropsDlgTest : public talvotest::FrameworkTest {
protected:
    uitest::ResourceLibrary resources;
    CWinApp app{u"PedalPropsApp"};
    proptest::FakeTimeSource time;
};

TEST_F(PedalPropsDlgTest, OpensWithTheEventsTimeChannelAndValue) {
    PedalStepsDialog dlg(&time);
    std::string shown[3];
    dlg.steps = {[&](PedalStepsDialog& d) {
        shown[0] = FieldText(d, D::kTimeEdit);
        shown[1] = FieldText(d, D::kChannelEdit);
        shown[2] = FieldText(d, D::kValueEdit);
        if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR")) {
            EXPECT_TRUE(DisplayWritePng(d.m_hWnd, std::string(keep) + "/pedal-properties-headless.png"));
        }
        Command(d, IDOK);
    }};
    CEvent pedal = Pedal();
    EXPECT_EQ(dlg.Edit(&pedal), IDOK);
    EXPECT_EQ(shown[0], "1:03:000");
    EXPECT_EQ(shown[1], "4");
    EXPECT_EQ(shown[2], "100");
    // Nothing changed: the quarter tick the field could not show is still there.
    ExpectSame(pedal, Pedal());
}

TEST_F(PedalPropsDlgTest, ValidFieldsCloseWithOkAndAreWrittenBack) {
    struct Case {
        std::string time, channel, value;
        LONG ticks;
        int channelNibble, ctrl;
    } cases[] = {
        {"2:01:000", "1", "0", 3840, 0, 0},
        {"1:01:000", "16", "127", 0, 15, 127},
        {"1:02:480", "9", "64", 1440, 8, 64},
        {"1:03:000", "4", "30", -1, 3, 30},  // time as shown: the event's own time stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time + " " + c.channel + " " + c.value);
        PedalStepsDialog dlg(&time);
        dlg.steps = {[&](PedalStepsDialog& d) {
            SetText(d, D::kTimeEdit, c.time);
            SetText(d, D::kChannelEdit, c.channel);
            SetText(d, D::kValueEdit, c.value);
            Command(d, IDOK);
        }};
        CEvent pedal = Pedal();
        EXPECT_EQ(dlg.Edit(&pedal), IDOK);
        if (c.ticks < 0)
            EXPECT_EQ(pedal.GetRawTime(), Pedal().GetRawTime());
        else
            EXPECT_EQ(pedal.GetFixedTicks(), static_cast<LONGLONG>(c.ticks) << 16);
        EXPECT_EQ(pedal.GetKind(), EventKind::CONTROL);
        EXPECT_EQ(pedal.GetChannel(), c.channelNibble);
        EXPECT_EQ(pedal.GetCtrlNum(), 64);
        EXPECT_EQ(pedal.GetCtrlVal(), c.ctrl);
    }
}

// OK with one bad field (a channel or value out of range or no number, a time that does not
// read): the range message for that field, the dialog still up with the focus
// in it; then Cancel, and the event is untouched although the other fields were changed.
TEST_F(PedalPropsDlgTest, AChannelOrValueOutOfRangeKeepsTheDialogOpen) {
    struct Case {
        std::string time, channel, value;
        UINT badField;
        std::u16string range;
    } cases[] = {
        {"3:01:000", "17", "64", D::kChannelEdit, u"between 1 and 16"},
        {"3:01:000", "0", "64", D::kChannelEdit, u"between 1 and 16"},
        {"3:01:000", "-1", "64", D::kChannelEdit, u"between 1 and 16"},
        {"3:01:000", "two", "64", D::kChannelEdit, u"between 1 and 16"},
        {"3:01:000", "", "64", D::kChannelEdit, u"between 1 and 16"},
        {"3:01:000", "1", "128", D::kValueEdit, u"between 0 and 127"},
        {"3:01:000", "1", "-1", D::kValueEdit, u"between 0 and 127"},
        {"3:01:000", "1", "x6", D::kValueEdit, u"between 0 and 127"},
        {"3:01:000", "1", "999999999999", D::kValueEdit, u"between 0 and 127"},
        {"soon", "1", "64", D::kTimeEdit, u""},  // the time field gives no range message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("time '" + c.time + "' channel '" + c.channel + "' value '" + c.value + "'");
        MessageBoxClearLog();
        PedalStepsDialog dlg(&time);
        bool open = false;
        HWND focus = nullptr, bad = nullptr;
        dlg.steps = {[&](PedalStepsDialog& d) {
                         SetText(d, D::kTimeEdit, c.time);
                         SetText(d, D::kChannelEdit, c.channel);
                         SetText(d, D::kValueEdit, c.value);
                         Command(d, IDOK);
                     },
                     [&](PedalStepsDialog& d) {
                         open = ::IsWindow(d.m_hWnd) && ::IsWindowVisible(d.m_hWnd);
                         focus = ::GetFocus();
                         bad = ::GetDlgItem(d.m_hWnd, static_cast<int>(c.badField));
                         Command(d, IDCANCEL);
                     }};
        CEvent pedal = Pedal();
        EXPECT_EQ(dlg.Edit(&pedal), IDCANCEL);
        EXPECT_TRUE(open);
        EXPECT_EQ(focus, bad);
        if (!c.range.empty()) {
            const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find(c.range), std::u16string::npos);
        }
        ExpectSame(pedal, Pedal());
        // The properties are back at what the event gave.
        EXPECT_EQ(dlg.m_channel.GetValue(), 4);
        EXPECT_EQ(dlg.m_value.GetValue(), 100);
    }
}

TEST_F(PedalPropsDlgTest, CancelAfterValidEditsWritesNothing) {
    PedalStepsDialog dlg(&time);
    dlg.steps = {[](PedalStepsDialog& d) {
        SetText(d, D::kTimeEdit, "5:01:000");
        SetText(d, D::kChannelEdit, "12");
        SetText(d, D::kValueEdit, "0");
        Command(d, IDCANCEL);
    }};
    CEvent pedal = Pedal();
    EXPECT_EQ(dlg.Edit(&pedal), IDCANCEL);
    ExpectSame(pedal, Pedal());
}

TEST_F(PedalPropsDlgTest, AnEmptyDialogShowsTheDefaults) {
    PedalStepsDialog dlg(&time);
    std::string channel, value;
    dlg.steps = {[&](PedalStepsDialog& d) {
        channel = FieldText(d, D::kChannelEdit);
        value = FieldText(d, D::kValueEdit);
        Command(d, IDCANCEL);
    }};
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(channel, "1");
    EXPECT_EQ(value, "64");
}

// Over a project the time reads and shows in the project's own measures.
TEST_F(PedalPropsDlgTest, OverAProjectTheTimeIsTheProjects) {
    CProjectEngineObjects engine;
    ProjectServices services;
    services.engineObjects = &engine;
    CSeq* project = CSeq::CreateProject(services, nullptr, FALSE, 0);
    ASSERT_NE(project, nullptr);
    ITimePropertyHost* host = project->GetTimePropertyHost();
    LONG measure3 = 0, measure2 = 0;
    host->MbtToTicks(&measure3, 3, 1, 0);
    host->MbtToTicks(&measure2, 2, 1, 0);
    ASSERT_GT(measure3, measure2);

    PedalStepsDialog dlg(project, nullptr);
    std::string shown;
    dlg.steps = {[&](PedalStepsDialog& d) {
        shown = FieldText(d, D::kTimeEdit);
        SetText(d, D::kTimeEdit, "2:01:000");
        Command(d, IDOK);
    }};
    CEvent pedal = Pedal();
    pedal.SetTicks(measure3);
    EXPECT_EQ(dlg.Edit(&pedal), IDOK);
    EXPECT_EQ(shown, "3:01:000");
    EXPECT_EQ(pedal.GetFixedTicks(), static_cast<LONGLONG>(measure2) << 16);
    CSeq::Close(project);
}

}  // namespace
