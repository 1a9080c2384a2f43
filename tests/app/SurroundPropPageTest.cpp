// The surround page's level texts both ways, where its speaker labels go around the listener, and
// the LFE's label clear of the speakers' lines and texts in every layout that has one.
#include "app/SurroundPropPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/graph/surround/SurroundConfig.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/app/SheetPageControls.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/GdiTextLog.h"
#include "tests/support/ModalScript.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace {

TEST(SurroundPropPage, LevelTextsBothWays) {
    struct Case {
        double gain;
        const char* text;
    } shown[] = {{0.0, "-INF"}, {1.0, "0.0"}, {std::pow(10.0, -0.15), "-3.0"}, {std::pow(10.0, -0.225), "-4.5"},
                 {std::pow(10.0, -0.6), "-12.0"}, {1e-9, "-INF"}, {2.0, "0.0"}};
    for (const Case& c : shown) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utf16ToUtf8(CAudCfgSurroundPropPage::LevelText(c.gain).GetString()), c.text);
    }
    // Text that is no level within -144..0 dB gives none: the box keeps the level it had.
    struct Typed {
        // The accepted rows show that -INF is read in either case, that spaces around a number are
        // ignored, and that -144, the lowest number taken, gives a gain of exactly 0 rather than
        // 10^-7.2. A number followed by other characters, such as -3x, is refused whole, not read
        // up to the x.
        const char16_t* text;
        bool level;
        double gain;
    } typed[] = {{u"-3", true, std::pow(10.0, -3.0 / 20.0)},
                 {u"-INF", true, 0.0},
                 {u"-inf", true, 0.0},
                 {u" -6.0 ", true, std::pow(10.0, -0.3)},
                 {u"0", true, 1.0},
                 {u"-144", true, 0.0},
                 {u"loud", false, 0.0},
                 {u"", false, 0.0},
                 {u"-3x", false, 0.0},
                 {u"12", false, 0.0},
                 {u"-200", false, 0.0},
                 {u"nan", false, 0.0}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(Utf16ToUtf8(t.text));
        // No level has a negative gain, so -1.0 still standing after the call proves that a
        // refused text left the output alone.
        double gain = -1.0;
        EXPECT_EQ(CAudCfgSurroundPropPage::LevelOfText(CString(t.text), &gain), t.level);
        if (t.level) EXPECT_DOUBLE_EQ(gain, t.gain);
        else EXPECT_EQ(gain, -1.0) << "a refused text set a gain";
    }
}

