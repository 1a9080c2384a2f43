#include "ui/framework/bars/FlatBar.h"

#include "ui/framework/dialogs/OurToolTipCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/DockBar.h"
#include "platform/user/Input.h"
#include "platform/user/MappedBitmap.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "ui/framework/bars/ToolbarResource.h"

#include <algorithm>
#include <vector>

BEGIN_MESSAGE_MAP(CFlatBar, CToolBar)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_TIMER()
    ON_WM_SYSCOLORCHANGE()
    ON_WM_NCCALCSIZE()
    ON_WM_NCPAINT()
END_MESSAGE_MAP()

namespace {
// Shared by every bar of the UI thread.
int g_liveBars = 0;
HBITMAP g_dropDown = nullptr;

// Update handlers change only the state bits; the bar repaints what changed afterwards.
class CFlatBarCmdUI : public CCmdUI {
public:
    explicit CFlatBarCmdUI(CFlatBar& bar) : m_bar(bar) {}
    void Enable(BOOL on) override {
        m_bEnableChanged = TRUE;
        UINT style = m_bar.GetButtonStyle(int(m_nIndex)) & ~TBBS_DISABLED;
        m_bar.SetButtonStyle(int(m_nIndex), on ? style : style | TBBS_DISABLED);
    }
    void SetCheck(int check) override {
        UINT old = m_bar.GetButtonStyle(int(m_nIndex));
        UINT style = old & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
        if (check == 1) style |= TBBS_CHECKED;
        if (check == 2) style |= TBBS_INDETERMINATE;
        if (!(style & (TBBS_CHECKBOX | TBBS_GROUP))) style |= TBBS_CHECKBOX;
        if (style != old) m_bar.SetButtonStyle(int(m_nIndex), style);
    }
    void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
    void SetText(LPCWSTR) override {}

private:
    CFlatBar& m_bar;
};
}  // namespace

CFlatBar::CFlatBar() {
    LoadSystemColors();
    m_background = m_face;
    m_gripper = m_shadow;
    ++g_liveBars;
    LOGFONTW font{};
    HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
    if (!gui || !GetObjectW(gui, sizeof font, &font)) {
        font = LOGFONTW{};
        font.lfWeight = FW_NORMAL;
        const char16_t face[] = u"MS Sans Serif";
        std::copy(std::begin(face), std::end(face), font.lfFaceName);
    }
    font.lfHeight = -kTextHeight;
    font.lfWidth = 0;
    m_font = CreateFontIndirectW(&font);
}

CFlatBar::~CFlatBar() {
    for (HIMAGELIST& list : m_lists)
        if (list) ImageList_Destroy(list);
    if (m_font) DeleteObject(m_font);
    if (--g_liveBars == 0) {
        if (g_dropDown) DeleteObject(g_dropDown);
        g_dropDown = nullptr;
    }
}

HBITMAP CFlatBar::GetDropDownBitmap() { return g_dropDown; }

int CFlatBar::GetLiveBarCount() { return g_liveBars; }

void CFlatBar::LoadSharedBackground() {
    if (g_dropDown) DeleteObject(g_dropDown);
    COLORMAP map{kDropDownGround, m_background};
    g_dropDown = CreateMappedBitmap(AfxGetResourceHandle(), kDropDownBitmap, 0, &map, 1);
    if (m_hWnd) Invalidate();
}

SIZE CFlatBar::GripperOffset() const {
    if (!m_dwDockStyle || IsFloating()) return SIZE{0, 0};
    return (GetBarStyle() & CBRS_ORIENT_HORZ) ? SIZE{kGripperRight, 0} : SIZE{0, kGripperDown};
}

CSize CFlatBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    // The dock bar that takes the bar has its frame worked out again (WM_NCCALCSIZE).
    const SIZE offset = GripperOffset();
    CSize size = CToolBar::CalcFixedLayout(bStretch, bHorz);
    size.cx += offset.cx;
    size.cy += offset.cy;
    return size;
}

void CFlatBar::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) {
    Default();
    if (!params) return;
    const SIZE offset = GripperOffset();
    RECT& client = calcValidRects ? params->rgrc[0] : *reinterpret_cast<RECT*>(params);
    client.left = std::min(client.left + offset.cx, client.right);
    client.top = std::min(client.top + offset.cy, client.bottom);
}

