/*
 * Runs the window that shows a panel: messages enter through PanelWindowProc, which finds the
 * object in the window's extra bytes and hands them to WindowProc. Mouse positions are moved into
 * surface coordinates by adding the scroll position, and painting and invalidation convert between
 * the same two systems. A press sets the anchor widget, which the keyboard then steps, and opens a
 * gesture that the release or CancelDrag closes. While a widget is hot it receives the mouse
 * wherever the pointer is, and the scrolling keys are refused.
 */
#include "panels/PanelWindow.h"
#include "panels/PanelFonts.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "panels/Panel.h"
#include "panels/Widget.h"
#include "panels/WidgetBindingDlg.h"
#include "panels/WidgetCtl.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"

namespace {

const WCHAR kClassName[] = u"FenwirthPanelCraftPanel";

// The object's address arrives as the creation parameter and is kept in slot 0 of the extra bytes.
// Messages sent before WM_CREATE find that slot empty and get the default handling, as do those
// that come after the destructor has cleared it.
LRESULT CALLBACK PanelWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(cs ? cs->lpCreateParams : nullptr));
    }
    auto* window = reinterpret_cast<CPanelWindow*>(GetWindowLongPtrW(hwnd, 0));
    if (window && message == WM_CREATE) window->AttachHandle(hwnd);
    if (!window || window->GetHwnd() != hwnd) return DefWindowProcW(hwnd, message, wParam, lParam);
    return window->WindowProc(message, wParam, lParam);
}

}  // namespace

CPanelWindow::CPanelWindow(CPanel* panel) : m_panel(panel) {}

CPanelWindow::~CPanelWindow() {
    if (m_hwnd) {
        // Cleared first, so the messages that DestroyWindow sends go to the default procedure and
        // not into an object being destroyed.
        SetWindowLongPtrW(m_hwnd, 0, 0);
        DestroyWindow(m_hwnd);
    }
    // The sink holds this pointer, so the panel, which may outlive the window, must let go of it.
    if (m_panel) m_panel->SetWidgetChangedSink(nullptr);
}

BOOL CPanelWindow::RegisterPanelWindowClass() {
    // Only success is remembered, so a failed registration is tried again on the next call.
    static BOOL registered = FALSE;
    if (registered) return TRUE;
    WNDCLASSW wc = {};
    // Without this style the system sends no WM_LBUTTONDBLCLK, and OnMouse would see two plain
    // presses.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &PanelWindowProc;
    // Room for the object pointer that PanelWindowProc keeps at index 0.
    wc.cbWndExtra = sizeof(void*);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClassName;
    registered = RegisterClassW(&wc) != 0;
    return registered;
}

HWND CPanelWindow::Create(HWND parent, UINT id, const RECT* rect) {
    if (!RegisterPanelWindowClass()) return nullptr;
    const RECT r = rect ? *rect : RECT{0, 0, 64, 64};
    // Set before creation so the messages creation sends already reach the object.
    HWND hwnd = CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                GetModuleHandleW(nullptr), this);
    if (!hwnd) return nullptr;
    m_hwnd = hwnd;
    m_id = id;
    // Has to come before the height source below, which copies the line height as it is now and
    // does not follow later changes to m_lineHeight.
    MeasureFont();
    if (m_panel) {
        m_panel->SetWidgetChangedSink([this](CWidget* w) { InvalidateWidget(w); });
        const int lh = m_lineHeight;
        // Name text is two pixels lower than the line but at least 8: a line of 13 gives 11, a
        // line of 9 gives 8.
        m_panel->SetTextHeightSource([lh](BOOL nameFont) { return nameFont ? std::max(8, lh - 2) : lh; });
    }
    CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_SIZEGRIP, 0, 0, 0, 0, hwnd,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(2)), GetModuleHandleW(nullptr), nullptr);
    return hwnd;
}

// Selects the bold font into the window's DC and takes the line height and average character width
// from its metrics. Without a DC or metrics the previous values stay. The minimums of 1 and 8 keep
// scroll steps from becoming zero.
void CPanelWindow::MeasureFont() {
    HDC dc = GetDC(m_hwnd);
    if (!dc) return;
    LOGFONTW lf{};
    // The bold form of the panel font, or of the standard GUI font standing in for it.
    if (!GetPanelFontDescription(FALSE, 700, &lf)) {
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        lf.lfWeight = 700;
    }
    HFONT bold = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, bold ? reinterpret_cast<HGDIOBJ>(bold) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) {
        m_charWidth = std::max<int>(1, tm.tmAveCharWidth);
        m_lineHeight = std::max<int>(8, tm.tmHeight + tm.tmExternalLeading);
    }
    // The font has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    if (bold) DeleteObject(bold);
    ReleaseDC(m_hwnd, dc);
}

