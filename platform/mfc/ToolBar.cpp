/*
 * Keeps a row of buttons as a list of id, style bits and image, and derives layout, hit testing,
 * painting and tips from that list. Button rectangles are not stored: GetItemRect recomputes them,
 * so drawing, clicks and tip areas agree. A press records the button and takes the capture; the
 * release settles the check state and then sends the command to the docking frame, or to the
 * parent without one. Mouse messages are also relayed to a tip window made on first need, whose
 * text requests come back through WindowProc. The bars that have a tip are listed in one shared
 * vector, which a bar leaves on WM_DESTROY.
 */
#include "platform/mfc/ToolBar.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/String.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Input.h"
#include "platform/win/Text.h"

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_CANCELMODE()
END_MESSAGE_MAP()

namespace {
// Update handlers change the button's state bits.
class CToolCmdUI : public CCmdUI {
public:
    CToolBar* bar = nullptr;
    void Enable(BOOL bOn) override {
        m_bEnableChanged = TRUE;
        // Only the disabled bit is replaced, so a press in progress, a check and the drop-down
        // style survive an idle update.
        UINT style = bar->GetButtonStyle(static_cast<int>(m_nIndex)) & ~TBBS_DISABLED;
        if (!bOn) style |= TBBS_DISABLED;
        bar->SetButtonStyle(static_cast<int>(m_nIndex), style);
    }
    // Any call, even with 0, makes the button a check box, so from then on a click toggles it in
    // OnLButtonUp. 1 checks, 2 makes it indeterminate, other values clear both marks.
    void SetCheck(int nCheck) override {
        UINT style = bar->GetButtonStyle(static_cast<int>(m_nIndex)) & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
        if (nCheck == 1) style |= TBBS_CHECKED;
        if (nCheck == 2) style |= TBBS_INDETERMINATE;
        bar->SetButtonStyle(static_cast<int>(m_nIndex), style | TBBS_CHECKBOX);
    }
    void SetRadio(BOOL bOn) override { SetCheck(bOn ? 1 : 0); }
    void SetText(LPCWSTR) override {}  // buttons have no text
};

// The bars whose tips a key press puts away (all on the window thread).
std::vector<CToolBar*>& TipBars() {
    // Holds plain pointers and owns nothing. RelayToTip adds a bar when its tip window is made and
    // DestroyTip removes it, so a bar is listed at most once.
    static std::vector<CToolBar*> bars;
    return bars;
}
}  // namespace

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) { return CreateBar(dwStyle, pParentWnd, nID); }

// A negative count is refused before the old buttons are cleared.
BOOL CToolBar::SetButtons(const UINT* ids, int n) {
    if (n < 0) return FALSE;
    m_buttons.clear();
    // Counts only real buttons, so separators use up no image. For a separator the image field
    // holds its width instead: a button, a separator and a button get 0, 8 and 1.
    int image = 0;
    for (int i = 0; i < n; ++i) {
        UINT id = ids ? ids[i] : 0;
        if (ids && id == ID_SEPARATOR)
            m_buttons.push_back({0, TBBS_SEPARATOR, kSeparatorWidth});
        else
            m_buttons.push_back({id, TBBS_BUTTON, image++});
    }
    // The base class's count has to stay equal to the size of m_buttons, because the index checks
    // use GetCount before reaching into the vector.
    m_nCount = static_cast<int>(m_buttons.size());
    if (m_pDockSite) m_pDockSite->RecalcLayout();
    Invalidate();
    return TRUE;
}

// Raises a button that is too small for its image. With a 16 by 15 image, a requested 20 by 20
// becomes 23 by 21.
void CToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage) {
    m_sizeImage = sizeImage;
    m_sizeButton.cx = std::max(sizeButton.cx, sizeImage.cx + 7);
    m_sizeButton.cy = std::max(sizeButton.cy, sizeImage.cy + 6);
}

// Returns the first match when an id occurs twice. Separators are skipped because SetButtons gives
// them id 0, which empty buttons have too.
int CToolBar::CommandToIndex(UINT id) const {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (!(m_buttons[i].style & TBBS_SEPARATOR) && m_buttons[i].id == id) return static_cast<int>(i);
    return -1;
}

