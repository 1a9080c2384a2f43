// The envelope picker as a user works it in the headless display: the rows' checks at opening,
// a click on a line's box and the space bar over selected lines turn checks over, OK stores them
// and Cancel keeps the rows as they were; the swatch shows the selected rows' one colour or the
// face colour when they differ; a colour picked with OK colours the selected rows, and a picker
// cancelled changes no row, not even to the face colour the swatch showed. In selection mode the
// two select buttons show and set every row, and the colour button waits for a row with an
// envelope.
#include "app/views/clips/EnvelopePickerDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

using Row = CEnvelopePickerDlg::_ParamStateAssoc;

class StepsPicker : public CEnvelopePickerDlg, public uitest::IdleSteps<StepsPicker> {
public:
    using CEnvelopePickerDlg::CEnvelopePickerDlg;
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }
    // The colour picker over this dialog: what it is to do once it is up.
    std::function<void(HWND)> picker;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && picker) {
            auto act = std::move(picker);
            picker = nullptr;
            act(reinterpret_cast<HWND>(lParam));
            return 0;
        }
        return CEnvelopePickerDlg::WindowProc(message, wParam, lParam);
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StepsPicker, CEnvelopePickerDlg)
    ON_MESSAGE(WM_KICKIDLE, &StepsPicker::OnKickIdle)
END_MESSAGE_MAP()

std::string Text(HWND w) {
    char16_t buffer[256] = {};
    ::GetWindowTextW(w, buffer, 256);
    std::string out;
    for (const char16_t* p = buffer; *p; ++p) out += static_cast<char>(*p);
    return out;
}
HWND Item(CWnd& d, int id) { return ::GetDlgItem(d.m_hWnd, id); }
bool Shown(CWnd& d, int id) { return (::GetWindowLongW(Item(d, id), GWL_STYLE) & WS_VISIBLE) != 0; }
bool Enabled(CWnd& d, int id) { return ::IsWindowEnabled(Item(d, id)) != FALSE; }
bool Checked(CWnd& d, int line) {
    auto* list = static_cast<CCheckListBox*>(CWnd::FromHandlePermanent(Item(d, kPickerList)));
    return list && list->GetCheck(line);
}

// A point of a list line in screen coordinates: on its check box, or on its text.
POINT LinePoint(CWnd& d, int line, bool onBox) {
    RECT r{};
    ::SendMessageW(Item(d, kPickerList), LB_GETITEMRECT, WPARAM(line), reinterpret_cast<LPARAM>(&r));
    POINT p = {onBox ? r.left + 6 : r.left + 60, (r.top + r.bottom) / 2};
    ::ClientToScreen(Item(d, kPickerList), &p);
    return p;
}
// A click on a line, with Shift held down about it when asked.
void ClickLine(CWnd& d, int line, bool onBox, bool shift = false) {
    const POINT p = LinePoint(d, line, onBox);
    if (shift) DisplayKeyDown(VK_SHIFT);
    DisplayClick(MouseButton::Left, p.x, p.y);
    if (shift) DisplayKeyUp(VK_SHIFT);
}
void ClickButton(CWnd& d, int id) {
    RECT r{};
    ::GetWindowRect(Item(d, id), &r);
    DisplayClick(MouseButton::Left, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}
void Press(UINT vk) {
    DisplayKeyDown(vk);
    DisplayKeyUp(vk);
}

class EnvelopePickerDlgTest : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        const struct {
            const char16_t* name;
            BOOL shown;
            COLORREF colour;
        } rows[] = {{u"Drive", TRUE, RGB(200, 30, 30)}, {u"Tone", FALSE, RGB(30, 200, 30)}, {u"Mix", TRUE, RGB(200, 30, 30)}};
        for (const auto& r : rows) {
            auto row = std::make_unique<Row>();
            row->name = r.name;
            row->shown = r.shown;
            row->colour = r.colour;
            list.push_back(row.get());
            owned.push_back(std::move(row));
        }
    }
    CWinApp app{u"EnvelopePickerApp"};
    std::vector<std::unique_ptr<Row>> owned;
    std::vector<Row*> list;
};

TEST_F(EnvelopePickerDlgTest, ChecksAreTurnedOverByTheBoxAndTheSpaceBarAndKeptOnlyByOk) {
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        for (Row* r : list) r->shown = r == list[0] || r == list[2];
        StepsPicker dlg(CEnvelopePickerDlg::kEnvelopeMode, &list, u"Overdrive 1", nullptr);
        std::vector<bool> opening, after;
        std::string caption, explanation;
        bool selectButtons = true;
        dlg.steps = {
            [&](StepsPicker& d) {
                caption = Text(d.m_hWnd);
                explanation = Text(Item(d, kPickerExplanation));
                selectButtons = Shown(d, kPickerCheckAll) || Shown(d, kPickerClearAll);
                for (int i = 0; i < 3; ++i) opening.push_back(Checked(d, i));
                // A click on the text selects the line and leaves its check; one on the box turns it.
                ClickLine(d, 1, false);
            },
            [&](StepsPicker& d) { ClickLine(d, 0, true); },
            [&](StepsPicker& d) { ClickLine(d, 1, false); },
            // Lines 0 and 1 selected, the caret on line 0.
            [&](StepsPicker& d) { ClickLine(d, 0, false, true); },
            [&](StepsPicker& d) {
                ::SetFocus(Item(d, kPickerList));
                DisplayChar(L' ');
            },
            [&](StepsPicker& d) {
                for (int i = 0; i < 3; ++i) after.push_back(Checked(d, i));
                if (ok) {
                    ClickButton(d, IDOK);
                } else {
                    ::SetFocus(Item(d, kPickerList));
                    Press(VK_ESCAPE);
                }
            },
        };
        EXPECT_EQ(dlg.DoModal(), ok ? IDOK : IDCANCEL);
        EXPECT_EQ(caption, "Overdrive 1");
        EXPECT_NE(explanation.find("envelope"), std::string::npos) << explanation;
        EXPECT_FALSE(selectButtons) << "the select buttons show in envelope mode";
        EXPECT_EQ(opening, (std::vector<bool>{true, false, true}));
        // The box click took line 0's check; the space bar gave lines 0 and 1 the check the
        // caret's line 0 no longer had.
        EXPECT_EQ(after, (std::vector<bool>{true, true, true}));
        if (ok) {
            EXPECT_TRUE(list[0]->shown && list[1]->shown && list[2]->shown);
        } else {
            EXPECT_TRUE(list[0]->shown && !list[1]->shown && list[2]->shown) << "Cancel changed the rows";
        }
        for (Row* r : list) EXPECT_FALSE(r->wanted);
    }
}

