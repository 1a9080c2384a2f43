/*
 * Runs a set of windowless controls inside one host window: it paints them, finds the one under
 * the mouse, moves the focus, shows their tips and turns window messages into calls on them.
 * Messages enter through RouteMessage, which hit-tests the point, records the control as focused,
 * hovered or pressed, and forwards the event. Those records are plain pointers into the control
 * list, so taking a control out must clear them too. The tab list is a second list, sorted by
 * position when a focus method needs it. Tip texts are fetched on demand, with the control's id as
 * the link back to it.
 */
#include "ui/controls/NWControlSite.h"

#include <algorithm>
#include <charconv>

#include "platform/mfc/Dc.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/com/Guid.h"
#include "platform/user/WindowMessages.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/CtrlMouseTip.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

void CopyControlTipText(NMTTDISPINFOW* info, const CString& text) {
    if (!info) return;
    // One place is held back for the terminating null. With the usual 80-character buffer, a text
    // of 100 characters is cut to 79.
    constexpr int kRoom = int(sizeof info->szText / sizeof info->szText[0]) - 1;
    const int n = std::min(text.GetLength(), kRoom);
    for (int i = 0; i < n; ++i) info->szText[i] = text[i];
    info->szText[n] = 0;
    // Points at the structure's own buffer, so the text stays readable after the caller's string
    // is gone.
    info->lpszText = info->szText;
}

CNWControlSite::CNWControlSite() = default;

CNWControlSite::~CNWControlSite() {
    delete m_mouseTip;
    m_mouseTip = nullptr;
    // The tip's window has to go before the object that wraps it is deleted.
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->DestroyWindow();
    delete m_toolTip;
    m_toolTip = nullptr;
    m_focus = m_hover = nullptr;
}

// Zero stands for a key without an action; RouteMessage then reports the key message as not
// handled.
int CNWControlSite::TranslateVirtualKey(UINT vk) {
    switch (vk) {
        case VK_LEFT:
        case VK_UP: return NWA_PREVIOUS;
        case VK_RIGHT:
        case VK_DOWN: return NWA_NEXT;
        case VK_RETURN:
        case VK_F2: return NWA_COMMAND;
        case VK_ESCAPE: return NWA_CANCEL;
        case VK_INSERT: return NWA_INSERT;
        case VK_DELETE: return NWA_DELETE;
        case VK_APPS: return NWA_MENU;
        case VK_SUBTRACT:
        case VK_OEM_MINUS: return NWA_STEPDOWN;
        case VK_ADD:
        case VK_OEM_PLUS: return NWA_STEPUP;
        case VK_OEM_4: return NWA_PAGEDOWN;
        case VK_OEM_6: return NWA_PAGEUP;
        default: return 0;
    }
}

// Grows the caller's rectangle to hold the controls, hidden ones included. An empty rectangle is
// replaced rather than joined, so its position has no effect: starting from zeros, controls at
// (10,10,30,20) and (40,5,60,15) give (10,5,60,20). Without controls it comes back unchanged.
void CNWControlSite::GetControlsBounds(RECT* inout) {
    if (!inout) return;
    for (CNWControl* c : m_controls) {
        const RECT& r = c->GetRect();
        if (inout->right <= inout->left || inout->bottom <= inout->top) *inout = r;
        else UnionRect(inout, inout, &r);
    }
}

void CNWControlSite::RefreshAll() {
    for (CNWControl* c : m_controls) c->Refresh();
}

// Draws the visible controls that touch the clip region in list order, with m_top last so that it
// lies over the others. When cells are kept, each control's texts are cleared only as it is drawn
// again; one outside the clip keeps those of its previous drawing for DescribeCells.
void CNWControlSite::Paint(CDC* dc) {
    auto draw = [this, dc](CNWControl* c) {
        if (!m_keepDrawnCells) return c->Draw(dc);
        c->DrawnTexts()->clear();
        dc->SetTextLog(c->DrawnTexts());
        c->Draw(dc);
        // Detaches the log, or whatever is drawn next on this context would be added to this
        // control's texts.
        dc->SetTextLog(nullptr);
    };
    for (CNWControl* c : m_controls)
        if (c != m_top && c->IsVisible() && dc->RectVisible(&c->GetRect())) draw(c);
    if (m_top && m_top->IsVisible() && dc->RectVisible(&m_top->GetRect())) draw(m_top);
}

