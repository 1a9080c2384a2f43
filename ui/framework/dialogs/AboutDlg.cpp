/*
 * Runs the About dialog with two animations: pictures that slide apart over the credits, and a
 * notices panel that grows downward. A click on the left picture or the notices button starts a
 * timer. Its ticks go through AnimationTick, which changes m_slideOffset or m_noticesHeight by
 * m_step and invalidates the area, and OnPaint draws from those values. At the far end the dialog
 * waits, then ResumeFromFarEnd reverses the step until the value is back at 0. Both animations
 * share m_step and the waiting fields, so m_busy lets only one run at a time.
 */
#include "ui/framework/dialogs/AboutDlg.h"

#include <algorithm>

#include "foundation/ColorUtil.h"
#include "foundation/ModuleVersion.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/String.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/MemDC.h"

namespace {
// Where the two pictures meet before they slide apart.
int g_pictureLeft = 35;
int g_pictureTop = 132;

constexpr UINT kBackgroundBitmap = 1384;
constexpr UINT kLeftBitmap = 1385;
constexpr UINT kRightBitmap = 1386;
constexpr UINT kLogoBitmaps[4] = {965, 966, 980, 1389};
constexpr UINT kNoticeStrings[7] = {17549, 17550, 18436, 18633, 18634, 18655, 18656};
// DrawKeyed leaves pixels of exactly this colour undrawn.
constexpr COLORREF kKeyColour = RGB(255, 0, 255);
constexpr COLORREF kCopyrightColour = RGB(200, 200, 200);
constexpr int kNoticesLeft = 250;
constexpr int kNoticesTop = 80;

// A bitmap that did not load has size 0 by 0, which the drawing code takes as nothing to draw.
SIZE BitmapSize(const CBitmap& bitmap) {
    BITMAP bm{};
    if (!bitmap.GetSafeHandle() || !bitmap.GetBitmap(&bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

void DrawKeyed(HDC dest, HDC scratch, const CBitmap& bitmap, int x, int y) {
    const SIZE s = BitmapSize(bitmap);
    if (s.cx <= 0 || s.cy <= 0) return;
    HGDIOBJ old = SelectObject(scratch, bitmap.GetSafeHandle());
    TransparentBlt(dest, x, y, s.cx, s.cy, scratch, 0, 0, s.cx, s.cy, kKeyColour);
    // Puts the old object back, because a bitmap cannot be deleted while it is selected into a DC.
    SelectObject(scratch, old);
}

CString VersionValue(LPCWSTR key) {
    CString v;
    // A null name means the program's executable, whichever module this code is linked into.
    GetModuleVersionString(GetModuleHandleW(nullptr), key, &v);
    return v;
}

CString NoticesText() {
    CString text;
    for (size_t i = 0; i < std::size(kNoticeStrings); ++i) {
        CString part;
        part.LoadString(kNoticeStrings[i]);
        text += part;
        // A blank line goes between two notices, with none after the last.
        if (i + 1 < std::size(kNoticeStrings)) text += u"\n\n";
    }
    return text;
}
}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_BN_CLICKED(kAboutNoticesButton, &CAboutDlg::OnNotices)
    ON_WM_TIMER()
    ON_WM_NCHITTEST()
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent, const IAboutTransport& transport)
    : CDialog(kAboutDialogTemplate, parent), m_transport(transport) {}

CAboutDlg::~CAboutDlg() {
    m_background.DeleteObject();
    m_leftPicture.DeleteObject();
    m_rightPicture.DeleteObject();
    for (CBitmap& logo : m_logos) logo.DeleteObject();
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const CString title = VersionValue(u"ProductName") + u" " + VersionValue(u"Comments") + u"(" +
                          VersionValue(u"ProductVersion") + u")";
    SetDlgItemText(kAboutTitle, title);
    if (CWnd* w = GetDlgItem(kAboutTitle)) w->SetFont(&g_fontBold96);
    CString licence;
    licence.LoadString(kAboutLicenceString);
    SetDlgItemText(kAboutLicence, licence);
    for (int id : {kAboutLicenceMore, kAboutLicence, kAboutCopyright, kAboutNoticesButton})
        if (CWnd* w = GetDlgItem(id)) w->SetFont(&g_fontNormal96);

    // Every opening scales: scaling only the first one left later openings at template size.
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    // Without a screen DC the value is 0, and ScaleControlsForDpi then leaves the controls as they
    // are.
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) DeleteDC(screen);
    ScaleControlsForDpi(dpi);

    m_background.LoadBitmap(kBackgroundBitmap);
    m_leftPicture.LoadBitmap(kLeftBitmap);
    m_rightPicture.LoadBitmap(kRightBitmap);
    const SIZE size = BitmapSize(m_background);
    // If the background did not load, the dialog keeps its template size.
    if (size.cx > 0 && size.cy > 0) SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (size_t i = 0; i < std::size(m_logos); ++i) m_logos[i].LoadBitmap(kLogoBitmaps[i]);
    // Has to follow the scaling and the resizing, because it reads the controls' sizes and the
    // client's edges.
    LayoutControls();
    return TRUE;
}

void CAboutDlg::ScaleControlsForDpi(int dpi) {
    if (dpi == 96 || dpi <= 0) return;
    // Higher resolutions shrink the controls: at 144 dpi f is 2/3, so a width of 300 becomes 200.
    // The 0.5 rounds to the nearest pixel. Only sizes change here; LayoutControls sets the
    // positions.
    const double f = 96.0 / dpi;
    for (int id : {kAboutTopLine, kAboutTitle, kAboutBottomLine, kAboutCopyright, kAboutNoticesButton, kAboutLicence,
                   kAboutLicenceMore}) {
        CWnd* w = GetDlgItem(id);
        if (!w) continue;
        RECT r;
        w->GetWindowRect(&r);
        ScreenToClient(&r);
        w->MoveWindow(r.left, r.top, int((r.right - r.left) * f + 0.5), int((r.bottom - r.top) * f + 0.5));
    }
}

void CAboutDlg::LayoutControls() {
    RECT client;
    GetClientRect(&client);
    const int R = client.right;
    const int B = client.bottom;
    // Places a control by its right edge; returns its height.
    auto place = [this](int id, int x, int y) {
        CWnd* w = GetDlgItem(id);
        // A missing control has height 0, so the ones below it move up.
        if (!w) return 0;
        RECT r;
        w->GetWindowRect(&r);
        const int cx = r.right - r.left;
        const int cy = r.bottom - r.top;
        w->MoveWindow(x - cx, y, cx, cy);
        return cy;
    };
    // The three lines are stacked from here down. With B at 400 the top line stands at 245; if it
    // is 2 high, the title follows at 245 + 2 + 4 = 251.
    int y = B - 155;
    y += place(kAboutTopLine, R - 50, y);
    y += 4;
    y += place(kAboutTitle, R - 50, y);
    y += 4;
    place(kAboutBottomLine, R - 50, y);
    place(kAboutCopyright, R - 15, B - 75);
    if (CWnd* w = GetDlgItem(kAboutNoticesButton)) {
        RECT r;
        w->GetWindowRect(&r);
        w->MoveWindow(client.left + 15, B - 105, r.right - r.left, r.bottom - r.top);
    }
    // The right edge does not depend on m_noticesHeight, so it can be used while the panel is
    // closed.
    const int noticesRight = NoticesRect().right;
    y = kNoticesTop;
    y += place(kAboutLicence, noticesRight, y);
    y += 4;
    place(kAboutLicenceMore, noticesRight, y);
}

RECT CAboutDlg::LeftPictureRect() const {
    const SIZE s = BitmapSize(m_leftPicture);
    // The left picture stops at -100, which it reaches at an offset of 135 when it starts from 35.
    // The right picture goes on alone.
    const int left = std::max(g_pictureLeft - m_slideOffset, -100);
    return RECT{left, g_pictureTop, left + s.cx, g_pictureTop + s.cy};
}

RECT CAboutDlg::RightPictureRect() const {
    const SIZE s = BitmapSize(m_rightPicture);
    const int left = g_pictureLeft + m_slideOffset;
    return RECT{left, g_pictureTop, left + s.cx, g_pictureTop + s.cy};
}

RECT CAboutDlg::CreditsRect() const {
    const RECT a = LeftPictureRect();
    const RECT b = RightPictureRect();
    // The panel spans both pictures, so it widens as they part; the trim below keeps it 15 pixels
    // inside their top and bottom.
    RECT u{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
    u.top += 15;
    u.bottom -= 15;
    return u;
}

RECT CAboutDlg::NoticesRect() const {
    RECT client{};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    return RECT{kNoticesLeft, kNoticesTop, client.right - 15, kNoticesTop + m_noticesHeight};
}

RECT CAboutDlg::DragBandRect() const {
    RECT client{};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    client.right -= 35;
    client.bottom = 80;
    return client;
}

// Nothing is erased, even for the areas invalidated with TRUE: OnPaint draws the background bitmap
// itself.
BOOL CAboutDlg::OnEraseBkgnd(CDC*) { return FALSE; }

void CAboutDlg::OnPaint() {
    CPaintDC paint(this);
    CMemDC mem(&paint);
    HDC dc = mem.GetSafeHdc();
    HDC scratch = CreateCompatibleDC(dc);
    // oldPalette stays null when there is no halftone palette, and nothing is then put back at the
    // end.
    HPALETTE oldPalette = g_halftonePalette.GetSafeHandle()
                              ? SelectPalette(dc, reinterpret_cast<HPALETTE>(g_halftonePalette.GetSafeHandle()), FALSE)
                              : nullptr;
    RealizePalette(dc);
    SetStretchBltMode(dc, HALFTONE);
    const SIZE bg = BitmapSize(m_background);
    if (bg.cx > 0) {
        HGDIOBJ old = SelectObject(scratch, m_background.GetSafeHandle());
        BitBlt(dc, 0, 0, bg.cx, bg.cy, scratch, 0, 0, SRCCOPY);
        SelectObject(scratch, old);
    }

    HPEN cross = CreatePen(PS_SOLID, 3, kCrossColour);
    HGDIOBJ oldPen = SelectObject(dc, cross);
    const RECT c = CrossRect();
    MoveToEx(dc, c.left + 1, c.top + 1, nullptr);
    LineTo(dc, c.right - 1, c.bottom - 1);
    MoveToEx(dc, c.right - 1, c.top + 1, nullptr);
    LineTo(dc, c.left + 1, c.bottom - 1);

    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    if (m_slideOffset != 0) {
        RECT r = CreditsRect();
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        HBRUSH panel = CreateSolidBrush(kPanelColour);
        FillRect(dc, &r, panel);
        DeleteObject(panel);
        CString credits;
        credits.LoadString(kAboutCreditsString);
        DrawTextW(dc, credits.GetString(), -1, &r, DT_CENTER);
    }
    if (m_noticesHeight != 0) {
        HGDIOBJ oldFont = SelectObject(dc, g_fontNormal96.GetSafeHandle() ? g_fontNormal96.GetSafeHandle() : GetStockObject(DEFAULT_GUI_FONT));
        RECT r = NoticesRect();
        HBRUSH black = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        // Two frames of one pixel make a border 2 wide. The rectangle shrinks with each, so the
        // fill that follows spares them.
        for (int i = 0; i < 2; ++i) {
            FrameRect(dc, &r, black);
            InflateRect(&r, -1, -1);
        }
        HBRUSH panel = CreateSolidBrush(kPanelColour);
        FillRect(dc, &r, panel);
        DeleteObject(panel);
        InflateRect(&r, -5, -5);
        int x = r.left;
        for (const CBitmap& logo : m_logos) {
            DrawKeyed(dc, scratch, logo, x, r.top);
            // Each logo is followed by a gap of 15 pixels. One that did not load adds only the
            // gap.
            x += BitmapSize(logo).cx + 15;
        }
        r.top += 40;
        const CString notices = NoticesText();
        DrawTextW(dc, notices.GetString(), -1, &r, DT_WORDBREAK);
        SelectObject(dc, oldFont);
    }
    SetTextColor(dc, oldText);
    SetBkMode(dc, oldMode);

    // The pictures are drawn after the credits panel so that they lie over it.
    const RECT lp = LeftPictureRect();
    DrawKeyed(dc, scratch, m_leftPicture, lp.left, lp.top);
    const RECT rp = RightPictureRect();
    DrawKeyed(dc, scratch, m_rightPicture, rp.left, rp.top);

    // The cross's pen must leave the DC before it can be deleted.
    SelectObject(dc, oldPen);
    DeleteObject(cross);
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    DeleteDC(scratch);
}

void CAboutDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    // A click anywhere ends the wait at the far end.
    if (m_waiting) {
        ResumeFromFarEnd();
        return;
    }
    const RECT lp = LeftPictureRect();
    // No animation starts while the transport runs. When m_busy is off the offset is 0, so the
    // click is tested against the picture's resting place.
    if (!m_busy && !m_transport.IsTransportRunning() && PtInRect(&lp, point)) {
        m_slideTimer = SetTimer(kAboutSlideTimer, kAboutTickMs, nullptr);
        m_busy = TRUE;
        ShowLicence(SW_HIDE);
        return;
    }
    CDialog::OnLButtonDown(nFlags, point);
}

void CAboutDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    const RECT c = CrossRect();
    if (PtInRect(&c, point)) {
        // Posted, not sent, so the dialog closes after this handler has returned.
        PostMessage(WM_CLOSE);
        return;
    }
    CDialog::OnLButtonUp(nFlags, point);
}