// 0 stands for an index out of range as well as for a separator or an empty button.
UINT CToolBar::GetItemID(int i) const {
    return i >= 0 && i < GetCount() ? m_buttons[static_cast<size_t>(i)].id : 0;
}

UINT CToolBar::GetButtonStyle(int i) const {
    return i >= 0 && i < GetCount() ? m_buttons[static_cast<size_t>(i)].style : 0;
}

void CToolBar::SetButtonStyle(int i, UINT style) {
    if (i < 0 || i >= GetCount()) return;
    Button& b = m_buttons[static_cast<size_t>(i)];
    // Update handlers set styles again and again at idle time; leaving early when nothing changed
    // avoids a repaint on each pass.
    if (b.style == style) return;
    // The separator bit decides whether the image field is read as a width, so changing it changes
    // the length of the bar.
    BOOL sizeChanged = (b.style & TBBS_SEPARATOR) != (style & TBBS_SEPARATOR);
    b.style = style;
    RECT rc;
    GetItemRect(i, &rc);
    InvalidateRect(&rc);
    if (sizeChanged && m_pDockSite) m_pDockSite->RecalcLayout();
}

void CToolBar::GetButtonInfo(int i, UINT& id, UINT& style, int& image) const {
    if (i < 0 || i >= GetCount()) {
        id = style = 0;
        image = 0;
        return;
    }
    const Button& b = m_buttons[static_cast<size_t>(i)];
    id = b.id;
    style = b.style;
    image = b.image;
}

// For a separator, image is the width in pixels. The whole bar is repainted because the buttons
// after this one may move.
void CToolBar::SetButtonInfo(int i, UINT id, UINT style, int image) {
    if (i < 0 || i >= GetCount()) return;
    m_buttons[static_cast<size_t>(i)] = {id, style, image};
    if (m_pDockSite) m_pDockSite->RecalcLayout();
    Invalidate();
}

// With the default sizes a plain button is 23 wide and a drop-down button 23 + 12 = 35. The hidden
// bit is not looked at here; callers count such a button as zero.
int CToolBar::ButtonWidth(const Button& b) const {
    if (b.style & TBBS_SEPARATOR) return b.image;
    return m_sizeButton.cx + ((b.style & TBBS_DROPDOWN) ? kDropDownArrowWidth : 0);
}

// Adds up the widths of the buttons before the index. With default sizes, a button, a separator
// and a button start at offsets 0, 23 and 31 from the inside edge. A hidden button gets a
// rectangle of no width, an index out of range an empty one.
void CToolBar::GetItemRect(int index, LPRECT rc) const {
    CRect inside(0, 0, 0, 0);
    CalcInsideRect(inside, TRUE);
    int x = inside.left, y = inside.top;
    for (int i = 0; i < GetCount(); ++i) {
        const Button& b = m_buttons[static_cast<size_t>(i)];
        int w = ButtonWidth(b);
        if (b.style & TBBS_HIDDEN) w = 0;
        if (i == index) {
            *rc = RECT{x, y, x + w, y + m_sizeButton.cy};
            return;
        }
        x += w;
    }
    *rc = RECT{0, 0, 0, 0};
}

CSize CToolBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    // The base is asked for the unstretched size first, and the buttons are added to it.
    // Stretching below can only enlarge the result, never cut buttons off.
    CSize size = CControlBar::CalcFixedLayout(FALSE, bHorz);
    int length = 0;
    for (const Button& b : m_buttons)
        if (!(b.style & TBBS_HIDDEN)) length += ButtonWidth(b);
    if (bHorz) {
        size.cx += length;
        size.cy += m_sizeButton.cy;
    } else {
        size.cx += m_sizeButton.cx;
        size.cy += length;
    }
    if (bStretch) {
        CSize full = CControlBar::CalcFixedLayout(TRUE, bHorz);
        if (bHorz) size.cx = std::max(size.cx, full.cx);
        else size.cy = std::max(size.cy, full.cy);
    }
    return size;
}

// One state object serves all buttons; m_nIndex tells CToolCmdUI which one to change. Hidden
// buttons are updated too, so they are right when shown again.
void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    CToolCmdUI state;
    state.bar = this;
    state.m_pOther = this;
    state.m_nIndexMax = static_cast<UINT>(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        const Button& b = m_buttons[static_cast<size_t>(i)];
        if (b.style & TBBS_SEPARATOR) continue;
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = b.id;
        // The handler may change the button's style through the bar, so b is not used after this
        // call.
        state.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}