// Builds the text from the visible controls: a line such as "cell 10 5 60 20 Name", then what the
// control says of its face, then the texts logged by Paint.
std::u16string CNWControlSite::DescribeCells() {
    std::u16string out;
    for (CNWControl* c : m_controls) {
        if (!c->IsVisible()) continue;
        const RECT& r = c->GetRect();
        out.append(u"cell ");
        for (const LONG v : {r.left, r.top, r.right, r.bottom}) {
            // A 32-bit number takes at most 11 characters with its sign, so the conversion cannot
            // run out of room.
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
            out.append(digits, end);
            out.push_back(u' ');
        }
        out.append(c->GetName().GetString(), static_cast<size_t>(c->GetName().GetLength()));
        out.push_back(u'\n');
        c->DescribeFace(&out);
        out += *c->DrawnTexts();
    }
    return out;
}

// Compares with the text last sent and stays silent when nothing changed, so calling it after
// every paint costs the display nothing extra.
void CNWControlSite::PublishDrawnCells(HWND window) {
    std::u16string cells = DescribeCells();
    if (cells == m_publishedCells) return;
    m_publishedCells = std::move(cells);
    ::Display().WindowItems(window, m_publishedCells);
}

// On failure the index is left untouched; callers preset it to 0 and so start from the first entry
// when the focused control is no tab stop.
bool CNWControlSite::TabIndexOf(CNWControl* control, size_t* index) const {
    auto it = std::find(m_tabList.begin(), m_tabList.end(), control);
    if (it == m_tabList.end()) return false;
    *index = static_cast<size_t>(it - m_tabList.begin());
    return true;
}

void CNWControlSite::FocusNext() {
    if (m_tabList.empty()) return;
    if (!m_tabSorted) SortTabOrder();
    if (!m_focus) SetFocusControl(m_tabList.front(), FALSE);
    const size_t n = m_tabList.size();
    size_t i = 0;
    // The modulo wraps the end to the start: with four entries and the focus on 3, the search
    // tries 0, 1, 2 and then 3 itself.
    if (TabIndexOf(m_focus, &i)) i = (i + 1) % n;
    // Two full rounds at most; with nobody able to take the focus it stays on the first entry.
    // A hidden control is passed over.
    for (size_t steps = 0; steps < n; ++steps, i = (i + 1) % n)
        if (m_tabList[i]->CanTakeFocus() && m_tabList[i]->IsVisible()) {
            SetFocusControl(m_tabList[i], TRUE);
            return;
        }
    SetFocusControl(m_tabList.front(), TRUE);
}

void CNWControlSite::FocusPrevious() {
    if (m_tabList.empty()) return;
    if (!m_tabSorted) SortTabOrder();
    if (!m_focus) SetFocusControl(m_tabList.front(), FALSE);
    const size_t n = m_tabList.size();
    size_t i = 0;
    // Adding n before subtracting keeps the unsigned index from going below zero: from 0 with four
    // entries, (0 + 4 - 1) % 4 gives 3.
    if (TabIndexOf(m_focus, &i)) i = (i + n - 1) % n;
    for (size_t steps = 0; steps < n; ++steps, i = (i + n - 1) % n)
        if (m_tabList[i]->CanTakeFocus() && m_tabList[i]->IsVisible()) {
            SetFocusControl(m_tabList[i], TRUE);
            return;
        }
    SetFocusControl(m_tabList.back(), TRUE);
}

