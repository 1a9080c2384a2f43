#include "ui/framework/skins/DialogPainter.h"

#include <cwctype>
#include <map>

#include "foundation/DrawUtil.h"
#include "foundation/Tiler.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/NonClientMetrics.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/skins/OneBorderSkin.h"

namespace {

COLORREF g_painterHeaderText = CLR_INVALID;
COLORREF g_painterHeaderBack = CLR_INVALID;
// The procedure each header bar had before.
std::map<HWND, WNDPROC>& PainterPrevProcs() {
    static std::map<HWND, WNDPROC> procs;
    return procs;
}

bool PainterIsStatic(HWND w) {
    WCHAR name[16] = {};
    if (GetClassNameW(w, name, 16) <= 0) return false;
    const char16_t want[] = u"static";
    for (int i = 0; i < 7; ++i)
        if (std::towlower(wint_t(name[i])) != wint_t(want[i])) return false;
    return true;
}

bool PainterIsFreeStatic(HWND w) { return PainterIsStatic(w) && (GetDlgCtrlID(w) & 0xFFFF) == 0xFFFF; }

RECT PainterChildRect(HWND parent, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(parent, &tl);
    ScreenToClient(parent, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

}  // namespace

void CDialogPainter::SetHeaderColors(COLORREF text, COLORREF background) {
    g_painterHeaderText = text;
    g_painterHeaderBack = background;
}

COLORREF CDialogPainter::HeaderTextColor() {
    return g_painterHeaderText == CLR_INVALID ? GetSysColor(COLOR_CAPTIONTEXT) : g_painterHeaderText;
}

COLORREF CDialogPainter::HeaderBackColor() {
    return g_painterHeaderBack == CLR_INVALID ? GetSysColor(COLOR_ACTIVECAPTION) : g_painterHeaderBack;
}

CDialogPainter::~CDialogPainter() {
    HookWindow(static_cast<HWND>(nullptr));
    delete m_borderSkin;
    delete m_tiler;
}

BOOL CDialogPainter::Attach(CWnd* dialog) {
    HWND hwnd = dialog ? dialog->GetSafeHwnd() : nullptr;
    if (!hwnd) return FALSE;
    m_dialog = dialog;
    m_toolWindow = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) ? TRUE : FALSE;
    if (GetHwnd() != hwnd && !HookWindow(hwnd)) return FALSE;
    if (!m_toolWindow) {
        int captionSwitch = 1;
        if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp())) captionSwitch = app->GetIniInt(u"NoCaptionDraw", 1);
        m_drawCaption = captionSwitch == 0 && !IsPropertyPage();
        if (m_drawCaption) dialog->ModifyStyle(WS_SYSMENU, 0);
    }
    BuildHeaderBars();
    return TRUE;
}

BOOL CDialogPainter::IsPropertyPage() const { return dynamic_cast<CPropertyPage*>(m_dialog) != nullptr; }

RECT CDialogPainter::CloseButtonRect() const {
    RECT w{};
    if (GetHwnd()) GetWindowRect(GetHwnd(), &w);
    const int width = w.right - w.left;
    const int fx = GetSystemMetrics(SM_CXDLGFRAME), fy = GetSystemMetrics(SM_CYDLGFRAME);
    const int right = width - fx - 2;
    const int top = fy + 2;
    return RECT{right - (GetSystemMetrics(SM_CXSIZE) - 2), top, right, top + GetSystemMetrics(SM_CYSIZE) - 4};
}

void CDialogPainter::BuildHeaderBars() {
    HWND dlg = GetHwnd();
    for (HWND w = GetWindow(dlg, GW_CHILD); w;) {
        HWND next = GetWindow(w, GW_HWNDNEXT);
        if (!next || !PainterIsFreeStatic(w) || !PainterIsFreeStatic(next)) {
            w = next;
            continue;
        }
        HWND label = nullptr, line = nullptr;
        for (HWND c : {w, next}) {
            const LONG type = GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK;
            if (type == 0) label = c;
            else if (type == SS_ETCHEDHORZ) line = c;
        }
        if (!label || !line) {
            w = next;
            continue;
        }
        const RECT lr = PainterChildRect(dlg, label), nr = PainterChildRect(dlg, line);
        const RECT bar{lr.left - 1, lr.top - 2, nr.right + 1, lr.bottom + 1};
        SetWindowPos(label, nullptr, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (!PainterPrevProcs().count(label)) {
            const auto prev = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HeaderBarProc)));
            PainterPrevProcs()[label] = prev;
        }
        ShowWindow(line, SW_HIDE);
        InvalidateRect(label, nullptr, TRUE);
        ++m_headerBars;
        w = GetWindow(next, GW_HWNDNEXT);
    }
}