int CToolBar::HitTest(CPoint point) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_buttons[static_cast<size_t>(i)].style & (TBBS_SEPARATOR | TBBS_HIDDEN)) continue;
        RECT rc;
        GetItemRect(i, &rc);
        // PtInRect leaves out the right and bottom edges, so a point on the border of two buttons
        // belongs to the right one only.
        if (PtInRect(&rc, point)) return i;
    }
    return -1;
}

// A disabled button takes no press, so its release finds m_nPressed at -1 and does nothing.
void CToolBar::OnLButtonDown(UINT, CPoint point) {
    int i = HitTest(point);
    if (i < 0 || (GetButtonStyle(i) & TBBS_DISABLED)) return;
    if (GetButtonStyle(i) & TBBS_DROPDOWN) {
        // A press on the arrow part asks the owner for the button's menu instead of clicking it.
        RECT rc;
        GetItemRect(i, &rc);
        // A drop-down button from 0 to 35 has its arrow part from 23 on. This branch returns
        // without recording a press or taking the capture, so the release that follows sends no
        // command.
        if (point.x >= rc.right - kDropDownArrowWidth) {
            CWnd* owner = GetDockingFrame();
            if (!owner) owner = GetParent();
            NMTOOLBARW nm{};
            nm.hdr.hwndFrom = m_hWnd;
            nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
            nm.hdr.code = static_cast<UINT>(TBN_DROPDOWN);
            // The notification carries the command id, not the button's index.
            nm.iItem = static_cast<int>(GetItemID(i));
            nm.rcButton = rc;
            if (owner) owner->SendMessage(WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
            return;
        }
    }
    m_nPressed = i;
    SetButtonStyle(i, GetButtonStyle(i) | TBBS_PRESSED);
    // With the capture the release reaches the bar even when the mouse has left it; otherwise the
    // button could stay pressed.
    SetCapture();
}

void CToolBar::OnLButtonUp(UINT, CPoint point) {
    int i = m_nPressed;
    if (i < 0) return;
    // The press is ended before anything is sent, so a handler that comes back into the bar finds
    // none in progress.
    m_nPressed = -1;
    if (GetCapture() == this) ::ReleaseCapture();
    UINT style = GetButtonStyle(i) & ~TBBS_PRESSED;
    // Letting go away from the pressed button cancels the click: it only comes up again, with no
    // command and no change of check.
    if (HitTest(point) != i) {
        SetButtonStyle(i, style);
        return;
    }
    if (style & TBBS_CHECKBOX) {
        if ((style & TBBS_CHECKGROUP) == TBBS_CHECKGROUP) {
            // A check group acts as radio buttons: the neighbours of the run lose their check.
            auto inGroup = [&](int j) { return (GetButtonStyle(j) & TBBS_CHECKGROUP) == TBBS_CHECKGROUP; };
            // The run ends on each side at the first button without both group bits, so a
            // separator divides two groups. With a run of 2 to 4, a click on 3 clears 2 and 4 and
            // checks 3.
            for (int j = i - 1; j >= 0 && inGroup(j); --j) SetButtonStyle(j, GetButtonStyle(j) & ~TBBS_CHECKED);
            for (int j = i + 1; j < GetCount() && inGroup(j); ++j) SetButtonStyle(j, GetButtonStyle(j) & ~TBBS_CHECKED);
            style |= TBBS_CHECKED;
        } else {
            style ^= TBBS_CHECKED;
        }
    }
    // Stored before the command goes out, so the owner's handler already sees the new check state.
    // A later SetCheck from an update handler replaces it.
    SetButtonStyle(i, style);
    UINT id = GetItemID(i);
    CWnd* owner = GetDockingFrame();
    if (!owner) owner = GetParent();
    if (owner) owner->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
}

void CToolBar::OnCancelMode() {
    if (m_nPressed >= 0) SetButtonStyle(m_nPressed, GetButtonStyle(m_nPressed) & ~TBBS_PRESSED);
    m_nPressed = -1;
    // The capture is released only when it is the bar's own; another window may have taken it
    // meanwhile.
    if (GetCapture() == this) ::ReleaseCapture();
}

void CToolBar::DoPaint(CDC* pDC) {
    CControlBar::DoPaint(pDC);
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    for (int i = 0; i < GetCount(); ++i) {
        const Button& b = m_buttons[static_cast<size_t>(i)];
        if (b.style & TBBS_HIDDEN) continue;
        CRect rc;
        GetItemRect(i, &rc);
        if (b.style & TBBS_SEPARATOR) {
            // Two lines side by side, dark then light, look like a groove. In a separator from 0
            // to 8 they fall on columns 3 and 4.
            int x = (rc.left + rc.right) / 2;
            pDC->FillSolidRect(x - 1, rc.top + 2, 1, rc.Height() - 4, dark);
            pDC->FillSolidRect(x, rc.top + 2, 1, rc.Height() - 4, light);
            continue;
        }
        BOOL down = (b.style & (TBBS_PRESSED | TBBS_CHECKED)) != 0;
        // Swapping the two colours makes the edge look sunken; a checked button is drawn like a
        // pressed one.
        pDC->Draw3dRect(&rc, down ? dark : light, down ? light : dark);
        // The face: a square the size of the image, greyed when disabled.
        CRect face(rc.left + (rc.Width() - m_sizeImage.cx) / 2, rc.top + (rc.Height() - m_sizeImage.cy) / 2, 0, 0);
        face.right = face.left + m_sizeImage.cx;
        face.bottom = face.top + m_sizeImage.cy;
        // The face moves with the sunken edge, one pixel right and down.
        if (down) face.OffsetRect(1, 1);
        pDC->FillSolidRect(&face, (b.style & TBBS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
    }
}

// ---- tips ----

void SetTipRequestText(NMHDR* request, const CString& text) {
    if (!request) return;
    // Codes other than the two text requests leave the structure untouched.
    const std::u16string_view view(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (request->code == TTN_NEEDTEXTA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(request);
        Utf16ToAnsiBuffer(view, info->szText, sizeof info->szText);
        info->lpszText = info->szText;
    } else if (request->code == TTN_NEEDTEXTW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(request);
        // One place is kept for the null: 80 characters hold at most 79 of text.
        const size_t n = std::min<size_t>(view.size(), std::size(info->szText) - 1);
        std::copy_n(view.begin(), n, info->szText);
        info->szText[n] = 0;
        // Points the request at its own buffer, so the text lives as long as the request and no
        // string of the bar has to outlast the call.
        info->lpszText = info->szText;
    }
}

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The tip sees mouse messages before the bar's own handlers do. WM_MOUSELEAVE lies outside
    // this range and is handled separately below.
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) RelayToTip(message, wParam, lParam);
    if (message == WM_MOUSELEAVE) {
        // Out of the bar: back on the same button later is a new visit, however soon it comes.
        m_tipTracking = false;
        ForgetTip();
    }
    if (message == WM_NOTIFY && m_tip) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Only notifications from the bar's own tip are answered here; others go on to the base
        // class.
        if (hdr && hdr->hwndFrom == m_tip) return AnswerTip(wParam, hdr);
    }
    if (message == WM_DESTROY) DestroyTip();
    return CControlBar::WindowProc(message, wParam, lParam);
}

void CToolBar::RelayToTip(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!(m_dwStyle & CBRS_TOOLTIPS)) {
        // The style was taken away: no tip stays up.
        if (m_tip) ::SendMessageW(m_tip, TTM_POP, 0, 0);
        return;
    }
    if (!m_tip) {
        // Made on the first mouse message rather than with the bar. If creation fails the message
        // is dropped for the tip, and the next one tries again.
        m_tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                                  0, 0, m_hWnd, nullptr, nullptr, nullptr);
        if (!m_tip) return;
        // A new tip window knows no tools, so the record must be empty for SyncTipTools to add
        // them all.
        m_tipTools.clear();
        TipBars().push_back(this);
    }
    // Must come before the relay, so that the tip compares the mouse position with the present
    // layout.
    SyncTipTools();
    // A leave request is used up by the WM_MOUSELEAVE it produces, so it is made anew on the next
    // visit. After a failure the flag stays false and the next mouse message asks again.
    if (!m_tipTracking) {
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, m_hWnd, 0};
        m_tipTracking = ::TrackMouseEvent(&track) != FALSE;
    }
    // TTM_RELAYEVENT wants a whole MSG, while WindowProc has only its parts.
    MSG msg = {};
    msg.hwnd = m_hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    ::SendMessageW(m_tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

// One rectangle tool per visible button, kept in step with the layout.
void CToolBar::SyncTipTools() {
    std::vector<TipTool> now;
    for (int i = 0; i < GetCount(); ++i) {
        const Button& b = m_buttons[static_cast<size_t>(i)];
        if (b.style & (TBBS_SEPARATOR | TBBS_HIDDEN)) continue;
        TipTool t{b.id, {}};
        GetItemRect(i, &t.rect);
        now.push_back(t);
    }
    auto same = [](const TipTool& a, const TipTool& b) { return a.id == b.id && EqualRect(&a.rect, &b.rect); };
    // This runs for each relayed mouse message; the tools are replaced only when an id or a
    // rectangle has changed.
    if (now.size() == m_tipTools.size() && std::equal(now.begin(), now.end(), m_tipTools.begin(), same)) return;
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = m_hWnd;
    // The tip identifies a tool by window and id, so the old set is removed by its old ids before
    // the new one is added.
    for (const TipTool& t : m_tipTools) {
        ti.uId = t.id;
        ::SendMessageW(m_tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    // The text is not stored in the tip. It sends a request when it needs one, which WindowProc
    // passes to AnswerTip with the command id in idFrom.
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    for (const TipTool& t : now) {
        ti.uId = t.id;
        ti.rect = t.rect;
        ::SendMessageW(m_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    m_tipTools = std::move(now);
}

LRESULT CToolBar::AnswerTip(WPARAM wParam, NMHDR* hdr) {
    if (hdr->code != TTN_NEEDTEXTW && hdr->code != TTN_NEEDTEXTA) return 0;
    // The owner speaks first; what it leaves empty is filled from the command's string.
    SetTipRequestText(hdr, CString());
    CWnd* owner = GetDockingFrame();
    if (!owner) owner = GetParent();
    LRESULT result = 0;
    if (owner) result = owner->SendMessage(WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(hdr));
    // The owner's handler may have destroyed the bar's window; the request is then left as it is.
    if (!::IsWindow(m_hWnd)) return result;
    // The owner can answer by writing into the request's buffer or by pointing to its own text. A
    // pointer to other text counts as an answer; the request's own buffer counts only when it is
    // not empty.
    bool answered;
    if (hdr->code == TTN_NEEDTEXTA) {
        auto* a = reinterpret_cast<NMTTDISPINFOA*>(hdr);
        answered = a->lpszText && (a->lpszText != a->szText || a->szText[0]);
    } else {
        auto* w = reinterpret_cast<NMTTDISPINFOW*>(hdr);
        answered = w->lpszText && (w->lpszText != w->szText || w->szText[0]);
    }
    if (answered) return result;
    SetTipRequestText(hdr, CommandTipText(static_cast<UINT>(hdr->idFrom)));
    return 0;
}

// Also works for a bar that never had a tip. Clearing the handle and the tool record lets
// RelayToTip start afresh if the bar gets a window again.
void CToolBar::DestroyTip() {
    auto& bars = TipBars();
    bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
    if (m_tip && ::IsWindow(m_tip)) ::DestroyWindow(m_tip);
    m_tip = nullptr;
    m_tipTools.clear();
    m_tipTracking = false;
}

CString CToolBar::CommandTipText(UINT id) {
    CString text;
    if (!id || !text.LoadString(id)) return CString();
    const int cut = text.Find(u'\n');
    // "Open a document\nOpen" gives "Open". A string that ends in its only line break gives an
    // empty tip.
    return cut < 0 ? text : text.Mid(cut + 1);
}

void CToolBar::ForgetTip() {
    // Off and on again: the tip forgets its tool, so a shown tip goes and a pending one never comes.
    if (!m_tip || !::IsWindow(m_tip)) return;
    ::SendMessageW(m_tip, TTM_ACTIVATE, FALSE, 0);
    ::SendMessageW(m_tip, TTM_ACTIVATE, TRUE, 0);
}

void CToolBar::CancelToolTips() {
    // Walks a copy, because ForgetTip sends messages, and a bar that joins or leaves the list
    // meanwhile would upset the loop.
    const std::vector<CToolBar*> bars = TipBars();
    for (CToolBar* bar : bars) bar->ForgetTip();
}