// Clamps the index, then takes the first visible entry from there, wrapping round. With four
// entries an index of 9 becomes 3, and the order tried is 3, 0, 1, 2. Only visibility counts here,
// not CanTakeFocus; if all are hidden the focus stays where it was.
void CNWControlSite::FocusIndex(int index) {
    if (m_tabList.empty()) return;
    if (!m_tabSorted) SortTabOrder();
    const int n = static_cast<int>(m_tabList.size());
    index = std::clamp(index, 0, n - 1);
    for (int k = 0; k < n; ++k) {
        CNWControl* c = m_tabList[static_cast<size_t>((index + k) % n)];
        if (c->IsVisible()) {
            SetFocusControl(c, TRUE);
            return;
        }
    }
}

// Gives the position in sorted order, or -1 when nothing has the focus or the focused control is
// not in the tab list.
int CNWControlSite::GetFocusIndex() {
    if (!m_tabSorted) SortTabOrder();
    size_t i = 0;
    return m_focus && TabIndexOf(m_focus, &i) ? static_cast<int>(i) : -1;
}

BOOL CNWControlSite::IsFirstFocused() {
    if (!m_tabSorted) SortTabOrder();
    for (CNWControl* c : m_tabList)
        if (c->CanTakeFocus()) return c == m_focus && m_focus;
    return FALSE;
}

BOOL CNWControlSite::IsLastFocused() {
    if (!m_tabSorted) SortTabOrder();
    for (auto it = m_tabList.rbegin(); it != m_tabList.rend(); ++it)
        if ((*it)->CanTakeFocus()) return *it == m_focus && m_focus;
    return FALSE;
}

BOOL CNWControlSite::SendAction(int code) { return m_focus ? m_focus->OnAction(code) : FALSE; }

BOOL CNWControlSite::SendActionEnd(int code) { return m_focus ? m_focus->OnActionEnd(code) : FALSE; }

// Looks for the parameter first, then for owner and tag together. A null GUID matches nothing in
// either search. Only enabled controls are returned.
CNWControl* CNWControlSite::FindControl(const GUID* owner, const GUID* parameter, int tag) {
    static const GUID none{};
    if (parameter && *parameter != none)
        for (CNWControl* c : m_controls)
            if (c->GetParameterGuid() == *parameter) {
                if (c->IsEnabled()) return c;
                // A disabled match ends the parameter search but not the lookup: owner and tag may
                // still lead to another control.
                break;
            }
    if (!owner) return nullptr;
    for (CNWControl* c : m_controls)
        if (c->GetOwnerGuid() != none && c->GetOwnerGuid() == *owner && c->GetTag() == tag)
            return c->IsEnabled() ? c : nullptr;
    return nullptr;
}

BOOL CNWControlSite::FocusControl(const GUID* owner, const GUID* parameter, int tag) {
    CNWControl* c = FindControl(owner, parameter, tag);
    if (!c) return FALSE;
    SetFocusControl(c, TRUE);
    return TRUE;
}

// The object may be returned without a window while the host has none yet; a later call then
// creates the window and registers the controls added so far.
COurToolTipCtrl* CNWControlSite::GetToolTip() {
    CWnd* wnd = GetWnd();
    // Made when first asked for: a host that never shows a tip (a console strip the mouse never
    // reached) keeps none.
    if (!m_toolTip) m_toolTip = new COurToolTipCtrl;
    if (!m_toolTip->GetSafeHwnd() && wnd && wnd->GetSafeHwnd()) {
        m_toolTip->Create(wnd, TTS_ALWAYSTIP);
        for (CNWControl* c : m_controls) {
            // A hidden control gets an empty rectangle, so its tool exists under its id but no
            // point can bring up its tip.
            RECT r = c->IsVisible() ? c->GetRect() : RECT{};
            // The callback text makes the tip ask for its words by TTN_GETDISPINFOW when it is
            // about to show, so a changed value needs no update here. RouteMessage answers that
            // request.
            m_toolTip->AddRectTool(wnd, LPSTR_TEXTCALLBACKW, &r, static_cast<UINT>(c->GetId()));
            c->ForgetToolRect();
        }
    }
    return m_toolTip;
}