void CPanelWindow::SetHot(CWidget* widget, HWND captureTo) {
    // The first widget to become hot keeps the mouse; later requests are ignored until ReleaseHot.
    if (m_hot) return;
    m_hot = widget;
    if (captureTo) SetCapture(captureTo);
}

void CPanelWindow::ReleaseHot() {
    m_hot = nullptr;
    // Capture held by another window is not this one's to release.
    if (GetCapture() == m_hwnd) ReleaseCapture();
}

// Must run before the widget is deleted, as m_hot and m_anchor are plain pointers that later input
// would follow.
void CPanelWindow::ForgetWidget(CWidget* widget) {
    if (m_hot == widget) ReleaseHot();
    if (m_anchor == widget) m_anchor = nullptr;
}

void CPanelWindow::SurfaceToScreen(POINT* pt) const {
    pt->x -= m_scrollX;
    pt->y -= m_scrollY;
    ClientToScreen(m_hwnd, pt);
}

void CPanelWindow::PutCursor(int x, int y) {
    POINT pt{x, y};
    SurfaceToScreen(&pt);
    SetCursorPos(pt.x, pt.y);
}

BOOL CPanelWindow::GetContentRect(RECT* r) const {
    CWCluster* root = m_panel ? m_panel->GetRootCluster() : nullptr;
    if (!root || !root->GetControl()) return FALSE;
    *r = root->GetControl()->GetBounds();
    return TRUE;
}

// The largest scroll position on one axis: content ending at 500 in a client area of 200 gives
// 300, and content that fits gives 0. Without a root control there is nothing to scroll either.
int CPanelWindow::Extent(int bar) const {
    RECT content{}, client{};
    if (!GetContentRect(&content)) return 0;
    GetClientRect(m_hwnd, &client);
    // The surface runs from its origin to the content's far edge.
    const int size = bar == SB_VERT ? content.bottom : content.right;
    const int shown = bar == SB_VERT ? client.bottom : client.right;
    return std::max(0, size - shown);
}

// Showing or hiding one bar changes the client area the other is measured against, so the two
// update methods call each other. The m_inV and m_inH flags end that recursion: the nested call
// back into a method already running returns at once.
void CPanelWindow::UpdateVScroll() {
    if (m_inV || !m_hwnd) return;
    m_inV = TRUE;
    const int extent = Extent(SB_VERT);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_POS;
    // As the system does with an empty range, a bar with nothing to scroll goes.
    ShowScrollBar(m_hwnd, SB_VERT, extent > 0);
    if (extent == 0) {
        m_scrollY = 0;
        SetScrollInfo(m_hwnd, SB_VERT, &si, TRUE);
    } else {
        // When the window grows or the content shrinks, the position is pulled back to the new
        // end: 300 becomes 120 if only 120 is left to scroll.
        m_scrollY = std::min(m_scrollY, extent);
        si.nMax = extent;
        si.nPos = m_scrollY;
        SetScrollInfo(m_hwnd, SB_VERT, &si, TRUE);
    }
    UpdateHScroll();
    m_inV = FALSE;
}

void CPanelWindow::UpdateHScroll() {
    if (m_inH || !m_hwnd) return;
    m_inH = TRUE;
    const int extent = Extent(SB_HORZ);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_POS;
    // As the system does with an empty range, a bar with nothing to scroll goes.
    ShowScrollBar(m_hwnd, SB_HORZ, extent > 0);
    if (extent == 0) {
        m_scrollX = 0;
        SetScrollInfo(m_hwnd, SB_HORZ, &si, TRUE);
    } else {
        m_scrollX = std::min(m_scrollX, extent);
        si.nMax = extent;
        si.nPos = m_scrollX;
        SetScrollInfo(m_hwnd, SB_HORZ, &si, TRUE);
    }
    UpdateVScroll();
    m_inH = FALSE;
}

void CPanelWindow::InvalidateWidget(CWidget* widget) {
    if (!m_hwnd || !widget) return;
    RECT r{};
    // A cluster, or a widget that cannot give its bounds, repaints the whole window.
    if (widget->IsCluster() || !widget->GetBounds(&r)) {
        InvalidateRect(m_hwnd, nullptr, FALSE);
        return;
    }
    // Bounds are in surface coordinates, but InvalidateRect wants the window's.
    OffsetRect(&r, -m_scrollX, -m_scrollY);
    InvalidateRect(m_hwnd, &r, FALSE);
}