TEST_F(EnvelopePickerDlgTest, ACancelledColourChangesNoRowAndAPickedOneColoursTheSelectedRows) {
    StepsPicker dlg(CEnvelopePickerDlg::kEnvelopeMode, &list, u"Overdrive 1", nullptr);
    COLORREF one = 1, mixed = 1, afterCancel[2] = {1, 1};
    dlg.steps = {
        [&](StepsPicker& d) { ClickLine(d, 0, false); },
        [&](StepsPicker& d) {
            one = d.GetSwatchColour();
            ClickLine(d, 1, false, true);
        },
        [&](StepsPicker& d) {
            // Two colours among the selected rows: the face colour stands in.
            mixed = d.GetSwatchColour();
            d.picker = [](HWND picker) { ::SendMessageW(picker, WM_COMMAND, IDCANCEL, 0); };
            ClickButton(d, kPickerColourButton);
        },
        [&](StepsPicker& d) {
            afterCancel[0] = list[0]->colour;
            afterCancel[1] = list[1]->colour;
            d.picker = [](HWND picker) {
                ::SetDlgItemInt(picker, COLOR_RED, 18, FALSE);
                ::SetDlgItemInt(picker, COLOR_GREEN, 52, FALSE);
                ::SetDlgItemInt(picker, COLOR_BLUE, 86, FALSE);
                ::SendMessageW(picker, WM_COMMAND, IDOK, 0);
            };
            ClickButton(d, kPickerColourButton);
        },
        [&](StepsPicker& d) { ClickButton(d, IDOK); },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(one, RGB(200, 30, 30));
    EXPECT_EQ(mixed, ::GetSysColor(COLOR_3DFACE));
    // The cancelled picker left both colours as they were.
    EXPECT_EQ(afterCancel[0], RGB(200, 30, 30));
    EXPECT_EQ(afterCancel[1], RGB(30, 200, 30));
    // The one picked went to the two selected rows only.
    EXPECT_EQ(list[0]->colour, RGB(18, 52, 86));
    EXPECT_EQ(list[1]->colour, RGB(18, 52, 86));
    EXPECT_EQ(list[2]->colour, RGB(200, 30, 30)) << "a row not selected took the colour";
    EXPECT_EQ(dlg.GetSwatchColour(), RGB(18, 52, 86));
}

TEST_F(EnvelopePickerDlgTest, SelectionModeChecksAndClearsEveryRowAndColoursOnlyRowsWithEnvelopes) {
    StepsPicker dlg(CEnvelopePickerDlg::kSelectionMode, &list, u"Parameters", nullptr);
    bool buttons = false, colourAtTone = true, colourAtDrive = false;
    std::vector<bool> all, none;
    dlg.steps = {
        [&](StepsPicker& d) {
            buttons = Shown(d, kPickerCheckAll) && Shown(d, kPickerClearAll);
            ClickLine(d, 1, false);  // Tone has no envelope
        },
        [&](StepsPicker& d) {
            colourAtTone = Enabled(d, kPickerColourButton);
            ClickLine(d, 0, false);
        },
        [&](StepsPicker& d) {
            colourAtDrive = Enabled(d, kPickerColourButton);
            ClickButton(d, kPickerCheckAll);
        },
        [&](StepsPicker& d) {
            for (int i = 0; i < 3; ++i) all.push_back(Checked(d, i));
            ClickButton(d, kPickerClearAll);
        },
        [&](StepsPicker& d) {
            for (int i = 0; i < 3; ++i) none.push_back(Checked(d, i));
            ClickLine(d, 2, true);
        },
        [&](StepsPicker& d) { ClickButton(d, IDOK); },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(buttons);
    EXPECT_FALSE(colourAtTone);
    EXPECT_TRUE(colourAtDrive);
    EXPECT_EQ(all, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(none, (std::vector<bool>{false, false, false}));
    EXPECT_EQ((std::vector<bool>{bool(list[0]->wanted), bool(list[1]->wanted), bool(list[2]->wanted)}),
              (std::vector<bool>{false, false, true}));
    // Selection mode leaves the envelope flags alone.
    EXPECT_TRUE(list[0]->shown && !list[1]->shown && list[2]->shown);
}

}  // namespace
