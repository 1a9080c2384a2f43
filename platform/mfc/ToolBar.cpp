#include "platform/mfc/ToolBar.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Input.h"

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
        UINT style = bar->GetButtonStyle(static_cast<int>(m_nIndex)) & ~TBBS_DISABLED;
        if (!bOn) style |= TBBS_DISABLED;
        bar->SetButtonStyle(static_cast<int>(m_nIndex), style);
    }
    void SetCheck(int nCheck) override {
        UINT style = bar->GetButtonStyle(static_cast<int>(m_nIndex)) & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
        if (nCheck == 1) style |= TBBS_CHECKED;
        if (nCheck == 2) style |= TBBS_INDETERMINATE;
        bar->SetButtonStyle(static_cast<int>(m_nIndex), style | TBBS_CHECKBOX);
    }
    void SetRadio(BOOL bOn) override { SetCheck(bOn ? 1 : 0); }
    void SetText(LPCWSTR) override {}  // buttons have no text
};
}  // namespace

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) { return CreateBar(dwStyle, pParentWnd, nID); }

BOOL CToolBar::SetButtons(const UINT* ids, int n) {
    if (n < 0) return FALSE;
    m_buttons.clear();
    int image = 0;
    for (int i = 0; i < n; ++i) {
        UINT id = ids ? ids[i] : 0;
        if (ids && id == ID_SEPARATOR)
            m_buttons.push_back({0, TBBS_SEPARATOR, kSeparatorWidth});
        else
            m_buttons.push_back({id, TBBS_BUTTON, image++});
    }
    m_nCount = static_cast<int>(m_buttons.size());
    if (m_pDockSite) m_pDockSite->RecalcLayout();
    Invalidate();
    return TRUE;
}

void CToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage) {
    m_sizeImage = sizeImage;
    m_sizeButton.cx = std::max(sizeButton.cx, sizeImage.cx + 7);
    m_sizeButton.cy = std::max(sizeButton.cy, sizeImage.cy + 6);
}

int CToolBar::CommandToIndex(UINT id) const {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (!(m_buttons[i].style & TBBS_SEPARATOR) && m_buttons[i].id == id) return static_cast<int>(i);
    return -1;
}

UINT CToolBar::GetItemID(int i) const {
    return i >= 0 && i < GetCount() ? m_buttons[static_cast<size_t>(i)].id : 0;
}

UINT CToolBar::GetButtonStyle(int i) const {
    return i >= 0 && i < GetCount() ? m_buttons[static_cast<size_t>(i)].style : 0;
}

void CToolBar::SetButtonStyle(int i, UINT style) {
    if (i < 0 || i >= GetCount()) return;
    Button& b = m_buttons[static_cast<size_t>(i)];
    if (b.style == style) return;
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

void CToolBar::SetButtonInfo(int i, UINT id, UINT style, int image) {
    if (i < 0 || i >= GetCount()) return;
    m_buttons[static_cast<size_t>(i)] = {id, style, image};
    if (m_pDockSite) m_pDockSite->RecalcLayout();
    Invalidate();
}

int CToolBar::ButtonWidth(const Button& b) const {
    if (b.style & TBBS_SEPARATOR) return b.image;
    return m_sizeButton.cx + ((b.style & TBBS_DROPDOWN) ? kDropDownArrowWidth : 0);
}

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
        state.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}

int CToolBar::HitTest(CPoint point) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_buttons[static_cast<size_t>(i)].style & (TBBS_SEPARATOR | TBBS_HIDDEN)) continue;
        RECT rc;
        GetItemRect(i, &rc);
        if (PtInRect(&rc, point)) return i;
    }
    return -1;
}

void CToolBar::OnLButtonDown(UINT, CPoint point) {
    int i = HitTest(point);
    if (i < 0 || (GetButtonStyle(i) & TBBS_DISABLED)) return;
    if (GetButtonStyle(i) & TBBS_DROPDOWN) {
        // A press on the arrow part asks the owner for the button's menu instead of clicking it.
        RECT rc;
        GetItemRect(i, &rc);
        if (point.x >= rc.right - kDropDownArrowWidth) {
            CWnd* owner = GetDockingFrame();
            if (!owner) owner = GetParent();
            NMTOOLBARW nm{};
            nm.hdr.hwndFrom = m_hWnd;
            nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
            nm.hdr.code = static_cast<UINT>(TBN_DROPDOWN);
            nm.iItem = static_cast<int>(GetItemID(i));
            nm.rcButton = rc;
            if (owner) owner->SendMessage(WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
            return;
        }
    }
    m_nPressed = i;
    SetButtonStyle(i, GetButtonStyle(i) | TBBS_PRESSED);
    SetCapture();
}

void CToolBar::OnLButtonUp(UINT, CPoint point) {
    int i = m_nPressed;
    if (i < 0) return;
    m_nPressed = -1;
    if (GetCapture() == this) ::ReleaseCapture();
    UINT style = GetButtonStyle(i) & ~TBBS_PRESSED;
    if (HitTest(point) != i) {
        SetButtonStyle(i, style);
        return;
    }
    if (style & TBBS_CHECKBOX) {
        if ((style & TBBS_CHECKGROUP) == TBBS_CHECKGROUP) {
            // A check group acts as radio buttons: the neighbours of the run lose their check.
            auto inGroup = [&](int j) { return (GetButtonStyle(j) & TBBS_CHECKGROUP) == TBBS_CHECKGROUP; };
            for (int j = i - 1; j >= 0 && inGroup(j); --j) SetButtonStyle(j, GetButtonStyle(j) & ~TBBS_CHECKED);
            for (int j = i + 1; j < GetCount() && inGroup(j); ++j) SetButtonStyle(j, GetButtonStyle(j) & ~TBBS_CHECKED);
            style |= TBBS_CHECKED;
        } else {
            style ^= TBBS_CHECKED;
        }
    }
    SetButtonStyle(i, style);
    UINT id = GetItemID(i);
    CWnd* owner = GetDockingFrame();
    if (!owner) owner = GetParent();
    if (owner) owner->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
}

void CToolBar::OnCancelMode() {
    if (m_nPressed >= 0) SetButtonStyle(m_nPressed, GetButtonStyle(m_nPressed) & ~TBBS_PRESSED);
    m_nPressed = -1;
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
            int x = (rc.left + rc.right) / 2;
            pDC->FillSolidRect(x - 1, rc.top + 2, 1, rc.Height() - 4, dark);
            pDC->FillSolidRect(x, rc.top + 2, 1, rc.Height() - 4, light);
            continue;
        }
        BOOL down = (b.style & (TBBS_PRESSED | TBBS_CHECKED)) != 0;
        pDC->Draw3dRect(&rc, down ? dark : light, down ? light : dark);
        // The face: a square the size of the image, greyed when disabled.
        CRect face(rc.left + (rc.Width() - m_sizeImage.cx) / 2, rc.top + (rc.Height() - m_sizeImage.cy) / 2, 0, 0);
        face.right = face.left + m_sizeImage.cx;
        face.bottom = face.top + m_sizeImage.cy;
        if (down) face.OffsetRect(1, 1);
        pDC->FillSolidRect(&face, (b.style & TBBS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
    }
}