void CPanelWindow::OnSize() {
    RECT content{};
    if (!m_sizeHandled && GetContentRect(&content)) m_sizeHandled = TRUE;
    // Each call fits its own bar and then the other, so making both measures the vertical bar
    // again after the horizontal one has settled.
    UpdateVScroll();
    UpdateHScroll();
    UpdateWindow(m_hwnd);
}

void CPanelWindow::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hwnd, &ps);
    if (!dc) return;
    const RECT area = ps.rcPaint;
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w > 0 && h > 0) {
        // Drawn off screen first, so a dragged thumb never flickers.
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
        // Lets the widgets draw in surface coordinates on a bitmap no larger than the dirty area:
        // with area.left 10 and a scroll of 30, surface x 40 falls on bitmap column 0.
        SetWindowOrgEx(mem, area.left + m_scrollX, area.top + m_scrollY, nullptr);
        RECT surface = area;
        OffsetRect(&surface, m_scrollX, m_scrollY);
        FillRect(mem, &surface, GetSysColorBrush(COLOR_BTNFACE));
        if (CWCluster* root = m_panel ? m_panel->GetRootCluster() : nullptr) root->Draw(mem, &surface);
        // BitBlt reads its source in logical coordinates, so the origin goes back to 0 before
        // copying from the bitmap's corner.
        SetWindowOrgEx(mem, 0, 0, nullptr);
        BitBlt(dc, area.left, area.top, w, h, mem, 0, 0, SRCCOPY);
        // The bitmap must be out of the DC before it is deleted.
        SelectObject(mem, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(mem);
    }
    EndPaint(m_hwnd, &ps);
}

void CPanelWindow::OnScroll(int bar, int code) {
    const int extent = Extent(bar);
    // A reference, so the code below moves whichever axis the bar stands for.
    int& pos = bar == SB_VERT ? m_scrollY : m_scrollX;
    RECT client{};
    GetClientRect(m_hwnd, &client);
    // A line step is two text lines or two characters: 26 pixels for a line height of 13.
    const int line = 2 * (bar == SB_VERT ? m_lineHeight : m_charWidth);
    const int page = bar == SB_VERT ? client.bottom : client.right;
    int next = pos;
    switch (code) {
    case SB_LINEUP: if (pos <= 0) return; next = pos - line; break;
    case SB_LINEDOWN: if (pos >= extent) return; next = pos + line; break;
    case SB_PAGEUP: next = std::max(0, pos - page); break;
    case SB_PAGEDOWN: next = std::min(extent, pos + page); break;
    case SB_THUMBPOSITION: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(m_hwnd, bar, &si);
        // Scales the thumb from the bar's range to the present extent, which may have changed
        // since the range was set: track position 150 of 300 with an extent of 600 gives 300. The
        // product is formed in 64 bits so that it cannot overflow.
        if (si.nMax > 0) next = std::min(extent, static_cast<int>(static_cast<long long>(extent) * si.nTrackPos / si.nMax));
        break;
    }
    case SB_TOP: if (pos == 0) return; next = 0; break;
    case SB_BOTTOM: if (pos == extent) return; next = extent; break;
    default: return;
    }
    // A line step may overshoot: 20 less 26 gives -6, which becomes 0.
    next = std::clamp(next, 0, extent);
    if (next == pos) return;
    pos = next;
    InvalidateRect(m_hwnd, nullptr, FALSE);
    SetScrollPos(m_hwnd, bar, pos, TRUE);
}

BOOL CPanelWindow::OnKeyDown(UINT key) {
    int bar = -1, code = 0;
    switch (key) {
    case VK_PRIOR: bar = SB_VERT, code = SB_PAGEUP; break;
    case VK_NEXT: bar = SB_VERT, code = SB_PAGEDOWN; break;
    case VK_END: bar = SB_VERT, code = SB_BOTTOM; break;
    case VK_HOME: bar = SB_VERT, code = SB_TOP; break;
    case VK_UP: bar = SB_VERT, code = SB_LINEUP; break;
    case VK_DOWN: bar = SB_VERT, code = SB_LINEDOWN; break;
    case VK_LEFT: bar = SB_HORZ, code = SB_LINEUP; break;
    case VK_RIGHT: bar = SB_HORZ, code = SB_LINEDOWN; break;
    default: break;
    }
    if (bar >= 0) {
        // Scrolling during a drag would move the surface under the held widget, so the key is
        // refused with a beep but still counts as used.
        if (m_hot) MessageBeep(0);
        else OnScroll(bar, code);
        return TRUE;
    }
    // Other keys reach the hook only while no window of this thread holds the mouse.
    return !GetCapture() && m_keyHook && m_keyHook(key);
}