void CAboutDlg::OnNotices() {
    if (m_busy || m_transport.IsTransportRunning()) return;
    m_noticesTimer = SetTimer(kAboutNoticesTimer, kAboutTickMs, nullptr);
    m_busy = TRUE;
    ShowVersionLines(SW_HIDE);
}

void CAboutDlg::ShowVersionLines(int show) {
    for (int id : {kAboutTopLine, kAboutBottomLine, kAboutCopyright, kAboutTitle})
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(show);
}

void CAboutDlg::ShowLicence(int show) {
    for (int id : {kAboutLicence, kAboutLicenceMore})
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(show);
}

void CAboutDlg::OnTimer(UINT_PTR nIDEvent) {
    if (m_slideTimer && nIDEvent == m_slideTimer) SlideTick();
    else if (m_noticesTimer && nIDEvent == m_noticesTimer) NoticesTick();
    else if (m_waiting && nIDEvent == kAboutWaitTimer) ResumeFromFarEnd();
    else CDialog::OnTimer(nIDEvent);
}

void CAboutDlg::SlideTick() {
    // TRUE comes only once the pictures are back together, so the licence lines stay hidden
    // through the wait at the far end.
    if (AnimationTick(m_slideOffset, kAboutSlideEnd, m_slideTimer, kAboutSlideTimer)) ShowLicence(SW_SHOW);
}