void CFlatBar::OnNcPaint() {
    HDC dc = ::GetWindowDC(m_hWnd);
    if (!dc) return;
    RECT window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    ClientToScreen(&client);
    ::OffsetRect(&client, -window.left, -window.top);
    ::OffsetRect(&window, -window.left, -window.top);
    ::ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    HBRUSH ground = CreateSolidBrush(m_background);
    ::FillRect(dc, &window, ground);
    DeleteObject(ground);
    if (m_dwDockStyle && !IsFloating()) {
        // Dots on every second pixel; bars docked left or right get the pattern transposed.
        const bool horz = (GetBarStyle() & CBRS_ORIENT_HORZ) != 0;
        for (int a = 3; a <= 7; a += 2)
            for (int b = 7; b <= 25; b += 2) ::SetPixel(dc, horz ? a : b, horz ? b : a, m_gripper);
    }
    ::ReleaseDC(m_hWnd, dc);
}

void CFlatBar::DrawDropDown(CDC* dc, const RECT& button) {
    // The arrow part is what a drop-down button has beyond a plain one, at its right end.
    if (!g_dropDown || button.right - button.left <= kDropDownArrowWidth) return;
    BITMAP info{};
    if (!GetObjectW(g_dropDown, sizeof info, &info)) return;
    HDC source = CreateCompatibleDC(dc->GetSafeHdc());
    HGDIOBJ old = SelectObject(source, g_dropDown);
    const int left = button.right - kDropDownArrowWidth;
    StretchBlt(dc->GetSafeHdc(), left, button.top, button.right - left, button.bottom - button.top, source, 0, 0,
               info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

void CFlatBar::OnBarNotify(WPARAM, LPARAM, LPARAM) {}

HIMAGELIST CFlatBar::GetButtonImageList(int) { return nullptr; }

void CFlatBar::LoadSystemColors() {
    m_face = GetSysColor(COLOR_BTNFACE);
    m_shadow = GetSysColor(COLOR_BTNSHADOW);
    m_light = GetSysColor(COLOR_3DLIGHT);
    if (m_light == m_face) m_light = GetSysColor(COLOR_BTNHIGHLIGHT);
}

void CFlatBar::SetButtonText(int index, LPCWSTR text) {
    if (text && *text) m_texts[index] = text;
    else m_texts.erase(index);
    RepaintButton(index);
}

CString CFlatBar::GetButtonText(int index) const {
    auto it = m_texts.find(index);
    return it == m_texts.end() ? CString() : it->second;
}

void CFlatBar::OnSysColorChange() { LoadSystemColors(); }

BOOL CFlatBar::SetImageBitmaps(UINT normal, UINT disabled, UINT hot, UINT checked, UINT pressed) {
    const UINT ids[kLists] = {normal, disabled, hot, checked, pressed};
    for (int i = 0; i < kLists; ++i) {
        if (m_lists[i]) ImageList_Destroy(m_lists[i]);
        m_lists[i] = nullptr;
        if (!ids[i]) continue;
        // A missing bitmap leaves its list empty, and painting falls back to the normal list.
        m_lists[i] = ImageList_Create(kImageWidth, kImageHeight, ILC_COLOR24 | ILC_MASK, 0, 0);
        if (HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(ids[i]))) {
            ImageList_AddMasked(m_lists[i], bitmap, kMaskColor);
            DeleteObject(bitmap);
        }
    }
    if (m_hWnd) Invalidate();
    return m_lists[kNormal] && ImageList_GetImageCount(m_lists[kNormal]) > 0;
}

BOOL CFlatBar::CreateViewBar(CWnd* owner, UINT toolbarId, LPCWSTR name, std::initializer_list<UINT> dropDowns) {
    if (!Create(owner, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, AFX_IDW_TOOLBAR)) return FALSE;
    SetFlat(TRUE);
    LoadSharedBackground();
    if (!LoadToolBar(toolbarId)) return FALSE;
    SetWindowText(name);
    DWORD barStyle = GetBarStyle() | CBRS_FLYBY;
    barStyle = COurToolTipCtrl::AreToolTipsEnabled() ? (barStyle | CBRS_TOOLTIPS) : (barStyle & ~DWORD(CBRS_TOOLTIPS));
    SetBarStyle(barStyle & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
    for (UINT id : dropDowns)
        if (const int at = CommandToIndex(id); at >= 0) SetButtonStyle(at, GetButtonStyle(at) | TBBS_DROPDOWN);
    return TRUE;
}

BOOL CFlatBar::DropMenuUnder(LPARAM notification, UINT command, UINT menuId, CWnd* owner, LRESULT* result) {
    auto* nm = reinterpret_cast<NMTOOLBARW*>(notification);
    if (!nm || !m_hWnd || nm->hdr.code != static_cast<UINT>(TBN_DROPDOWN) || nm->hdr.hwndFrom != m_hWnd ||
        UINT(nm->iItem) != command)
        return FALSE;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(menuId));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (!popup) {
        if (menu) ::DestroyMenu(menu);
        return FALSE;
    }
    POINT corner{nm->rcButton.left, nm->rcButton.bottom};
    ::ClientToScreen(m_hWnd, &corner);
    ::TrackPopupMenu(popup, TPM_LEFTALIGN, corner.x, corner.y, 0, owner ? owner->GetSafeHwnd() : nullptr, nullptr);
    ::DestroyMenu(menu);
    if (result) *result = 0;
    return TRUE;
}

BOOL CFlatBar::LoadToolBar(UINT toolbarId) {
    ToolbarResource toolbar;
    if (!ReadToolbarResource(AfxGetResourceHandle(), toolbarId, toolbar)) return FALSE;
    if (!SetButtons(toolbar.commands.data(), int(toolbar.commands.size()))) return FALSE;
    SetSizes(CSize(toolbar.image.cx + 7, toolbar.image.cy + 6), CSize(toolbar.image.cx, toolbar.image.cy));
    m_toolbarId = toolbarId;
    if (m_hWnd) Invalidate();
    return TRUE;
}

void CFlatBar::SetFlat(BOOL flat) {
    flat = flat ? TRUE : FALSE;
    if (flat == m_flat) return;
    m_flat = flat;
    if (m_hWnd) Invalidate();
}

BOOL CFlatBar::IsButtonEnabled(UINT commandId) const {
    int i = CommandToIndex(commandId);
    return i >= 0 && !(GetButtonStyle(i) & TBBS_DISABLED);
}

void CFlatBar::SetBackgroundColor(COLORREF color) {
    m_background = color;
    if (m_hWnd) Invalidate();
}

HIMAGELIST CFlatBar::ListFor(int index, UINT style) {
    if (HIMAGELIST own = GetButtonImageList(index)) return own;
    if ((style & TBBS_DISABLED) && Usable(kDisabled)) return m_lists[kDisabled];
    if ((style & TBBS_PRESSED) && Usable(kPressed)) return m_lists[kPressed];
    if ((style & TBBS_CHECKED) && Usable(kChecked)) return m_lists[kChecked];
    if (index == m_hot && m_hotTracking && !(style & (TBBS_DISABLED | TBBS_PRESSED)) && Usable(kHot))
        return m_lists[kHot];
    return m_lists[kNormal];
}

void CFlatBar::DoPaint(CDC* pDC) {
    if (!m_flat) {
        CToolBar::DoPaint(pDC);
        return;
    }
    if (!m_lists[kNormal] && m_toolbarId) {
        // The toolbar's own bitmap, its button face transparent.
        m_lists[kNormal] = ImageList_Create(m_sizeImage.cx, m_sizeImage.cy, ILC_COLOR24 | ILC_MASK, 0, 0);
        if (HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_toolbarId))) {
            ImageList_AddMasked(m_lists[kNormal], bitmap, m_face);
            DeleteObject(bitmap);
        }
    }
    CRect area;
    pDC->GetClipBox(&area);
    pDC->FillSolidRect(&area, m_background);
    for (int i = 0; i < GetCount(); ++i) {
        UINT id = 0, style = 0;
        int image = 0;
        GetButtonInfo(i, id, style, image);
        if (style & TBBS_HIDDEN) continue;
        CRect rc;
        GetItemRect(i, &rc);
        if (style & TBBS_SEPARATOR) {
            // A dotted line through the middle of a narrow separator of a horizontal bar.
            if (rc.Width() < 9 && (GetBarStyle() & CBRS_ORIENT_HORZ)) {
                int x = (rc.left + rc.right) / 2;
                for (int y = rc.top; y < rc.bottom; y += 2) pDC->SetPixel(x, y, m_gripper);
            }
            continue;
        }
        CRect hit;
        if (!::IntersectRect(&hit, &rc, &area)) continue;
        pDC->FillSolidRect(&rc, m_background);
        if (HIMAGELIST list = ListFor(i, style)) {
            RECT face = rc;
            if ((style & TBBS_DROPDOWN) && rc.Width() > kDropDownArrowWidth) face.right -= kDropDownArrowWidth;
            POINT at = PicturePlace(list, face);
            // A bar without checked or pressed pictures of its own shows those states on a box.
            if ((style & (TBBS_CHECKED | TBBS_PRESSED)) && !Usable(kChecked) && !Usable(kPressed) &&
                !GetButtonImageList(i)) {
                DrawCheckedBox(pDC, face);
                if (style & TBBS_PRESSED) at = POINT{at.x + 1, at.y + 1};
            }
            ImageList_Draw(list, image, pDC->GetSafeHdc(), at.x, at.y, ILD_TRANSPARENT);
        }
        if (auto text = m_texts.find(i); text != m_texts.end()) {
            const BOOL pressed = (style & TBBS_PRESSED) != 0;
            RECT where{rc.left + 3, rc.top + m_sizeImage.cy + 1, rc.right - 3, rc.bottom - 3};
            if (pressed) ::OffsetRect(&where, 1, 1);
            HGDIOBJ oldFont = m_font ? ::SelectObject(pDC->GetSafeHdc(), m_font) : nullptr;
            pDC->SetTextColor(RGB(0, 0, 0));
            pDC->SetBkColor(pressed && i != m_hot ? m_light : m_face);
            pDC->SetBkMode(OPAQUE);
            ::DrawTextW(pDC->GetSafeHdc(), text->second, -1, &where, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
            if (oldFont) ::SelectObject(pDC->GetSafeHdc(), oldFont);
        }
        if (style & TBBS_DROPDOWN) DrawDropDown(pDC, rc);
    }
}