void CPanelWindow::OnChar(UINT ch) {
    if (!m_anchor) return;
    // Escape. It gets here only when there is an anchor.
    if (ch == 27) {
        CancelDrag();
        return;
    }
    int steps = 0;
    switch (ch) {
    case '&': case '\'': case '+': case '=': steps = 1; break;
    case '%': case '(': case '-': case '_': steps = -1; break;
    case ']': case '}': steps = 10; break;
    case '[': case '{': steps = -10; break;
    default: return;
    }
    // Toward the end of the gang range is up when it runs upward, down when it runs downward.
    const int lo = m_anchor->GetGangLow(), hi = m_anchor->GetGangHigh();
    const int v = m_anchor->GetValue();
    const int towardEnd = hi >= lo ? 1 : -1;
    // With a gang range of 100 to 0 and a value of 50, '+' gives 49, a step toward the range's
    // end. With 0 to 127 and a value of 125, ']' gives 135, which the clamp brings to 127.
    int next = v + steps * towardEnd;
    next = std::clamp(next, std::min(lo, hi), std::max(lo, hi));
    // A key's step is a gesture of its own, unless it comes during a drag's.
    const BOOL own = m_panel && !m_panel->IsGestureOpen() && m_panel->BeginGesture();
    m_anchor->SetGangValue(next, TRUE, FALSE);
    if (own) m_panel->EndGesture();
}

// Ends a drag without a button release and puts back the gang range that a Shift-press had
// widened. The gesture is ended even when no widget is hot.
void CPanelWindow::CancelDrag() {
    if (CWidget* hot = m_hot) {
        if (CWidgetCtl* c = hot->GetControl()) c->OnReleaseHot(this);
        // The control may already have released the mouse itself in OnReleaseHot.
        if (m_hot == hot) ReleaseHot();
        if (m_gangRangeDrag) hot->SetGangRange(m_savedGangLow, m_savedGangHigh);
    }
    m_gangRangeDrag = FALSE;
    if (m_panel) m_panel->EndGesture();
}

