// The staff's expression and hairpin dialogs in the headless display: each opens with its
// event's values, and what is in its fields on OK goes back into the event. A hairpin's
// direction byte shows as kind 0 (a crescendo) whatever nonzero value it holds and is written
// back as 1; any kind but 0 writes a diminuendo (0). Cancel leaves the event as it was.
#include "app/views/staff/MarkPropsDlg.h"

#include <gtest/gtest.h>

#include <string>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/foundation/props/FakeTimeHost.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

class HairpinSteps : public CHairpinPropsDlg, public uitest::IdleSteps<HairpinSteps> {
public:
    using CHairpinPropsDlg::CHairpinPropsDlg;
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HairpinSteps, CHairpinPropsDlg)
    ON_MESSAGE(WM_KICKIDLE, &HairpinSteps::OnKickIdle)
END_MESSAGE_MAP()

class ExpressionSteps : public CExpressionPropsDlg, public uitest::IdleSteps<ExpressionSteps> {
public:
    using CExpressionPropsDlg::CExpressionPropsDlg;
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ExpressionSteps, CExpressionPropsDlg)
    ON_MESSAGE(WM_KICKIDLE, &ExpressionSteps::OnKickIdle)
END_MESSAGE_MAP()

std::string FieldText(CWnd& d, UINT id) { return uitest::ItemText(d.m_hWnd, id); }
void SetText(CWnd& d, UINT id, const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    ::SetDlgItemTextW(d.m_hWnd, static_cast<int>(id), wide.c_str());
}
void Command(CWnd& d, int id) { d.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

class MarkPropsDlgTest : public talvotest::FrameworkTest {
protected:
    uitest::ResourceLibrary resources;
    CWinApp app{u"MarkPropsApp"};
    proptest::FakeTimeSource time;
};

// A hairpin at 1:03:000 (1920) a quarter long, of direction byte `byte`; kind and length typed
// (empty: left as shown).
TEST_F(MarkPropsDlgTest, AHairpinsKindAndLengthGoBackIntoItsDirectionAndDuration) {
    using D = CHairpinPropsDlg;
    struct Case {
        int byte;
        std::string kind, length;
        std::string shownKind;
        int writtenByte;
        DWORD duration;
    } cases[] = {
        {2, "", "", "0", 1, 960},       // any nonzero byte is a crescendo, written back as 1
        {0, "", "", "1", 0, 960},
        {1, "7", "2:000", "0", 0, 1920},  // any kind but 0 a diminuendo
        {0, "0", "480", "1", 1, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte) + " " + c.kind + " " + c.length);
        CEvent hairpin(EventKind::HAIRPIN);
        hairpin.SetData1(c.byte);
        hairpin.SetTicks(1920);
        hairpin.SetDuration(960);
        HairpinSteps dlg(&time);
        std::string shown[3];
        dlg.steps = {[&](HairpinSteps& d) {
            shown[0] = FieldText(d, D::kTimeEdit);
            shown[1] = FieldText(d, D::kKindEdit);
            shown[2] = FieldText(d, D::kLengthEdit);
            if (!c.kind.empty()) SetText(d, D::kKindEdit, c.kind);
            if (!c.length.empty()) SetText(d, D::kLengthEdit, c.length);
            Command(d, IDOK);
        }};
        EXPECT_EQ(dlg.Edit(&hairpin), IDOK);
        EXPECT_EQ(shown[0], "1:03:000");
        EXPECT_EQ(shown[1], c.shownKind);
        EXPECT_EQ(shown[2], "1:000");
        EXPECT_EQ(hairpin.GetKind(), EventKind::HAIRPIN);
        EXPECT_EQ(hairpin.GetHairpinDirection(), c.writtenByte);
        EXPECT_EQ(hairpin.GetDurationTicks(), c.duration);
        EXPECT_EQ(hairpin.GetFixedTicks(), 1920LL << 16);
    }
    // Cancel after edits: the event as it was.
    CEvent hairpin(EventKind::HAIRPIN);
    hairpin.SetData1(1);
    hairpin.SetDuration(960);
    HairpinSteps dlg(&time);
    dlg.steps = {[&](HairpinSteps& d) {
        SetText(d, D::kKindEdit, "1");
        SetText(d, D::kLengthEdit, "3:000");
        Command(d, IDCANCEL);
    }};
    EXPECT_EQ(dlg.Edit(&hairpin), IDCANCEL);
    EXPECT_EQ(hairpin.GetHairpinDirection(), 1);
    EXPECT_EQ(hairpin.GetDurationTicks(), 960u);
}

// An expression's text and time; an emptied text is confirmed and kept empty.
TEST_F(MarkPropsDlgTest, AnExpressionsTextAndTimeGoBackIntoIt) {
    using D = CExpressionPropsDlg;
    struct Case {
        std::string time, text;
        LONGLONG fixed;
        std::string stored;
    } cases[] = {
        {"", "ff", 1920LL << 16, "ff"},
        {"2:01:000", "", 3840LL << 16, ""},
        {"", "cresc.-", 1920LL << 16, "cresc.-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time + " " + c.text);
        CEvent expression(EventKind::EXPRESSION, u"mf");
        expression.SetTicks(1920);
        ExpressionSteps dlg(&time);
        std::string shown[2];
        dlg.steps = {[&](ExpressionSteps& d) {
            shown[0] = FieldText(d, D::kTimeEdit);
            shown[1] = FieldText(d, D::kTextEdit);
            if (!c.time.empty()) SetText(d, D::kTimeEdit, c.time);
            SetText(d, D::kTextEdit, c.text);
            Command(d, IDOK);
        }};
        EXPECT_EQ(dlg.Edit(&expression), IDOK);
        EXPECT_EQ(shown[0], "1:03:000");
        EXPECT_EQ(shown[1], "mf");
        EXPECT_EQ(expression.GetKind(), EventKind::EXPRESSION);
        EXPECT_EQ(expression.GetFixedTicks(), c.fixed);
        const CString text = expression.GetText();
        EXPECT_EQ(std::u16string(text.GetString(), text.GetLength()), std::u16string(c.stored.begin(), c.stored.end()));
    }
}

}  // namespace
