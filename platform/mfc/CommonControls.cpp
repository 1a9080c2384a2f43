#include "platform/mfc/CommonControls.h"

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/HandleMap.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CImageList, CObject)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)

namespace {
CHandleMap<HIMAGELIST, CImageList>& Map() {
    thread_local CHandleMap<HIMAGELIST, CImageList> map([](CImageList* o) {
        o->m_hImageList = nullptr;
        delete o;
    });
    return map;
}
HBITMAP bitmapOf(CBitmap* b) { return b ? static_cast<HBITMAP>(*b) : nullptr; }
}  // namespace

// ---- CImageList ----

CImageList::~CImageList() { DeleteImageList(); }

CImageList* CImageList::FromHandle(HIMAGELIST h) {
    return Map().FromHandle(h, [](HIMAGELIST l) -> CImageList* {
        CImageList* o = new (std::nothrow) CImageList;
        if (o) o->m_hImageList = l;
        return o;
    });
}
void CImageList::DeleteTempMap() { Map().DeleteTemp(); }
BOOL CImageList::Attach(HIMAGELIST h) { return Map().Attach(m_hImageList, h, this); }
HIMAGELIST CImageList::Detach() { return Map().Detach(m_hImageList); }
BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}
BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    return ImageList_Destroy(Detach());
}
int CImageList::Add(CBitmap* image, CBitmap* mask) { return ImageList_Add(m_hImageList, bitmapOf(image), bitmapOf(mask)); }
int CImageList::Add(CBitmap* image, COLORREF mask) { return ImageList_AddMasked(m_hImageList, bitmapOf(image), mask); }
BOOL CImageList::Replace(int i, CBitmap* image, CBitmap* mask) {
    return ImageList_Replace(m_hImageList, i, bitmapOf(image), bitmapOf(mask));
}
BOOL CImageList::Draw(CDC* pDC, int i, POINT pt, UINT style) {
    return pDC ? ImageList_Draw(m_hImageList, i, pDC->m_hDC, pt.x, pt.y, style) : FALSE;
}

// ---- Controls ----

BOOL CSliderCtrl::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(TRACKBAR_CLASSW, nullptr, style, rc, parent, id);
}
void CSliderCtrl::SetRange(int nMin, int nMax, BOOL redraw) {
    SendMessage(TBM_SETRANGEMIN, FALSE, nMin);
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), nMax);
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(UPDOWN_CLASSW, nullptr, style, rc, parent, id);
}
void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rc, parent, id);
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE r = {0, 0};
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r));
    lower = r.iLow;
    upper = r.iHigh;
}

BOOL CTabCtrl::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TABCONTROLW, nullptr, style, rc, parent, id);
}
LONG CTabCtrl::InsertItem(int nItem, LPCWSTR text) {
    TCITEM item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(text);
    return InsertItem(nItem, &item);
}
CImageList* CTabCtrl::SetImageList(CImageList* list) {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr))));
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CWnd::CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr);
}
void CToolTipCtrl::FillInToolInfo(TOOLINFO& ti, CWnd* pWnd, UINT_PTR nIDTool) const {
    ti = TOOLINFO{};
    ti.cbSize = sizeof(TOOLINFO);
    HWND h = pWnd ? pWnd->m_hWnd : nullptr;
    if (nIDTool == 0) {
        // The window itself is the tool, owned by its parent.
        ti.hwnd = h ? ::GetParent(h) : nullptr;
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(h);
    } else {
        ti.hwnd = h;
        ti.uId = nIDTool;
    }
}
BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCWSTR text, LPCRECT rc, UINT_PTR id) {
    if (!pWnd) return FALSE;
    TOOLINFO ti;
    FillInToolInfo(ti, pWnd, id);
    if (id == 0) ti.uFlags |= TTF_SUBCLASS;
    if (rc) ti.rect = *rc;
    else if (id != 0) ::GetClientRect(pWnd->m_hWnd, &ti.rect);
    ti.lpszText = const_cast<LPWSTR>(text);
    return SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
}
void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR id) {
    TOOLINFO ti;
    FillInToolInfo(ti, pWnd, id);
    SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* pWnd, UINT_PTR id) {
    TOOLINFO ti;
    FillInToolInfo(ti, pWnd, id);
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR id, LPCRECT rc) {
    TOOLINFO ti;
    FillInToolInfo(ti, pWnd, id);
    if (rc) ti.rect = *rc;
    SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}

BOOL CStatusBarCtrl::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(STATUSCLASSNAMEW, nullptr, style, rc, parent, id);
}
CString CStatusBarCtrl::GetText(int pane, int* type) const {
    LRESULT info = SendMessage(SB_GETTEXTLENGTH, static_cast<WPARAM>(pane));
    int n = LOWORD(info);
    CString s;
    WCHAR* buf = s.GetBuffer(n);
    LRESULT r = SendMessage(SB_GETTEXT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(buf));
    s.ReleaseBuffer(std::min<int>(LOWORD(r), n));
    if (type) *type = HIWORD(r);
    return s;
}

// ---- CListCtrl ----

BEGIN_MESSAGE_MAP(CListCtrl, CWnd)
    ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

BOOL CListCtrl::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEWW, nullptr, style, rc, parent, id);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEMW item{};
    item.state = nState;
    item.stateMask = nMask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    WCHAR buf[1024] = {};
    LVITEMW item{};
    item.iSubItem = nSubItem;
    item.pszText = buf;
    item.cchTextMax = 1024;
    SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
    return CString(buf);
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR text) {
    LVITEMW item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::InsertItem(int nItem, LPCWSTR text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPWSTR>(text);
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::InsertColumn(int nCol, LPCWSTR heading, int nFormat, int nWidth) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_FMT | (nWidth >= 0 ? LVCF_WIDTH : 0u);
    col.fmt = nFormat;
    col.cx = nWidth;
    col.pszText = const_cast<LPWSTR>(heading);
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&col)));
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT rect, UINT nCode) const {
    if (!rect) return FALSE;
    rect->left = static_cast<LONG>(nCode);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(rect)));
}

void CListCtrl::DrawItem(LPDRAWITEMSTRUCT) {}