void CAboutDlg::NoticesTick() {
    if (AnimationTick(m_noticesHeight, kAboutNoticesEnd, m_noticesTimer, kAboutNoticesTimer)) ShowVersionLines(SW_SHOW);
}

// At the far end the animation stops its timer and waits in the message loop for a click or ten
// seconds, rather than polling the mouse on the user-interface thread.
BOOL CAboutDlg::AnimationTick(int& value, int end, UINT_PTR& timer, UINT_PTR id) {
    // Tested before the step, so the value may pass the end: with an end of 100 and a step of 8 it
    // goes from 96 to 104, and the next tick begins the wait.
    if (value >= end) {
        KillTimer(timer);
        m_waitingTimer = id;
        m_waiting = TRUE;
        SetTimer(kAboutWaitTimer, kAboutWaitMs, nullptr);
        return FALSE;
    }
    value += m_step;
    InvalidateAnimation(id);
    // On the way out the value is above 0 and the animation goes on; only the way back gets past
    // this line.
    if (value > 0) return FALSE;
    KillTimer(timer);
    timer = 0;
    value = 0;
    // ResumeFromFarEnd made the step negative. Turning it round again lets the next animation, of
    // either kind, start outward.
    m_step = -m_step;
    m_busy = FALSE;
    return TRUE;
}