LRESULT CALLBACK CDialogPainter::HeaderBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = PainterPrevProcs().find(window);
    const WNDPROC prev = it == PainterPrevProcs().end() ? nullptr : it->second;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        HBRUSH back = CreateSolidBrush(HeaderBackColor());
        FillRect(dc, &r, back);
        DeleteObject(back);
        // Sunken: shadow at the top and left, highlight at the bottom and right.
        HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
        HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
        RECT e{r.left, r.top, r.right - 1, r.top + 1};
        FillRect(dc, &e, shadow);
        e = RECT{r.left, r.top, r.left + 1, r.bottom - 1};
        FillRect(dc, &e, shadow);
        e = RECT{r.left, r.bottom - 1, r.right, r.bottom};
        FillRect(dc, &e, light);
        e = RECT{r.right - 1, r.top, r.right, r.bottom};
        FillRect(dc, &e, light);
        DeleteObject(shadow);
        DeleteObject(light);
        WCHAR text[256] = {};
        GetWindowTextW(window, text, 256);
        HFONT font = g_fontBold.GetSafeHandle() ? HFONT(g_fontBold)
                                                : reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, HeaderTextColor());
        RECT t{r.left + 15, r.top + 1, r.right, r.bottom};
        DrawTextW(dc, text, -1, &t, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        if (oldFont) SelectObject(dc, oldFont);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND) return TRUE;
    if (message == WM_NCDESTROY) {
        PainterPrevProcs().erase(window);
        if (prev) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
    }
    return prev ? CallWindowProcW(prev, window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

void CDialogPainter::DrawCloseButton(BOOL pushed) {
    HWND hwnd = GetHwnd();
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    RECT r = CloseButtonRect();
    DrawFrameControl(dc, &r, DFC_CAPTION, DFCS_CAPTIONCLOSE | (pushed ? DFCS_PUSHED : 0));
    ReleaseDC(hwnd, dc);
}

void CDialogPainter::PaintFrame() {
    HWND hwnd = GetHwnd();
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    RECT w;
    GetWindowRect(hwnd, &w);
    RECT whole{0, 0, w.right - w.left, w.bottom - w.top};
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    RECT client;
    GetClientRect(hwnd, &client);
    OffsetRect(&client, origin.x - w.left, origin.y - w.top);
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &whole, face);
    DeleteObject(face);
    const BOOL active = GetForegroundWindow() == hwnd && IsWindowEnabled(hwnd);
    const int fx = GetSystemMetrics(SM_CXDLGFRAME), fy = GetSystemMetrics(SM_CYDLGFRAME);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    RECT band{0, 0, whole.right, caption + fy};
    FillGradientV(dc, &band, GetSysColor(COLOR_BTNHIGHLIGHT),
                  GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION), 0xFFFFFFFF);
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    HFONT font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0) ? CreateFontIndirectW(&ncm.lfCaptionFont)
                                                                                    : nullptr;
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    WCHAR text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT t{fx, fy, whole.right, fy + caption};
    DrawTextW(dc, text, -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (oldFont) SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
    RECT close = CloseButtonRect();
    DrawFrameControl(dc, &close, DFC_CAPTION, DFCS_CAPTIONCLOSE | (m_pushed && m_tracking ? DFCS_PUSHED : 0));
    DrawEdge(dc, &whole, EDGE_RAISED, BF_RECT);
    ReleaseDC(hwnd, dc);
}

LRESULT CDialogPainter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = GetHwnd();
    if (m_toolWindow && message != WM_ERASEBKGND) return Default();
    const BOOL page = IsPropertyPage();
    switch (message) {
    case WM_ERASEBKGND: {
        if (page) return Default();
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT r;
        GetClientRect(hwnd, &r);
        if (m_backgroundSkin && m_tiler && m_borderSkin) {
            m_tiler->Tile(dc, &r);
            m_borderSkin->DrawAll(dc, r);
        } else {
            HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
            FillRect(dc, &r, face);
            DeleteObject(face);
        }
        return TRUE;
    }
    case WM_SIZE:
        if (!page) InvalidateRect(hwnd, nullptr, TRUE);
        return Default();
    case WM_NCACTIVATE: {
        if (page) return Default();
        const BOOL active = wParam && IsWindowEnabled(hwnd);
        // The default procedure paints no caption while the window does not count as visible.
        const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
        SetWindowLongW(hwnd, GWL_STYLE, style & ~WS_VISIBLE);
        DefWindowProcW(hwnd, WM_NCACTIVATE, active, lParam);
        SetWindowLongW(hwnd, GWL_STYLE, style);
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
        return TRUE;
    }
    case WM_NCPAINT:
        if (page || !m_drawCaption) return Default();
        PaintFrame();
        return 0;
    case WM_NCHITTEST: {
        if (page) return Default();
        RECT w;
        GetWindowRect(hwnd, &w);
        const POINT p{GET_X_LPARAM(lParam) - w.left, GET_Y_LPARAM(lParam) - w.top};
        const RECT close = CloseButtonRect();
        if (PtInRect(&close, p)) return HTSYSMENU;
        return Default();
    }
    case WM_NCLBUTTONDOWN:
        if (page || wParam != HTSYSMENU) return Default();
        m_tracking = TRUE;
        m_pushed = TRUE;
        SetCapture(hwnd);
        DrawCloseButton(TRUE);
        return 0;
    case WM_MOUSEMOVE: {
        if (!m_tracking) return Default();
        if (GetCapture() != hwnd) {
            m_tracking = FALSE;
            m_pushed = FALSE;
            SendMessageW(hwnd, WM_NCPAINT, 1, 0);
            return 0;
        }
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        RECT w;
        GetWindowRect(hwnd, &w);
        p.x -= w.left;
        p.y -= w.top;
        const RECT close = CloseButtonRect();
        const BOOL inside = PtInRect(&close, p);
        if (inside != m_pushed) {
            m_pushed = inside;
            DrawCloseButton(inside);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!m_tracking) return Default();
        m_tracking = FALSE;
        ReleaseCapture();
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        RECT w;
        GetWindowRect(hwnd, &w);
        p.x -= w.left;
        p.y -= w.top;
        const RECT close = CloseButtonRect();
        m_pushed = FALSE;
        if (PtInRect(&close, p)) {
            DrawCloseButton(FALSE);
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    }
    default:
        return Default();
    }
}
