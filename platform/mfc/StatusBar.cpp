/*
 * Shows a row of text panes at the edge of a frame and keeps them in step with command state.
 * SetIndicators builds the panes from string ids, and GetItemRect works out their places afresh at
 * each call, so no positions are stored. OnUpdateCmdUI offers each pane with a command id to the
 * target, whose answers come back through CStatusCmdUI as style and text changes. Those setters
 * invalidate the pane, and DoPaint later draws it from the stored state.
 */
#include "platform/mfc/StatusBar.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/Display.h"

IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

namespace {
constexpr int kPaneGap = 2;
constexpr int kPanePad = CStatusBar::kPanePadding;

// Turns command updates into pane changes, with m_nIndex as the pane's index. bar has to be set
// before DoUpdate, because the overrides use it unchecked.
class CStatusCmdUI : public CCmdUI {
public:
    CStatusBar* bar = nullptr;
    void Enable(BOOL bOn) override {
        // This override replaces the base method, so it has to record for itself that the enabled
        // state was set.
        m_bEnableChanged = TRUE;
        UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex)) & ~SBPS_DISABLED;
        if (!bOn) style |= SBPS_DISABLED;
        bar->SetPaneStyle(static_cast<int>(m_nIndex), style);
    }
    void SetCheck(int nCheck) override {
        // A checked pane shows pushed in.
        UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex)) & ~SBPS_POPOUT;
        if (nCheck) style |= SBPS_POPOUT;
        bar->SetPaneStyle(static_cast<int>(m_nIndex), style);
    }
    void SetRadio(BOOL bOn) override { SetCheck(bOn ? 1 : 0); }
    void SetText(LPCWSTR text) override { bar->SetPaneText(static_cast<int>(m_nIndex), text); }
};
}  // namespace

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    m_cxLeftBorder = m_cxRightBorder = 2;
    m_cyTopBorder = 2;
    m_cyBottomBorder = 0;
    return CreateBar(dwStyle, pParentWnd, nID);
}

// Measures in the font DoPaint draws with, so text and pane width agree. Without a window the
// result is 0, so SetIndicators should follow Create.
int CStatusBar::TextWidth(const CString& text) const {
    if (!m_hWnd || text.IsEmpty()) return 0;
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE sz = {0, 0};
    GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &sz);
    // The old font goes back in before the DC is released.
    SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    return sz.cx;
}

// Replaces all panes. A null ids gives n panes with id 0. A missing string does not stop the loop:
// its pane is added without text and the method returns FALSE at the end.
BOOL CStatusBar::SetIndicators(const UINT* ids, int n) {
    if (n < 0) return FALSE;
    m_panes.clear();
    BOOL ok = TRUE;
    for (int i = 0; i < n; ++i) {
        Pane p{ids ? ids[i] : 0, SBPS_NORMAL, 0, CString()};
        if (p.id != ID_SEPARATOR && !p.text.LoadString(p.id)) ok = FALSE;  // an indicator without its string
        p.cx = TextWidth(p.text);
        m_panes.push_back(p);
    }
    if (!m_panes.empty() && m_panes[0].id == ID_SEPARATOR) m_panes[0].style |= SBPS_STRETCH;
    // The count has to match m_panes, because the other methods check their indexes against it
    // before indexing the vector.
    m_nCount = static_cast<int>(m_panes.size());
    if (m_pDockSite) m_pDockSite->RecalcLayout();
    Invalidate();
    return ok;
}

// With duplicate ids the first pane wins.
int CStatusBar::CommandToIndex(UINT id) const {
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id) return static_cast<int>(i);
    return -1;
}

UINT CStatusBar::GetItemID(int i) const { return i >= 0 && i < GetCount() ? m_panes[static_cast<size_t>(i)].id : 0; }

void CStatusBar::GetItemRect(int index, LPRECT out) const {
    *out = RECT{0, 0, 0, 0};
    if (index < 0 || index >= GetCount()) return;
    CRect rc;
    GetClientRect(&rc);
    CalcInsideRect(rc, TRUE);
    // The fixed panes' widths, then what is left for the stretching ones.
    int fixed = 0, stretchers = 0;
    for (const Pane& p : m_panes) {
        if (p.style & SBPS_STRETCH) ++stretchers;
        else fixed += p.cx + 2 * kPanePad;
        fixed += kPaneGap;
    }
    // In a width of 300, one stretching pane and two fixed ones of 40 with padding use 80 + 3 * 2
    // = 86, which leaves 214. The panes then start at 0, 216 and 258. When the fixed panes do not
    // fit, the stretching ones shrink to 0.
    int spare = std::max(0, static_cast<int>(rc.Width()) - fixed);
    int x = rc.left;
    for (int i = 0; i < GetCount(); ++i) {
        const Pane& p = m_panes[static_cast<size_t>(i)];
        int w = (p.style & SBPS_STRETCH) ? spare / std::max(1, stretchers) : p.cx + 2 * kPanePad;
        if (i == index) {
            *out = RECT{x, rc.top, x + w, rc.bottom};
            return;
        }
        x += w + kPaneGap;
    }
}