void CAboutDlg::InvalidateAnimation(UINT_PTR id) {
    if (id == kAboutSlideTimer) InvalidateSlide();
    else InvalidateNotices();
}

// Reached by a click or by the wait timer, whichever comes first, so the timer is stopped here for
// both cases.
void CAboutDlg::ResumeFromFarEnd() {
    KillTimer(kAboutWaitTimer);
    m_waiting = FALSE;
    // The first step back is taken here at once, because a value still at the end would make the
    // next tick wait again. One step is enough, since the last outward step began below the end:
    // 104 goes back to 96 against an end of 100.
    m_step = -m_step;
    const BOOL slide = m_waitingTimer == kAboutSlideTimer;
    (slide ? m_slideOffset : m_noticesHeight) += m_step;
    InvalidateAnimation(m_waitingTimer);
    (slide ? m_slideTimer : m_noticesTimer) = SetTimer(m_waitingTimer, kAboutTickMs, nullptr);
    // Cleared last: the lines above still need it to choose the value, the area and the timer.
    m_waitingTimer = 0;
}

void CAboutDlg::InvalidateSlide() {
    RECT client;
    GetClientRect(&client);
    const RECT lp = LeftPictureRect();
    // The band runs across the whole client, so the places the pictures have just left are
    // repainted too.
    RECT band{client.left, lp.top, client.right, lp.bottom};
    InvalidateRect(&band, TRUE);
}