POINT CFlatBar::PicturePlace(HIMAGELIST list, const RECT& face) {
    // The image lists' pictures fill a cell of kImageWidth by kImageHeight at the button's corner;
    // a smaller picture (a toolbar bitmap of 16 pixels) is centred in that cell.
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(list, &cx, &cy)) return POINT{face.left, face.top};
    const int slotX = std::min<int>(kImageWidth, face.right - face.left);
    const int slotY = std::min<int>(kImageHeight, face.bottom - face.top);
    return POINT{face.left + std::max(0, (slotX - cx) / 2), face.top + std::max(0, (slotY - cy) / 2)};
}

void CFlatBar::DrawCheckedBox(CDC* dc, const RECT& face) {
    // A pressed-in box of the accent colour, as the pictures' own checked faces have it.
    RECT box = face;
    dc->FillSolidRect(&box, kCheckedRim);
    ::InflateRect(&box, -1, -1);
    dc->FillSolidRect(&box, kCheckedShade);
    box.left += 1;
    box.top += 1;
    dc->FillSolidRect(&box, kCheckedFill);
}

void CFlatBar::RepaintButton(int index) {
    if (index < 0 || !m_hWnd) return;
    RECT rc;
    GetItemRect(index, &rc);
    InvalidateRect(&rc);
}