CString CStatusBar::GetPaneText(int i) const {
    return i >= 0 && i < GetCount() ? m_panes[static_cast<size_t>(i)].text : CString();
}

// Null counts as empty text. Setting the same text succeeds without repainting, and the pane's
// width stays as it was whatever the new length.
BOOL CStatusBar::SetPaneText(int i, LPCWSTR text, BOOL bUpdate) {
    if (i < 0 || i >= GetCount()) return FALSE;
    Pane& p = m_panes[static_cast<size_t>(i)];
    CString t = text ? text : u"";
    if (p.text == t) return TRUE;
    p.text = t;
    // The message pane's text is the bar's own, as other clients read it; every pane's text, a
    // line each, is the bar's list of items.
    if (i == 0 && m_hWnd) ::SetWindowTextW(m_hWnd, t.GetString());
    if (m_hWnd) {
        std::u16string items;
        // The list is rebuilt whole on each change; panes "Ready" and "NUM" give "Ready\nNUM\n".
        for (const Pane& pane : m_panes) items += std::u16string(pane.text.GetString()) + u"\n";
        Display().WindowItems(m_hWnd, items);
    }
    if (bUpdate && m_hWnd) {
        RECT rc;
        GetItemRect(i, &rc);
        InvalidateRect(&rc);
    }
    return TRUE;
}

// cx is the width without the padding, the same measure SetPaneInfo takes.
void CStatusBar::GetPaneInfo(int i, UINT& id, UINT& style, int& cx) const {
    if (i < 0 || i >= GetCount()) {
        id = style = 0;
        cx = 0;
        return;
    }
    const Pane& p = m_panes[static_cast<size_t>(i)];
    id = p.id;
    style = p.style;
    cx = p.cx;
}

void CStatusBar::SetPaneInfo(int i, UINT id, UINT style, int cx) {
    if (i < 0 || i >= GetCount()) return;
    Pane& p = m_panes[static_cast<size_t>(i)];
    p.id = id;
    p.style = style;
    p.cx = std::max(0, cx);
    // A new width moves the panes after this one and resizes the stretching ones, so the whole bar
    // is repainted.
    Invalidate();
}

UINT CStatusBar::GetPaneStyle(int i) const { return i >= 0 && i < GetCount() ? m_panes[static_cast<size_t>(i)].style : 0; }

// Leaving early on an equal style keeps repeated command updates from repainting panes that have
// not changed.
void CStatusBar::SetPaneStyle(int i, UINT style) {
    if (i < 0 || i >= GetCount() || m_panes[static_cast<size_t>(i)].style == style) return;
    m_panes[static_cast<size_t>(i)].style = style;
    RECT rc;
    GetItemRect(i, &rc);
    InvalidateRect(&rc);
}

CSize CStatusBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    CSize size = CControlBar::CalcFixedLayout(bStretch, bHorz);
    size.cy += m_cyText + 4;
    return size;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    CStatusCmdUI state;
    state.bar = this;
    state.m_pOther = this;
    state.m_nIndexMax = static_cast<UINT>(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = m_panes[static_cast<size_t>(i)].id;
        // The message pane (a separator) is the frame's to set, not a command's.
        if (state.m_nID == ID_SEPARATOR) continue;
        // Calls back into the overrides of CStatusCmdUI, which change the pane at m_nIndex.
        state.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}

// Does nothing by default; a derived bar overrides it to draw its SBPS_OWNERDRAW panes.
void CStatusBar::DrawItem(LPDRAWITEMSTRUCT) {}

void CStatusBar::DoPaint(CDC* pDC) {
    CControlBar::DoPaint(pDC);
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    HGDIOBJ oldFont = SelectObject(pDC->m_hDC, GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(pDC->m_hDC, TRANSPARENT);
    for (int i = 0; i < GetCount(); ++i) {
        const Pane& p = m_panes[static_cast<size_t>(i)];
        CRect rc;
        GetItemRect(i, &rc);
        if (!(p.style & SBPS_NOBORDERS))
            pDC->Draw3dRect(&rc, (p.style & SBPS_POPOUT) ? light : dark, (p.style & SBPS_POPOUT) ? dark : light);
        // A disabled pane keeps its border but shows no content, and this also holds for
        // owner-drawn panes.
        if (p.style & SBPS_DISABLED) continue;
        if (p.style & SBPS_OWNERDRAW) {
            DRAWITEMSTRUCT dis = {};
            dis.CtlType = ODT_STATIC;
            dis.itemID = static_cast<UINT>(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.hwndItem = m_hWnd;
            dis.hDC = pDC->m_hDC;
            dis.rcItem = RECT{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
            // Saving the DC keeps fonts, colours or clipping set by DrawItem from reaching the
            // panes drawn after it.
            const int saved = SaveDC(pDC->m_hDC);
            DrawItem(&dis);
            RestoreDC(pDC->m_hDC, saved);
            continue;
        }
        CRect text = rc;
        text.left += kPanePad;
        text.right -= kPanePad;
        // DT_NOPREFIX shows an ampersand in the text as it is instead of underlining the next
        // letter.
        pDC->DrawText(p.text, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    SelectObject(pDC->m_hDC, oldFont);
}
