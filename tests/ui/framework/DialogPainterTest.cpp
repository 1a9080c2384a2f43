// The dialog painter on real dialogs in the headless display: header bars built from label and
// etched-line pairs and painted at computed pixels, the button-face background, the close button
// the painter answers for, its own caption when the INI file asks for it, and the border skin.
#include "ui/framework/skins/DialogPainter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Profile.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/PngPixels.h"
#include "tests/support/TempDir.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/GenDialog.h"
#include "ui/framework/skins/OneBorderSkin.h"

namespace {

enum : WORD { kPainterOk = IDOK, kPainterNamed = 300 };

std::vector<BYTE> PainterTemplate(DWORD extraStyle) {
    talvotest::DlgTemplate t;
    t.header(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | extraStyle, 7, 200, 120, u"Painted");
    // Label then line, line then label, and a pair with a real id (left alone).
    t.item(u"STATIC", u"Output", SS_LEFT, 10, 10, 40, 10, 0xFFFF);
    t.item(u"STATIC", u"", SS_ETCHEDHORZ, 55, 14, 130, 2, 0xFFFF);
    t.item(u"Static", u"", SS_ETCHEDHORZ, 55, 44, 130, 2, 0xFFFF);
    t.item(u"static", u"Input", SS_LEFT, 10, 40, 40, 10, 0xFFFF);
    t.item(u"STATIC", u"Named", SS_LEFT, 10, 70, 40, 10, kPainterNamed);
    t.item(u"STATIC", u"", SS_ETCHEDHORZ, 55, 74, 130, 2, 0xFFFF);
    t.item(u"BUTTON", u"OK", BS_DEFPUSHBUTTON, 140, 100, 50, 14, kPainterOk);
    return t.b;
}

class PainterDialog : public CGenDialog {
public:
    explicit PainterDialog(DWORD extraStyle = 0) : CGenDialog(0) {
        std::vector<BYTE> t = PainterTemplate(extraStyle);
        CreateIndirect(t.data(), DWORD(t.size()));
    }
    int closes = 0;
    void OnClose() { ++closes; }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PainterDialog, CGenDialog)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

RECT PainterChild(HWND dlg, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dlg, &a);
    ScreenToClient(dlg, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

std::vector<HWND> PainterChildren(HWND dlg) {
    std::vector<HWND> out;
    for (HWND w = GetWindow(dlg, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) out.push_back(w);
    return out;
}

class DialogPainterTest : public talvotest::FrameworkTest {
protected:
    void TearDown() override {
        CDialogPainter::SetHeaderColors(CLR_INVALID, CLR_INVALID);
        FrameworkTest::TearDown();
    }
};

TEST_F(DialogPainterTest, LabelAndLinePairsBecomeHeaderBarsPaintedAtComputedPixels) {
    const COLORREF text = RGB(255, 255, 0), back = RGB(0, 0, 160);
    CDialogPainter::SetHeaderColors(text, back);
    // The positions before the painter moves anything, from a dialog it does not paint.
    std::vector<RECT> before;
    {
        std::vector<BYTE> bytes = PainterTemplate(0);
        HWND plain = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), nullptr,
                                                nullptr, 0);
        ASSERT_NE(plain, nullptr);
        for (HWND w : PainterChildren(plain)) before.push_back(PainterChild(plain, w));
        DestroyWindow(plain);
    }
    PainterDialog dlg;
    ASSERT_NE(dlg.m_hWnd, nullptr);
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    talvotest::pumpMessages();
    const std::vector<HWND> kids = PainterChildren(dlg.m_hWnd);
    ASSERT_EQ(kids.size(), 7u);
    ASSERT_EQ(before.size(), 7u);

    struct Bar {
        size_t label, line;
    } bars[] = {{0, 1}, {3, 2}};
    for (const Bar& b : bars) {
        const RECT l = before[b.label], n = before[b.line];
        const RECT got = PainterChild(dlg.m_hWnd, kids[b.label]);
        // Widened by one pixel on each side to the line's right end, the top one pixel higher still.
        EXPECT_EQ(got.left, l.left - 1) << b.label;
        EXPECT_EQ(got.top, l.top - 2) << b.label;
        EXPECT_EQ(got.right, n.right + 1) << b.label;
        EXPECT_EQ(got.bottom, l.bottom + 1) << b.label;
        EXPECT_FALSE(IsWindowVisible(kids[b.line])) << b.line;
        HWND bar = kids[b.label];
        const int w = got.right - got.left, h = got.bottom - got.top;
        // Sunken frame: shadow top and left, highlight bottom and right; the header colour inside.
        EXPECT_EQ(DisplayGetPixel(bar, w / 2, 0), GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(DisplayGetPixel(bar, 0, h / 2), GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(DisplayGetPixel(bar, w / 2, h - 1), GetSysColor(COLOR_BTNHIGHLIGHT));
        EXPECT_EQ(DisplayGetPixel(bar, w - 1, h / 2), GetSysColor(COLOR_BTNHIGHLIGHT));
        EXPECT_EQ(DisplayGetPixel(bar, w - 5, h / 2), back);
        // The text starts 15 pixels in: nothing of it left of that, some of it right of it.
        int textLeft = 0, textRight = 0;
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                if (DisplayGetPixel(bar, x, y) != back) (x < 15 ? textLeft : textRight)++;
        EXPECT_EQ(textLeft, 0) << b.label;
        EXPECT_GT(textRight, 0) << b.label;
    }
    // A static with an id of its own is no label: it and its line stay as they were.
    EXPECT_TRUE(IsWindowVisible(kids[5]));
    const RECT named = PainterChild(dlg.m_hWnd, kids[4]);
    EXPECT_EQ(named.left, before[4].left);
    EXPECT_EQ(named.right, before[4].right);

    // The background is the button face.
    RECT client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(DisplayGetPixel(dlg.m_hWnd, client.right - 3, client.bottom / 2 + 5), GetSysColor(COLOR_BTNFACE));
    dlg.DestroyWindow();
}

TEST_F(DialogPainterTest, TheCloseButtonAreaAnswersAndAClickThereClosesTheDialog) {
    PainterDialog dlg;
    ASSERT_NE(dlg.m_hWnd, nullptr);
    dlg.ShowWindow(SW_SHOW);
    talvotest::pumpMessages();
    // No INI value: the dialog keeps its system menu and standard caption.
    EXPECT_TRUE(dlg.GetStyle() & WS_SYSMENU);
    RECT w;
    dlg.GetWindowRect(&w);
    const int fx = GetSystemMetrics(SM_CXDLGFRAME), fy = GetSystemMetrics(SM_CYDLGFRAME);
    const int right = w.right - fx - 2, left = right - (GetSystemMetrics(SM_CXSIZE) - 2);
    const int top = w.top + fy + 2, bottom = top + GetSystemMetrics(SM_CYSIZE) - 4;
    const POINT centre{(left + right) / 2, (top + bottom) / 2};
    struct Probe {
        POINT at;
        bool sysMenu;
    } probes[] = {{centre, true}, {{left, top}, true}, {{right - 1, bottom - 1}, true},
                  {{left - 1, centre.y}, false}, {{centre.x, bottom}, false}, {{right, centre.y}, false}};
    for (const Probe& p : probes) {
        const LRESULT hit = dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(p.at.x, p.at.y));
        EXPECT_EQ(hit == HTSYSMENU, p.sysMenu) << p.at.x - w.left << "," << p.at.y - w.top;
    }
    auto clientPoint = [&](POINT s) {
        ScreenToClient(dlg.m_hWnd, &s);
        return MAKELPARAM(s.x, s.y);
    };
    // Pressed there and released elsewhere: nothing but the capture ends.
    dlg.SendMessage(WM_NCLBUTTONDOWN, HTSYSMENU, MAKELPARAM(centre.x, centre.y));
    EXPECT_EQ(GetCapture(), dlg.m_hWnd);
    dlg.SendMessage(WM_MOUSEMOVE, 0, clientPoint({w.left + 20, w.top + 60}));
    dlg.SendMessage(WM_LBUTTONUP, 0, clientPoint({w.left + 20, w.top + 60}));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(dlg.closes, 0);
    // Pressed and released over the button: the dialog is asked to close.
    dlg.SendMessage(WM_NCLBUTTONDOWN, HTSYSMENU, MAKELPARAM(centre.x, centre.y));
    dlg.SendMessage(WM_LBUTTONUP, 0, clientPoint(centre));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(dlg.closes, 1);
    dlg.DestroyWindow();
}

TEST_F(DialogPainterTest, WithCaptionDrawingOnThePainterDrawsTheCaptionActiveOrInactive) {
    talvotest::TempDir dir;
    CBaseApp app(u"P", u"5.0");
    app.SetIniFile(u"painter.ini", u"WINTEST");
    ASSERT_TRUE(WritePrivateProfileStringW(u"WINTEST", u"NoCaptionDraw", u"0", app.GetIniPath()));
    PainterDialog dlg;
    ASSERT_NE(dlg.m_hWnd, nullptr);
    EXPECT_FALSE(dlg.GetStyle() & WS_SYSMENU);
    dlg.ShowWindow(SW_SHOW);
    ::SetForegroundWindow(dlg.m_hWnd);
    talvotest::pumpMessages();
    const int fy = GetSystemMetrics(SM_CYDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
    // The last row of the caption band is (nearly) the caption colour; probe left of the close button.
    auto bandBottom = [&](const std::string& name) {
        dlg.SendMessage(WM_NCPAINT, 1, 0);
        const std::string png = dir.file(name);
        EXPECT_TRUE(DisplayWritePng(dlg.m_hWnd, png));
        const talvotest::PngPixels p = talvotest::ReadPng(png);
        EXPECT_TRUE(p.ok());
        // The band is a gradient: its upper rows (below the 2-pixel edge) are near the highlight.
        if (p.ok()) {
            const COLORREF upper = p.colorref(p.width / 3, 2), lower = p.colorref(p.width / 3, caption + fy - 1);
            EXPECT_GT(GetRValue(upper) + GetGValue(upper) + GetBValue(upper),
                      GetRValue(lower) + GetGValue(lower) + GetBValue(lower) + 60)
                << std::hex << upper << " " << lower;
        }
        return p.ok() ? p.colorref(p.width / 3, caption + fy - 1) : CLR_INVALID;
    };
    auto near = [](COLORREF a, COLORREF b) {
        auto d = [](int x, int y) { return x > y ? x - y : y - x; };
        return d(GetRValue(a), GetRValue(b)) <= 12 && d(GetGValue(a), GetGValue(b)) <= 12 &&
               d(GetBValue(a), GetBValue(b)) <= 12;
    };
    dlg.SendMessage(WM_NCACTIVATE, TRUE, 0);
    const COLORREF active = bandBottom("active.png");
    EXPECT_TRUE(near(active, GetSysColor(COLOR_ACTIVECAPTION))) << std::hex << active;
    // A disabled dialog is painted inactive even when told it is active.
    dlg.EnableWindow(FALSE);
    dlg.SendMessage(WM_NCACTIVATE, TRUE, 0);
    const COLORREF disabled = bandBottom("disabled.png");
    EXPECT_TRUE(near(disabled, GetSysColor(COLOR_INACTIVECAPTION))) << std::hex << disabled;
    dlg.EnableWindow(TRUE);
    dlg.DestroyWindow();
}

TEST(OneBorderSkin, PartsComeFromTheirStripsOfTheBitmap) {
    // A 12 x 12 bitmap, margins 3 on every side: each of the nine regions its own colour, and
    // the edge strips striped so that tiling shows.
    HDC screen = GetDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 12, 12);
    HDC src = CreateCompatibleDC(screen);
    HGDIOBJ oldSrc = SelectObject(src, bmp);
    auto region = [](int x, int y) {
        const int cx = x < 3 ? 0 : x < 9 ? 1 : 2, cy = y < 3 ? 0 : y < 9 ? 1 : 2;
        return RGB(20 + cx * 80, 20 + cy * 80, ((x + y) % 6 == 0) ? 255 : 0);
    };
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) SetPixel(src, x, y, region(x, y));
    SelectObject(src, oldSrc);
    DeleteDC(src);

    HDC dc = CreateCompatibleDC(screen);
    HBITMAP target = CreateCompatibleBitmap(screen, 40, 30);
    HGDIOBJ oldTarget = SelectObject(dc, target);
    const COLORREF blank = RGB(1, 2, 3);
    auto clear = [&] {
        HBRUSH b = CreateSolidBrush(blank);
        RECT all{0, 0, 40, 30};
        FillRect(dc, &all, b);
        DeleteObject(b);
    };
    const RECT rect{2, 4, 32, 26};  // 30 x 22
    struct Probe {
        int x, y;   // in the target
        int sx, sy; // the bitmap pixel expected there (-1: untouched)
    };
    struct Case {
        UINT parts;
        std::vector<Probe> probes;
    } cases[] = {
        // Top edge: source x 3..9 (6 wide) tiled from the rectangle's left, rows 0..3.
        {COneBorderSkin::kTop, {{2, 4, 3, 0}, {2 + 7, 5, 3 + 1, 1}, {31, 6, 3 + (29 % 6), 2}, {2, 7, -1, -1}}},
        // Bottom edge at bottom - 3.
        {COneBorderSkin::kBottom, {{2, 23, 3, 9}, {2 + 13, 25, 3 + 1, 11}, {2, 22, -1, -1}}},
        // Left edge: source rows 3..9 tiled down, columns 0..3.
        {COneBorderSkin::kLeft, {{2, 4, 0, 3}, {4, 4 + 8, 2, 3 + 2}, {5, 10, -1, -1}}},
        // Right edge at right - 3, source columns 9..12.
        {COneBorderSkin::kRight, {{29, 4, 9, 3}, {31, 4 + 20, 11, 3 + 2}, {28, 10, -1, -1}}},
        // The four corners.
        {COneBorderSkin::kTopLeft | COneBorderSkin::kTopRight | COneBorderSkin::kBottomLeft |
             COneBorderSkin::kBottomRight,
         {{2, 4, 0, 0}, {31, 4, 11, 0}, {2, 25, 0, 11}, {31, 25, 11, 11}, {15, 4, -1, -1}}},
    };
    for (const Case& c : cases) {
        clear();
        DrawBorderParts(dc, bmp, rect, c.parts, 3, 3, 3, 3);
        for (const Probe& p : c.probes) {
            const COLORREF want = p.sx < 0 ? blank : region(p.sx, p.sy);
            EXPECT_EQ(GetPixel(dc, p.x, p.y), want) << std::hex << c.parts << " at " << std::dec << p.x << "," << p.y;
        }
    }
    // Narrower than one tile: a single cut tile, nothing outside the rectangle.
    clear();
    DrawBorderParts(dc, bmp, RECT{5, 5, 9, 20}, COneBorderSkin::kTop, 3, 3, 3, 3);
    EXPECT_EQ(GetPixel(dc, 8, 5), region(6, 0));
    EXPECT_EQ(GetPixel(dc, 9, 5), blank);
    // A top-right corner left of the left edge is not drawn.
    clear();
    DrawBorderParts(dc, bmp, RECT{5, 5, 7, 20}, COneBorderSkin::kTopRight, 3, 3, 3, 3);
    EXPECT_EQ(GetPixel(dc, 5, 5), blank);

    SelectObject(dc, oldTarget);
    DeleteObject(target);
    DeleteDC(dc);
    DeleteObject(bmp);
    ReleaseDC(nullptr, screen);
}

}  // namespace