CCtrlMouseTip* CNWControlSite::GetMouseTip() {
    if (!m_mouseTip) m_mouseTip = new CCtrlMouseTip;
    return m_mouseTip;
}

void CNWControlSite::ShowPointer(BOOL show) {
    // ShowCursor counts rather than switches. A show is passed on only while the last count was
    // negative, so an unmatched show cannot push the counter up; a hide is always passed on.
    if (!show || m_cursorCount < 0) m_cursorCount = ShowCursor(show);
}

// Ends an unfinished gesture: brings the pointer counter back to 0 (from -2 that takes two calls),
// hides the mouse tip, and closes the edit of a focused control that is still pressed.
void CNWControlSite::CancelMode() {
    // Bounded: the display counter moves by one per call.
    for (int i = 0; i < 64 && m_cursorCount < 0; ++i) m_cursorCount = ShowCursor(TRUE);
    for (int i = 0; i < 64 && m_cursorCount > 0; ++i) m_cursorCount = ShowCursor(FALSE);
    if (m_mouseTip) m_mouseTip->ShowTip(FALSE);
    if (m_focus && m_focus->IsPressed()) {
        m_focus->EndEdit();
        m_focus->ClearPressed();
    }
}

// The given rectangle takes precedence; without one the control's whole rectangle is used.
void CNWControlSite::InvalidateControl(CNWControl* control, const RECT* rect) {
    CWnd* wnd = GetWnd();
    if (!wnd || !wnd->GetSafeHwnd()) return;
    if (!rect && !control) return;
    // Only what the client area holds can be drawn anew: a strip styles and names its controls
    // while it has no size yet, and a row out of sight has nothing to invalidate.
    RECT client{}, part{};
    wnd->GetClientRect(&client);
    if (!IntersectRect(&part, rect ? rect : &control->GetRect(), &client)) return;
    wnd->InvalidateRect(&part, TRUE);
}

// A null control is allowed and takes the focus away from all of them.
void CNWControlSite::SetFocusControl(CNWControl* control, BOOL) {
    m_focus = control;
    UpdateFocusDisplay(TRUE);
}

void CNWControlSite::SortTabOrder() {
    // Orders by row, then from left to right. Tops are compared exactly, so a control one pixel
    // lower comes after the whole row above it. The stable sort keeps controls at the same
    // position in the order they were added.
    std::stable_sort(m_tabList.begin(), m_tabList.end(), [](const CNWControl* a, const CNWControl* b) {
        const RECT& ra = a->GetRect();
        const RECT& rb = b->GetRect();
        return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    m_tabSorted = TRUE;
}

// The list position given here is also the drawing and hit-test order. The site takes the control
// over in so far as RemoveAllControls deletes it. If the tip has no window yet, no tool is added
// now; GetToolTip registers the control later.
void CNWControlSite::AddControl(CNWControl* control, BOOL tabStop, BOOL top) {
    if (!control) return;
    m_controls.push_back(control);
    if (tabStop) m_tabList.push_back(control);
    if (m_toolTip && m_toolTip->GetSafeHwnd()) {
        RECT r = control->GetRect();
        m_toolTip->AddRectTool(GetWnd(), LPSTR_TEXTCALLBACKW, &r, static_cast<UINT>(control->GetId()));
        control->ForgetToolRect();
    }
    if (top) m_top = control;
    InvalidateTabOrder();
}

void CNWControlSite::RemoveAllControls() {
    CWnd* wnd = GetWnd();
    // A tip not made yet holds no tools: nothing to take out, and no window to make for it.
    const bool hasWindow = wnd && wnd->GetSafeHwnd() && m_toolTip && m_toolTip->GetSafeHwnd();
    std::vector<CNWControl*> all;
    // The lists and pointers are emptied before the first delete, so a call back into the site
    // from a control's destructor meets no control that is already gone.
    all.swap(m_controls);
    m_tabList.clear();
    m_focus = m_hover = m_top = m_pressed = nullptr;
    for (CNWControl* c : all) {
        if (hasWindow) m_toolTip->DelTool(wnd, static_cast<UINT_PTR>(c->GetId()));
        delete c;
    }
    InvalidateTabOrder();
}

// Only unlinks the control; deleting it is left to the caller. Clearing m_pressed and m_hover
// matters in mid-gesture, as the next mouse message would otherwise be sent through a stale
// pointer.
void CNWControlSite::RemoveControl(CNWControl* control) {
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->DelTool(GetWnd(), static_cast<UINT_PTR>(control->GetId()));
    if (m_focus == control) m_focus = nullptr;
    if (m_pressed == control) m_pressed = nullptr;
    if (m_hover == control) m_hover = nullptr;
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), control), m_controls.end());
    m_tabList.erase(std::remove(m_tabList.begin(), m_tabList.end(), control), m_tabList.end());
    if (m_top == control) m_top = nullptr;
    InvalidateTabOrder();
}