void CPanelWindow::OnMouse(UINT message, UINT keys, int x, int y) {
    x += m_scrollX;
    y += m_scrollY;
    CWCluster* root = m_panel ? m_panel->GetRootCluster() : nullptr;
    if (!root) return;
    switch (message) {
    case WM_MOUSEMOVE: {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        // The hot widget comes before the hit test, so a drag goes on after the pointer has left
        // the widget.
        CWidget* target = m_hot ? m_hot : root->HitTest(x, y);
        if (target && target->GetControl() && target->GetControl()->IsEnabled())
            target->GetControl()->OnMouseMove(this, x, y, keys, FALSE);
        else if (m_hot == nullptr) {
            // Leaving every widget ends a hover preview.
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (keys & MK_RBUTTON) return;
        SetFocus(m_hwnd);
        if (m_activate) m_activate();
        CWidget* target = m_hot ? m_hot : root->HitTest(x, y);
        if (!target || !target->GetControl()) return;
        CWidgetCtl* c = target->GetControl();
        if (!c->IsEnabled()) {
            MessageBeep(0);
            return;
        }
        if (c->PointInBounds(x, y)) {
            if ((keys & MK_CONTROL) && c->GetKind() != kWidgetCluster) {
                // The first Ctrl-click only picks the anchor. Later ones add another widget to the
                // anchor's gang or take it out again, and Ctrl-clicking the anchor itself changes
                // nothing.
                if (!m_anchor) {
                    m_anchor = target;
                } else if (target != m_anchor) {
                    if (m_anchor->IsInGang(target)) m_anchor->LeaveGang(target, TRUE);
                    else m_anchor->JoinGang(target, TRUE);
                    InvalidateWidget(target);
                    if (m_modified) m_modified();
                }
                // Ganging is the whole gesture: the values the gang was re-based on stay.
                return;
            }
            // Set for a press anywhere in the control's bounds, while a drag starts only on its
            // face below; a click beside the face just selects the widget for the keyboard.
            m_anchor = target;
        }
        const RECT& face = c->GetFace();
        if (x >= face.left && x < face.right && y >= face.top && y < face.bottom) {
            if (keys & MK_SHIFT) {
                // The old range is saved because the call below opens the gang range to the
                // control's full range for the drag. The release works out a new range from the
                // saved one, and CancelDrag restores it.
                if (target->GangCount() > 1) {
                    m_gangRangeDrag = TRUE;
                    m_savedGangLow = target->GetGangLow();
                    m_savedGangHigh = target->GetGangHigh();
                }
                int s = 0, e = 0, d = 0, spare = 0;
                c->GetRange(&s, &e, &d, &spare);
                target->SetGangRange(s, e);
            }
            // The press starts a record gesture that the release (or a cancel) ends.
            m_panel->BeginGesture();
            c->OnButtonDown(this, message == WM_LBUTTONDBLCLK, x, y, keys);
        }
        break;
    }
    case WM_LBUTTONUP: {
        CWidget* target = m_hot ? m_hot : root->HitTest(x, y);
        if (target && target->GetControl() && target->GetControl()->IsEnabled())
            target->GetControl()->OnButtonUp(this, x, y, keys);
        // Ends a Shift-drag by choosing a range in which the widget's new value matches the place
        // where another gang member stands in its own range. With no other member, the control's
        // full range is kept.
        if (m_gangRangeDrag && target) {
            m_gangRangeDrag = FALSE;
            CWidget* other = nullptr;
            CWidgetCtl* c = target->GetControl();
            int s = 0, e = 0, dflt = 0, spare = 0;
            if (c) c->GetRange(&s, &e, &dflt, &spare);
            if (!target->FirstOtherInGang(target, &other) || !other) {
                target->SetGangRange(s, e);
            } else {
                const long long a = other->GetValue(), b = other->GetGangLow(), cc = other->GetGangHigh();
                const long long d = target->GetValue(), lo = m_savedGangLow, hi = m_savedGangHigh;
                // The end nearer the other member's value is the one that moves; at the exact
                // middle it is the high end.
                if (std::llabs(a - b) < std::llabs(a - cc)) {
                    // Other at 25 in 0 to 100, target dragged to 40 with a saved range of 0 to
                    // 100: low = 100 - 100 * 60 / 75 = 20. A quarter of the way from 20 to 100 is
                    // again 40.
                    const long long low = cc == a ? lo : hi - (cc - b) * (hi - d) / (cc - a);
                    target->SetGangRange(static_cast<int>(low), static_cast<int>(hi));
                    target->RebaseLows();
                } else {
                    // Other at 80 in 0 to 100, target at 40 with a saved low of 0: high = 0 + 100
                    // * 40 / 80 = 50, and 80 percent of 50 is 40. Here a equals b only when the
                    // other member's range is empty, and the saved high then stays.
                    const long long high = a == b ? hi : lo + (cc - b) * (d - lo) / (a - b);
                    target->SetGangRange(static_cast<int>(lo), static_cast<int>(high));
                    target->RebaseHighs();
                }
            }
            if (m_modified) m_modified();
        }
        m_panel->EndGesture();
        break;
    }
    case WM_RBUTTONUP:
        if (m_hot) {
            // With a button still down the drag is really going on, so the click is refused.
            // Otherwise the hot widget is a leftover, and its drag is cancelled before the chooser
            // opens.
            if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000)) {
                MessageBeep(0);
                return;
            }
            CancelDrag();
        }
        if (CWidget* target = root->HitTest(x, y)) {
            const std::vector<std::u16string> devices = m_outputDevices ? m_outputDevices() : std::vector<std::u16string>();
            if (ChooseWidgetBinding(m_hwnd, target, devices)) {
                InvalidateWidget(target);
                if (m_modified) m_modified();
            }
        }
        break;
    default:
        break;
    }
}

LRESULT CPanelWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = m_hwnd;
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_SIZE:
        if (!hwnd) return 0;
        OnSize();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, since OnPaint fills the whole dirty area itself;
        // erasing here would bring back flicker.
        return 1;
    case WM_CANCELMODE:
        CancelDrag();
        return 0;
    case WM_KEYDOWN:
        if (OnKeyDown(static_cast<UINT>(wParam))) return 0;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_CHAR:
        OnChar(static_cast<UINT>(wParam));
        return 0;
    case WM_VSCROLL:
        OnScroll(SB_VERT, LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        OnScroll(SB_HORZ, LOWORD(wParam));
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // These macros keep the sign, which matters while the mouse is captured: a pointer left of
        // or above the window has negative coordinates.
        OnMouse(message, static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