// The label's offset from the centre is radius times sine across and radius times cosine upwards,
// and y is subtracted because it grows downwards. At 30 degrees with radius 59 that is 29.5 right
// and 51.1 up, which the table expects as the whole pixels (129, 49).
TEST(SurroundPropPage, LabelsGoClockwiseFromStraightAbove) {
    const POINT centre{100, 100};
    struct Case {
        double angle;
        LONG x, y;
    } cases[] = {{0, 100, 41}, {90, 159, 100}, {180, 100, 159}, {270, 41, 100}, {30, 129, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const POINT p = CAudCfgSurroundPropPage::LabelPoint(centre, c.angle, 59);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

// Right and bottom edges lie outside a box, as usual for a RECT, so two boxes that only share an
// edge do not overlap: one ending at x 50 and one starting at 50 are clear of each other.
bool BoxesOverlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether the segment passes through the box, by points a tenth of a pixel apart.
bool LineCrossesBox(double x0, double y0, double x1, double y1, const RECT& box) {
    // The two ends must differ, since the length is a divisor below. A 50 pixel line is tested at
    // about 500 points, so a box it merely clips by less than the spacing can go unnoticed.
    const double length = std::hypot(x1 - x0, y1 - y0);
    for (int i = 0; i <= int(length * 10); ++i) {
        const double t = i / (length * 10), x = x0 + t * (x1 - x0), y = y0 + t * (y1 - y0);
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) return true;
    }
    return false;
}

using SurroundPropPageTexts = talvotest::ResourceFrameworkTest;

TEST_F(SurroundPropPageTexts, TheLfeLabelCrossesNoSpeakerLineOrTextInAnyLayout) {
    CString shortName, longName;
    ASSERT_TRUE(shortName.LoadString(16227));
    ASSERT_TRUE(longName.LoadString(17693));
    // The drawing goes to a 200 by 200 bitmap in memory, with the listener at its middle, and is
    // judged from the logged text records, not from pixels.
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 200);
    HGDIOBJ old = SelectObject(dc, bitmap);
    CDC* cdc = CDC::FromHandle(dc);
    const POINT centre{100, 100};
    int layouts = 0;
    for (DWORD id = 0; id < kSurroundPresetCount; ++id) {
        CSurroundConfig config;
        ASSERT_EQ(config.SelectPreset(id), S_OK);
        if (config.m_lfeChannel == -1) continue;
        ++layouts;
        SCOPED_TRACE(testing::Message() << "preset " << id);
        // Each layout is drawn twice, first with no channel selected and then with the LFE
        // selected, because its label has to stay clear in both states.
        for (int selected : {-1, int(config.m_lfeChannel)}) {
            std::shared_ptr<GdiTextLog> log = GdiGetTextLog(dc);
            ASSERT_TRUE(log);
            // The log belongs to the DC and outlives one drawing. Without this the previous pass's
            // records would be searched too, and the label could be compared with an older copy of
            // itself.
            log->clear();
            CAudCfgSurroundPropPage::DrawSpeakerLayout(*cdc, centre, config, selected);
            const GdiTextRecord* lfe = nullptr;
            for (const GdiTextRecord& r : log->records) {
                EXPECT_EQ(r.text.find(longName.GetString()), std::u16string::npos);
                // The pointer leads into the log's own records, so nothing may be drawn or cleared
                // until the checks below are done.
                if (r.text == shortName.GetString()) lfe = &r;
            }
            ASSERT_NE(lfe, nullptr) << std::string(log->joined().begin(), log->joined().end());
            const RECT box = lfe->bounds;
            EXPECT_LT(std::hypot((box.left + box.right) / 2.0 - centre.x, (box.top + box.bottom) / 2.0 - centre.y), 76.0);
            // Each speaker's line, from the centre 50 pixels out along its angle (0 straight up, clockwise).
            for (DWORD i = 0; i < config.m_mainChannelCount; ++i) {
                const double a = config.m_sorted[i].angle * 3.14159265358979323846 / 180.0;
                EXPECT_FALSE(LineCrossesBox(centre.x, centre.y, centre.x + 50 * std::sin(a), centre.y - 50 * std::cos(a), box))
                    << "the line at " << config.m_sorted[i].angle << " degrees";
            }
            for (const GdiTextRecord& r : log->records) {
                // The label is left out by its address, not by its text, so a second copy of the
                // same text drawn over it would still count as an overlap.
                if (&r != lfe) {
                    EXPECT_FALSE(BoxesOverlap(r.bounds, box)) << std::string(r.text.begin(), r.text.end());
                }
            }
            if (selected >= 0) {
                EXPECT_EQ(lfe->color, GetSysColor(COLOR_HIGHLIGHTTEXT));
            }
        }
    }
    // Layouts without an LFE are skipped above, so this count keeps the test from passing with few
    // or none checked.
    EXPECT_GT(layouts, 10);  // the table has some
    // The old bitmap goes back first, because GDI does not delete a bitmap properly while it is
    // selected into a DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// The page in a sheet on a 5.1 layout: each channel's name drawn whole inside its cell, the
// longest ("Low-Frequency Effects") too.
TEST_F(SurroundPropPageTexts, TheChannelListShowsEveryChannelNameWholeInItsColumn) {
    CString longName;
    ASSERT_TRUE(longName.LoadString(17693));
    int rows = 0;
    bool sawLongName = false;
    talvotest::ModalScript script;
    // This step runs while DoModal below is still holding the sheet open, so it reaches the
    // windows through the active window and hands its findings out through the captured variables.
    script.steps = {[&] {
        HWND sheet = GetActiveWindow();
        HWND page = talvotest::SheetPageHolding(sheet, CAudCfgSurroundPropPage::kChannelList);
        ASSERT_NE(page, nullptr);
        HWND list = GetDlgItem(page, CAudCfgSurroundPropPage::kChannelList);
        std::shared_ptr<GdiTextLog> log = GdiWindowTextLog(list);
        ASSERT_TRUE(log);
        // Clearing, invalidating and updating in this order makes the list paint at once, so the
        // log then holds that repaint and not text from earlier ones.
        log->clear();
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
        rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row) {
            WCHAR text[64] = {};
            LVITEMW item{};
            item.iSubItem = 1;
            item.pszText = text;
            item.cchTextMax = 64;
            SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
            const std::u16string name = text;
            sawLongName = sawLongName || name == longName.GetString();
            // The message reads its question from the rectangle it fills: left carries the LVIR
            // code and top the column, here 1. Both are overwritten by the cell's bounds.
            RECT cell{LVIR_BOUNDS, 1, 0, 0};
            ASSERT_TRUE(SendMessageW(list, LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&cell)));
            const GdiTextRecord* drawn = nullptr;
            for (const GdiTextRecord& r : log->records)
                if (r.text == name && r.origin.y >= cell.top && r.origin.y < cell.bottom) drawn = &r;
            // A name cut short with an ellipsis would be logged as a different text, so it would
            // find no match here. The row's y range keeps an equal text in another row from
            // standing in.
            ASSERT_NE(drawn, nullptr) << std::string(name.begin(), name.end()) << " not drawn whole";
            EXPECT_GE(drawn->bounds.left, cell.left) << std::string(name.begin(), name.end());
            EXPECT_LE(drawn->bounds.right, cell.right) << std::string(name.begin(), name.end());
        }
        // Cancel ends the modal loop, which lets DoModal and then Run return.
        SendMessageW(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
    }};
    script.Run([&] {
        CAudCfgSurroundPropPage page(nullptr);
        // The preset is chosen before the sheet opens, so the page has its six channels when the
        // list is first shown.
        EXPECT_EQ(page.Config().SelectPreset(17), S_OK);  // FL, FR, FC, LFE, BL, BR
        CGenPropertySheet sheet(u"Options", nullptr);
        sheet.AddPage(&page);
        sheet.DoModal();
        return 0;
    });
    // Rows stays 0 if the step never got to the list, so this also shows that the loop above ran.
    EXPECT_EQ(rows, 6);
    EXPECT_TRUE(sawLongName);
}

}  // namespace