// A point that hits no control clears the focus and gives FALSE.
BOOL CNWControlSite::FocusControlAt(POINT* pt) {
    CNWControl* hit = HitTest(pt);
    SetFocusControl(hit, FALSE);
    return hit != nullptr;
}

CNWControl* CNWControlSite::FindControlById(int id) {
    for (CNWControl* c : m_controls)
        if (c->GetId() == id) return c;
    return nullptr;
}

CNWControl* CNWControlSite::HitTest(POINT* pt) {
    // The top control is painted over the others, so it also has the first claim on the point.
    if (m_top && m_top->HitTest(pt)) return m_top;
    for (CNWControl* c : m_controls)
        if (c->HitTest(pt)) return c;
    return nullptr;
}

void CNWControlSite::UpdateHover(POINT* pt) {
    // The hover stays with a pressed control for the whole drag, even when the pointer passes over
    // its neighbours.
    if (m_hover && m_hover->IsPressed()) return;
    CNWControl* hit = HitTest(pt);
    if (hit == m_hover) return;
    if (!m_hover) {
        CWnd* wnd = GetWnd();
        if (wnd && wnd->GetSafeHwnd()) {
            TRACKMOUSEEVENT t{};
            t.cbSize = 16;
            // A leave request is used up once WM_MOUSELEAVE has been sent, so it is made anew each
            // time the pointer goes from no control onto one.
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = wnd->GetSafeHwnd();
            TrackMouseEvent(&t);
        }
    } else {
        m_hover->OnMouseLeave();
    }
    if (hit) hit->OnMouseEnter();
    m_hover = hit;
}

// Brings the controls' focused state in line with m_focus. With show FALSE the focused control
// loses its mark, but m_focus still remembers it.
void CNWControlSite::UpdateFocusDisplay(BOOL show) {
    for (CNWControl* c : m_controls) {
        if (c == m_focus) c->SetFocused(show, TRUE);
        else if (c->Field(NWST_FOCUSED)) c->SetFocused(FALSE, TRUE);
    }
}

void CNWControlSite::FocusFirst() {
    if (!m_tabSorted) SortTabOrder();
    if (!m_tabList.empty()) FocusIndex(0);
}

void CNWControlSite::FocusLast() {
    if (!m_tabSorted) SortTabOrder();
    if (!m_tabList.empty()) SetFocusControl(m_tabList.back(), TRUE);
}

// Places the control and moves the point on by multiples of its size, ready for the next one. From
// (10,20) with a size of 30 by 15, kx 1 and ky 0 lead to (40,20), kx 0 and ky 1 to (10,35).
void CNWControlSite::PlaceControl(CNWControl* control, POINT* at, int kx, int ky) {
    control->MoveTo(*at, FALSE);
    SIZE s;
    control->GetSize(&s);
    at->x += kx * s.cx;
    at->y += ky * s.cy;
}