void CFlatBar::OnMouseMove(UINT, CPoint point) {
    if (!m_flat) return;
    int hot = HitTest(point);
    if (hot >= 0 && (GetButtonStyle(hot) & TBBS_DISABLED)) hot = -1;
    if (hot == m_hot) return;
    RepaintButton(m_hot);
    m_hot = hot;
    RepaintButton(m_hot);
    if (m_hot >= 0 && !m_timing) m_timing = SetTimer(kHoverTimer, kHoverMs, nullptr) != 0;
}

void CFlatBar::OnTimer(UINT_PTR id) {
    if (id != kHoverTimer) return;
    POINT cursor;
    GetCursorPos(&cursor);
    RECT bar;
    GetWindowRect(&bar);
    if (PtInRect(&bar, cursor)) return;
    // The cursor left the bar without a move over it: the hot button cools down.
    RepaintButton(m_hot);
    m_hot = -1;
    KillTimer(kHoverTimer);
    m_timing = FALSE;
}

void CFlatBar::OnLButtonUp(UINT nFlags, CPoint point) {
    m_hotTracking = FALSE;
    Invalidate();
    UpdateWindow();
    CToolBar::OnLButtonUp(nFlags, point);
    m_hotTracking = TRUE;
}

void CFlatBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    if (!m_flat) {
        CToolBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler);
        return;
    }
    CFlatBarCmdUI state(*this);
    state.m_pOther = this;
    state.m_nIndexMax = UINT(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        UINT id = 0, style = 0;
        int image = 0;
        GetButtonInfo(i, id, style, image);
        if (style & TBBS_SEPARATOR) continue;
        state.m_nIndex = UINT(i);
        state.m_nID = id;
        // The bar's own handlers first, then the frame's. The styles change only where a
        // handler changes them, and only those buttons are invalidated.
        if (!state.DoUpdate(this, FALSE)) state.DoUpdate(pTarget, bDisableIfNoHndler);
    }
    // Controls the bar holds (fields, drop-down lists) follow their commands too.
    UpdateDialogControls(pTarget, bDisableIfNoHndler);
}