void CAboutDlg::InvalidateNotices() {
    RECT r = NoticesRect();
    // Invalidates the panel's full open height, not its present one, so the strip that a shrinking
    // panel uncovers is repainted.
    r.bottom = kNoticesTop + kAboutNoticesEnd;
    InvalidateRect(&r, TRUE);
}

LRESULT CAboutDlg::OnNcHitTest(CPoint point) {
    POINT p{point.x, point.y};
    ::ScreenToClient(m_hWnd, &p);
    const RECT band = DragBandRect();
    // Lets the user drag the dialog by its upper band. Presses there count as caption clicks and
    // do not reach OnLButtonDown, which is why the band stops short of the right edge. The base
    // class gets the point in screen coordinates, as it came.
    if (PtInRect(&band, p)) return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

HBRUSH CAboutDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (!IsHighColor() || !pWnd || (nCtlColor != CTLCOLOR_STATIC && nCtlColor != CTLCOLOR_BTN)) return brush;
    WCHAR cls[64] = {};
    ::GetClassNameW(pWnd->m_hWnd, cls, 64);
    // Trackbars keep the brush of the base class.
    if (CString(cls).CompareNoCase(u"msctls_trackbar32") == 0) return brush;
    pDC->SetBkMode(TRANSPARENT);
    // The copyright in a lighter grey than the other lines, still readable on the dark ground.
    pDC->SetTextColor(pWnd->GetDlgCtrlID() == kAboutCopyright ? kCopyrightColour : RGB(255, 255, 255));
    // With the hollow brush and transparent text, the background picture shows through the
    // controls. A stock brush needs no deleting.
    return reinterpret_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
}

void CAboutDlg::OnDestroy() {
    if (m_slideOffset != 0) KillTimer(kAboutSlideTimer);
    if (m_noticesHeight != 0) KillTimer(kAboutNoticesTimer);
    if (m_waiting) KillTimer(kAboutWaitTimer);
    CDialog::OnDestroy();
}