// Changes only the flag that CanTakeFocus reads; membership of the tab list is settled in
// AddControl.
void CNWControlSite::SetTabStop(CNWControl* control, int on) { control->SetField(NWST_TABSTOP, on); }

// The return value tells whether the message was handled; the message's own answer goes to result.
// Key actions are sent only when result is given.
BOOL CNWControlSite::RouteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result) *result = 0;
    // These macros keep the sign, which a captured drag needs: left of the window x is negative.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    CWnd* wnd = GetWnd();
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && m_toolTip && m_toolTip->GetSafeHwnd() && wnd) {
        MSG m{};
        m.hwnd = wnd->GetSafeHwnd();
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        // The tip learns of the mouse only through these relayed messages, so this comes before
        // the switch, whose cases return.
        m_toolTip->RelayEvent(&m);
    }
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            CNWControl* hit = HitTest(&pt);
            SetFocusControl(hit, FALSE);
            m_pressed = hit;
            if (!hit) return TRUE;
            // Capture keeps the moves and the release coming when the drag leaves the window.
            if (wnd && wnd->GetSafeHwnd()) wnd->SetCapture();
            if (message == WM_LBUTTONDOWN) hit->OnLButtonDown(flags, &pt);
            else hit->OnLButtonDblClk(flags, &pt);
            return TRUE;
        }
        case WM_MOUSEMOVE:
            UpdateHover(&pt);
            if (m_focus && m_focus->IsPressed()) m_focus->OnMouseMove(flags, &pt);
            return TRUE;
        case WM_LBUTTONUP: {
            // The control the button went down on gets the release, also after a double click
            // that cleared its pressed state, so that the gesture's edit is closed.
            CNWControl* c = m_pressed;
            m_pressed = nullptr;
            if (c && c == m_focus) c->OnLButtonUp(flags, &pt);
            // Released after the control has had its button-up: losing the capture raises
            // WM_CAPTURECHANGED, which would cancel the gesture of a control still pressed.
            if (wnd && CWnd::GetCapture() == wnd) ReleaseCapture();
            return TRUE;
        }
        case WM_RBUTTONDOWN:
            if (CNWControl* hit = HitTest(&pt)) {
                SetFocusControl(hit, FALSE);
                hit->OnRButtonDown(flags, &pt);
            }
            return TRUE;
        case WM_RBUTTONUP:
            if (CNWControl* hit = HitTest(&pt)) hit->OnRButtonUp(flags, &pt);
            return TRUE;
        case WM_MOUSELEAVE:
            if (m_hover && !m_hover->IsPressed()) {
                m_hover->OnMouseLeave();
                m_hover = nullptr;
            }
            return TRUE;
        case WM_CANCELMODE:
            CancelMode();
            return TRUE;
        case WM_CAPTURECHANGED:
            // This also arrives after an ordinary release; the pressed test lets only an
            // interrupted gesture be cancelled.
            if (m_focus && m_focus->IsPressed()) CancelMode();
            return TRUE;
        case WM_KEYDOWN: {
            if (wParam == VK_TAB) {
                if (GetKeyState(VK_SHIFT) & 0x8000) FocusPrevious();
                else FocusNext();
                return TRUE;
            }
            const int code = TranslateVirtualKey(static_cast<UINT>(wParam));
            if (code && result) *result = SendAction(code);
            return code != 0;
        }
        case WM_KEYUP: {
            const int code = TranslateVirtualKey(static_cast<UINT>(wParam));
            if (code && result) *result = SendActionEnd(code);
            return code != 0;
        }
        case WM_NOTIFY: {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            if (!info || (info->hdr.code != TTN_GETDISPINFOW)) return FALSE;
            // For a tool added by rectangle, idFrom is the id it was registered with, here the
            // control's own.
            CNWControl* c = FindControlById(static_cast<int>(info->hdr.idFrom));
            if (!c || !m_toolTip) return FALSE;
            CString text;
            c->GetTooltipText(&text);
            m_toolTip->SetDispInfoText(info, text);
            return TRUE;
        }
        default: return FALSE;
    }
}
