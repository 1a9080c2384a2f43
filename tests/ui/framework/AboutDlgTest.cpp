// The About box: its controls placed by their right edges from the background's size, the texts
// it loads, the painted panels and cross, the drag band, the close cross, the animations driven
// tick by tick (still while the transport runs, waiting at the far end without a running timer)
// and the per-opening scaling.
#include "ui/framework/dialogs/AboutDlg.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/ModuleVersion.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Module.h"
#include "platform/user/Display.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/Contrast.h"
#include "tests/support/DisplayLogs.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

// The dialog asks this object through IAboutTransport whether it may start an animation. Tests
// flip running between clicks on the same open box, so the answer has to be read at each click and
// not once at creation.
struct FakeTransport : IAboutTransport {
    BOOL running = FALSE;
    BOOL IsTransportRunning() const override { return running; }
};

// Gives a control's rectangle in the dialog's client coordinates. GetWindowRect answers in screen
// coordinates, so both corners are converted separately; the result can then be compared with the
// edges of the client rectangle.
RECT ItemRect(const CDialog& dlg, int id) {
    RECT r{};
    HWND h = ::GetDlgItem(dlg.m_hWnd, id);
    ::GetWindowRect(h, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(dlg.m_hWnd, &tl);
    ::ScreenToClient(dlg.m_hWnd, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

BOOL Visible(const CDialog& dlg, int id) { return ::IsWindowVisible(::GetDlgItem(dlg.m_hWnd, id)); }

CString Loaded(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

LPARAM ClientPoint(int x, int y) { return MAKELPARAM(x, y); }

// Opens the box modeless, so each test can send it messages directly and look at its state between
// them without a message loop. Clicks and timer ticks go through SendMessageW and have been
// handled completely when the helper returns.
class AboutDlgTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(dlg.Create(kAboutDialogTemplate));
        // The box must be shown before Visible() means anything: IsWindowVisible is false for each
        // child of a hidden parent, whatever the child's own style says.
        dlg.ShowWindow(SW_SHOW);
        ::GetClientRect(dlg.m_hWnd, &client);
    }
    void TearDown() override {
        // The window is destroyed while the framework set up by the base fixture still stands, so
        // this has to come before the base TearDown.
        if (dlg.m_hWnd) dlg.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Delivers a tick by hand, so a test counts steps exactly and does not depend on how fast real
    // timers fire.
    void Tick(UINT_PTR id) { ::SendMessageW(dlg.m_hWnd, WM_TIMER, id, 0); }
    void Press(int x, int y) { ::SendMessageW(dlg.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(x, y)); }
    COLORREF Pixel(int x, int y) {
        ::UpdateWindow(dlg.m_hWnd);
        // The paint forced above comes first, because otherwise this could read a pixel from
        // before the last change of state.
        return DisplayGetPixel(dlg.m_hWnd, x, y);
    }
    // No timer of the dialog falls due within the given time: its timers are read, not waited on.
    bool QuietFor(int ms) {
        MSG m;
        ULONGLONG nextDue = 0;
        // A timer that is already due fails the check at once. The false argument leaves it in
        // place, so asking does not disturb the dialog.
        if (talvo::user::WindowNextTimer(dlg.m_hWnd, WM_TIMER, WM_TIMER, false, &m, &nextDue)) return false;
        // nextDue starts at 0, so a query that leaves it untouched gives false here and cannot
        // pass as quiet.
        return nextDue > GetTickCount64() + ULONGLONG(ms);
    }

    // Order matters from here on: members are built from top to bottom and destroyed in reverse.
    // The resources and the application stand before the dialog is made and outlive it, and so
    // does the transport it refers to.
    uitest::ResourceLibrary resources;
    CWinApp app{u"AboutApp"};
    FakeTransport transport;
    CAboutDlg dlg{nullptr, transport};
    RECT client{};
};

// Compares each control's measured place with offsets from the client area's right and bottom
// edges, then checks that the texts really came from the string resources.
TEST_F(AboutDlgTest, SizedToTheBackgroundWithTheVersionColumnAtTheLowerRight) {
    RECT w;
    ::GetWindowRect(dlg.m_hWnd, &w);
    EXPECT_EQ(w.right - w.left, 640);
    EXPECT_EQ(w.bottom - w.top, 480);
    const int R = client.right, B = client.bottom;

    const RECT top = ItemRect(dlg, kAboutTopLine);
    const RECT title = ItemRect(dlg, kAboutTitle);
    const RECT bottom = ItemRect(dlg, kAboutBottomLine);
    const RECT copyright = ItemRect(dlg, kAboutCopyright);
    const RECT notices = ItemRect(dlg, kAboutNoticesButton);
    const RECT licence = ItemRect(dlg, kAboutLicence);
    const RECT more = ItemRect(dlg, kAboutLicenceMore);
    // Rows that build on a neighbour's measured edge, such as the title against top.bottom + 4,
    // hold whatever height the controls have. The other rows are fixed offsets: in a client area
    // 640 wide, R - 50 would put a right edge at 590.
    struct Want {
        const char* name;
        int got, want;
    } cases[] = {
        {"top line right", top.right, R - 50},
        {"top line top", top.top, B - 155},
        {"title right", title.right, R - 50},
        {"title 4 below the top line", title.top, top.bottom + 4},
        {"bottom line right", bottom.right, R - 50},
        {"bottom line 4 below the title", bottom.top, title.bottom + 4},
        {"copyright right", copyright.right, R - 15},
        {"copyright top", copyright.top, B - 75},
        {"notices button left", notices.left, 15},
        {"notices button top", notices.top, B - 105},
        {"licence right at the notices area's right", licence.right, R - 15},
        {"licence top", licence.top, 80},
        {"second licence line", more.top, 80 + (licence.bottom - licence.top) + 4},
        {"second licence line right", more.right, R - 15},
    };
    for (const Want& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

    CString text;
    dlg.GetDlgItemText(kAboutLicence, text);
    EXPECT_EQ(text, Loaded(kAboutLicenceString));
    // Needed beside the comparison above: a string that failed to load would leave both sides
    // empty, and they would still be equal.
    EXPECT_FALSE(text.IsEmpty());
    dlg.GetDlgItemText(kAboutTitle, text);
    EXPECT_EQ(text.Right(1), CString(u")"));  // name, comments, "(" version ")"
    for (UINT id : {17549u, 17550u, 18436u, 18633u, 18634u, 18655u, 18656u, kAboutCreditsString})
        EXPECT_FALSE(Loaded(id).IsEmpty()) << id;
}

TEST_F(AboutDlgTest, GeometryOfTheDragBandPicturesAndNotices) {
    const RECT band = dlg.DragBandRect();
    EXPECT_EQ(band.right, client.right - 35);
    EXPECT_EQ(band.bottom, 80);
    // WM_NCHITTEST carries screen coordinates, so the client point is converted before it is sent.
    // HTCAPTION as the answer makes Windows treat a press there as a drag of the title bar.
    auto hit = [&](int x, int y) {
        POINT p{x, y};
        ::ClientToScreen(dlg.m_hWnd, &p);
        return ::SendMessageW(dlg.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    };
    EXPECT_EQ(hit(10, 10), HTCAPTION);
    EXPECT_EQ(hit(10, 79), HTCAPTION);
    // The band's bottom edge is exclusive: with bottom at 80, row 79 still drags and row 80 does
    // not.
    EXPECT_NE(hit(10, 80), HTCAPTION);
    EXPECT_NE(hit(client.right - 30, 10), HTCAPTION);  // the cross's corner does not drag

    const RECT left = dlg.LeftPictureRect();
    // At rest the left picture covers x from 35 up to 275, and the right picture starts at the
    // same 35. The slide is what moves them apart.
    EXPECT_EQ(left.left, 35);
    EXPECT_EQ(left.top, 132);
    EXPECT_EQ(left.right - left.left, 240);
    EXPECT_EQ(dlg.RightPictureRect().left, 35);
    const RECT credits = dlg.CreditsRect();
    EXPECT_EQ(credits.top, 147);
    // The credits keep 15 pixels clear above and below: they start at 132 + 15 = 147 and end at
    // 132 + 160 - 15 = 277.
    EXPECT_EQ(credits.bottom, 132 + 160 - 15);
    const RECT notices = dlg.NoticesRect();
    EXPECT_EQ(notices.left, 250);
    EXPECT_EQ(notices.top, 80);
    // Top and bottom are equal while the panel is closed. Its height is what the notices animation
    // changes.
    EXPECT_EQ(notices.bottom, 80);
    EXPECT_EQ(notices.right, client.right - 15);
}

TEST_F(AboutDlgTest, TheCrossIsDrawnAndAReleaseOverItCloses) {
    // This point and the next both have x + y = 638, so they lie on the same arm of the cross.
    EXPECT_EQ(Pixel(611, 27), CAboutDlg::kCrossColour);
    EXPECT_EQ(Pixel(605, 33), CAboutDlg::kCrossColour);
    EXPECT_NE(Pixel(611, 22), CAboutDlg::kCrossColour);  // between the arms

    MSG m;
    ::SendMessageW(dlg.m_hWnd, WM_LBUTTONUP, 0, ClientPoint(300, 300));
    // PeekMessageW finds posted messages only, so this shows that a release away from the cross
    // posts no WM_CLOSE.
    EXPECT_FALSE(::PeekMessageW(&m, dlg.m_hWnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
    ::SendMessageW(dlg.m_hWnd, WM_LBUTTONUP, 0, ClientPoint(610, 25));
    // The close request is posted and is left in the queue by PM_NOREMOVE. The window therefore
    // still exists here, and TearDown destroys it.
    EXPECT_TRUE(::PeekMessageW(&m, dlg.m_hWnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
}

// Follows one slide through its whole course: refused, started, run out, waiting, returned and
// started again. The state carries over from step to step, so the order of the clicks and ticks is
// part of the test.
TEST_F(AboutDlgTest, SlideRunsOutWaitsWithoutATimerAndReturns) {
    transport.running = TRUE;
    Press(40, 140);
    EXPECT_FALSE(dlg.IsBusy());  // still while the transport runs
    transport.running = FALSE;
    // The picture begins at x 35 and y 132, so (20, 120) misses it on both axes, while (40, 140)
    // is just inside.
    Press(20, 120);
    EXPECT_FALSE(dlg.IsBusy());  // outside the left picture
    EXPECT_TRUE(QuietFor(80));   // an idle box runs no timer

    Press(40, 140);
    ASSERT_TRUE(dlg.IsBusy());
    // The slide hides the two licence lines but leaves the title, which is checked below. The
    // notices animation does the opposite and hides the version lines.
    EXPECT_FALSE(Visible(dlg, kAboutLicence));
    EXPECT_FALSE(Visible(dlg, kAboutLicenceMore));
    ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(kAboutNoticesButton, BN_CLICKED), 0);
    EXPECT_EQ(dlg.NoticesHeight(), 0);  // one animation at a time
    EXPECT_TRUE(Visible(dlg, kAboutTitle));

    // The click only starts the run and does not move anything: the first tick gives 32, and the
    // sixteenth gives 16 * 32 = 512.
    for (int i = 1; i <= 16; ++i) {
        Tick(kAboutSlideTimer);
        EXPECT_EQ(dlg.SlideOffset(), 32 * i);
    }
    EXPECT_EQ(dlg.LeftPictureRect().left, -100);  // never further left
    // The right picture takes the whole offset, 35 + 512 = 547, while the left one stops at -100
    // and so still covers x up to 140.
    EXPECT_EQ(dlg.RightPictureRect().left, 35 + 512);
    // With the left picture ending at 140 and the right one starting at 547, x 300 lies in the
    // gap, and y 250 is within the credits' rows 147 to 277.
    EXPECT_EQ(Pixel(300, 250), CAboutDlg::kPanelColour);  // the credits between the pictures

    Tick(kAboutSlideTimer);  // the far end: waits for a click
    EXPECT_TRUE(dlg.IsWaitingForClick());
    // The seventeenth tick does not move the pictures. It only turns the finished run into the
    // wait, so the far end takes one tick more than the distance needs.
    EXPECT_EQ(dlg.SlideOffset(), 512);
    EXPECT_TRUE(QuietFor(80));  // nothing ticks while it waits
    Press(400, 400);            // anywhere
    EXPECT_FALSE(dlg.IsWaitingForClick());
    // The click takes the first step back itself: 512 - 32 = 480. That leaves 480 / 32 = 15 ticks
    // for the loop below.
    EXPECT_EQ(dlg.SlideOffset(), 480);
    for (int i = 0; i < 15; ++i) Tick(kAboutSlideTimer);
    EXPECT_EQ(dlg.SlideOffset(), 0);
    // Arriving at 0 ends the run within the same tick; unlike the far end, the return needs no
    // extra one.
    EXPECT_FALSE(dlg.IsBusy());
    EXPECT_TRUE(Visible(dlg, kAboutLicence));
    EXPECT_TRUE(Visible(dlg, kAboutLicenceMore));
    EXPECT_TRUE(QuietFor(80));

    Press(40, 140);  // the next run starts upwards again
    Tick(kAboutSlideTimer);
    // A direction left over from the return would not give 32 here, so the finished run must have
    // reset it.
    EXPECT_EQ(dlg.SlideOffset(), 32);
}

// The same course for the notices panel: eleven steps of 32 open it, one more tick starts the
// wait, and the wait timer ends that in place of a click.
TEST_F(AboutDlgTest, NoticesPanelGrowsPaintsAndReturnsAfterTheWait) {
    transport.running = TRUE;
    ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(kAboutNoticesButton, BN_CLICKED), 0);
    EXPECT_FALSE(dlg.IsBusy());
    transport.running = FALSE;
    ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(kAboutNoticesButton, BN_CLICKED), 0);
    ASSERT_TRUE(dlg.IsBusy());
    for (int id : {kAboutTopLine, kAboutTitle, kAboutBottomLine, kAboutCopyright}) EXPECT_FALSE(Visible(dlg, id)) << id;
    EXPECT_TRUE(Visible(dlg, kAboutNoticesButton));
    // This point starts the slide in an idle box. While the notices run it has to be ignored, or
    // the two animations would change the box at once.
    Press(40, 140);
    EXPECT_EQ(dlg.SlideOffset(), 0);  // one animation at a time

    for (int i = 0; i < 11; ++i) Tick(kAboutNoticesTimer);
    EXPECT_EQ(dlg.NoticesHeight(), 352);
    // The panel's corner is (250, 80), as NoticesRect gives it. The frames are nested and one
    // pixel apart, so (251, 81) is on the inner one and (253, 83) is already the panel's ground.
    EXPECT_EQ(Pixel(250, 80), RGB(0, 0, 0));  // two black frames
    EXPECT_EQ(Pixel(251, 81), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(253, 83), CAboutDlg::kPanelColour);

    Tick(kAboutNoticesTimer);
    EXPECT_TRUE(dlg.IsWaitingForClick());
    // Nobody clicks: the ten-second wait ends it as the click would.
    Tick(kAboutWaitTimer);
    EXPECT_FALSE(dlg.IsWaitingForClick());
    // Like the click in the slide test, the wait timer takes the first step back at once: 352 - 32
    // = 320, which leaves ten ticks.
    EXPECT_EQ(dlg.NoticesHeight(), 320);
    for (int i = 0; i < 10; ++i) Tick(kAboutNoticesTimer);
    EXPECT_EQ(dlg.NoticesHeight(), 0);
    EXPECT_FALSE(dlg.IsBusy());
    for (int id : {kAboutTopLine, kAboutTitle, kAboutBottomLine, kAboutCopyright}) EXPECT_TRUE(Visible(dlg, id)) << id;
}

// Repaints each line alone and looks for its caption among the texts recorded for that window.
// This proves that the text is drawn, not merely stored in the control.
TEST_F(AboutDlgTest, TheVersionLinesAreDrawnWhereTheyStand) {
    for (int id : {kAboutTopLine, kAboutTitle, kAboutBottomLine, kAboutCopyright}) {
        HWND line = ::GetDlgItem(dlg.m_hWnd, id);
        ASSERT_TRUE(line) << id;
        WCHAR text[512] = {};
        ::GetWindowTextW(line, text, 512);
        std::shared_ptr<GdiTextLog> log = DisplayTextLog(line);
        ASSERT_TRUE(log) << id;
        // Emptied just before the repaint, so that only texts of this one paint can satisfy the
        // check.
        log->clear();
        ::InvalidateRect(line, nullptr, TRUE);
        ::UpdateWindow(line);
        EXPECT_TRUE(log->contains(text)) << id << ": " << Utf16ToUtf8(log->joined());
        // The title depends on the version block of the running program, so it is rebuilt from the
        // same three strings. With all of them empty it is three characters long and would fail
        // the length check that the other lines get.
        if (id == kAboutTitle) {
            // Name, comments and version as the program's version block holds them (a program
            // without one shows the bare " ()").
            CString name, comments, version;
            GetModuleVersionString(GetModuleHandleW(nullptr), u"ProductName", &name);
            GetModuleVersionString(GetModuleHandleW(nullptr), u"Comments", &comments);
            GetModuleVersionString(GetModuleHandleW(nullptr), u"ProductVersion", &version);
            const CString title = name + u" " + comments + u"(" + version + u")";
            EXPECT_TRUE(log->contains(title.GetString())) << Utf16ToUtf8(log->joined());
        } else {
            // The expected text above comes from the control itself, so an empty or stub caption
            // would go unnoticed there. The length rules that out.
            EXPECT_GT(std::char_traits<char16_t>::length(text), 10u) << id;
        }
    }
}

// Asks the dialog for its control colours with a DC of the test's own. The odd text colour set
// before each request shows whether the answer really changed the DC.
TEST_F(AboutDlgTest, ControlColoursLetTheBackgroundShowThrough) {
    HDC dc = ::GetDC(dlg.m_hWnd);
    ::SetTextColor(dc, RGB(1, 2, 3));
    const LRESULT line = ::SendMessageW(dlg.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                        reinterpret_cast<LPARAM>(::GetDlgItem(dlg.m_hWnd, kAboutTopLine)));
    // A hollow brush paints nothing, so the control leaves the dialog's background standing behind
    // its text. The transparent mode checked below does the same for the cells of the letters.
    EXPECT_EQ(reinterpret_cast<HBRUSH>(line), reinterpret_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH)));
    EXPECT_EQ(::GetTextColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(::GetBkMode(dc), TRANSPARENT);
    ::SetTextColor(dc, RGB(1, 2, 3));
    ::SendMessageW(dlg.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dlg.m_hWnd, kAboutCopyright)));
    EXPECT_NE(::GetTextColor(dc), RGB(255, 255, 255));  // the copyright line keeps the framework's colour
    EXPECT_EQ(::GetBkMode(dc), TRANSPARENT);
    ::ReleaseDC(dlg.m_hWnd, dc);
}

TEST_F(AboutDlgTest, ScalingShrinksTheListedControlsAtEveryCall) {
    const RECT before = ItemRect(dlg, kAboutLicence);
    const RECT button = ItemRect(dlg, kAboutNoticesButton);
    // 96 is the neutral value: the factor is 96 / 96 = 1, and the control keeps its size.
    dlg.ScaleControlsForDpi(96);
    EXPECT_EQ(ItemRect(dlg, kAboutLicence).right, before.right);
    dlg.ScaleControlsForDpi(120);
    RECT after = ItemRect(dlg, kAboutLicence);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // At 120 the factor is 96 / 120 = 0.8, rounded to the nearest pixel: a width of 101 gives 80.8
    // + 0.5, cut to 81. Only the size shrinks; the upper left corner stays.
    EXPECT_EQ(after.right - after.left, int((before.right - before.left) * 0.8 + 0.5));
    EXPECT_EQ(after.bottom - after.top, int((before.bottom - before.top) * 0.8 + 0.5));
    EXPECT_EQ(ItemRect(dlg, kAboutNoticesButton).right - button.left, int((button.right - button.left) * 0.8 + 0.5));
    // A second opening scales again rather than keeping the template's sizes.
    CAboutDlg second{nullptr, transport};
    ASSERT_TRUE(second.Create(kAboutDialogTemplate));
    // The second box opens at the width the first had before scaling, so a factor applied to one
    // box does not leak into the next.
    EXPECT_EQ(ItemRect(second, kAboutLicence).right - ItemRect(second, kAboutLicence).left, before.right - before.left);
    // The fixture's TearDown knows only dlg, so this window has to be destroyed here.
    second.DestroyWindow();
}

}  // namespace

namespace {

// The version lines and the copyright stand apart from each other, and each text is drawn in a
// colour that reads on the background around it (contrast ratio at least 4.5).
TEST_F(AboutDlgTest, VersionLinesStandApartAndReadOnTheirGround) {
    const int lines[] = {kAboutTopLine, kAboutTitle, kAboutBottomLine, kAboutCopyright};
    for (size_t i = 0; i < std::size(lines); ++i)
        for (size_t j = i + 1; j < std::size(lines); ++j) {
            RECT a = ItemRect(dlg, lines[i]), b = ItemRect(dlg, lines[j]), both;
            // IntersectRect gives FALSE for rectangles that merely touch, so lines may adjoin but
            // not share a pixel. The two loops visit each of the six pairs once.
            EXPECT_FALSE(::IntersectRect(&both, &a, &b)) << lines[i] << " and " << lines[j];
        }
    ::UpdateWindow(dlg.m_hWnd);
    for (int id : lines) {
        HWND item = ::GetDlgItem(dlg.m_hWnd, id);
        ::RedrawWindow(item, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const RECT at = ItemRect(dlg, id);
        auto log = DisplayTextLog(item);
        ASSERT_TRUE(log && !log->records.empty()) << id;
        // The newest record belongs to the repaint just forced; earlier ones may come from the
        // first showing of the box.
        const GdiTextRecord& r = log->records.back();
        // The ground: the dialog's pixels on a ring just outside the text's box.
        double worst = 21;
        for (int x = r.bounds.left - 1; x <= r.bounds.right; ++x)
            for (int y : {r.bounds.top - 1, r.bounds.bottom}) {
                // The record's bounds count from the control's corner and the pixels from the
                // dialog's, so the control's place is added. The right and bottom edges are
                // exclusive, which makes them the first pixels outside the text.
                const COLORREF ground = Pixel(at.left + x, at.top + y);
                // Keeps the lowest ratio found, so one unreadable spot fails the line. The start
                // value 21 is the ratio of black on white, the highest possible, and any sample
                // can only lower it.
                worst = std::min(worst, talvotest::ContrastRatio(r.color, ground));
            }
        EXPECT_GE(worst, 4.5) << id << " \"" << Utf16ToUtf8(r.text) << "\"";
    }
}

}  // namespace
