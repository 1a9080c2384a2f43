// Wrappers of the common controls: CSliderCtrl (trackbar), CSpinButtonCtrl (up-down),
// CProgressCtrl, CTabCtrl, CToolTipCtrl, CStatusBarCtrl, and CImageList over an image list
// handle (owned, destroyed with the object; FromHandle gives temporaries).
#pragma once

#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/CommCtrl.h"

// An owner for an image list handle. Copying is deleted because two objects holding one handle
// would both destroy it; Attach and Detach move a handle in and out instead.
class CImageList : public CObject {
    // DYNCREATE lets the framework build an object from its runtime class, which needs the default
    // constructor below. The control classes further down are declared DYNAMIC, which gives type
    // checks but no creation.
    DECLARE_DYNCREATE(CImageList)
public:
    CImageList() = default;
    ~CImageList() override;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Null while the object holds no list. The conversion operator and GetSafeHandle hand that
    // null on without a check.
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }

    // Since the result is a temporary, keep the handle rather than the pointer and ask again when
    // the object is needed.
    static CImageList* FromHandle(HIMAGELIST h);
    static void DeleteTempMap();
    BOOL Attach(HIMAGELIST h);
    HIMAGELIST Detach();
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    BOOL DeleteImageList();
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    int Add(CBitmap* pbmImage, CBitmap* pbmMask);
    int Add(CBitmap* pbmImage, COLORREF crMask);
    // Later images move down by one, so stored indexes shift: after Remove(1) the former image 2
    // is image 1. An index of -1 removes the whole contents.
    BOOL Remove(int nImage) { return ImageList_Remove(m_hImageList, nImage); }
    BOOL Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask);
    // Returns the previous colour. CLR_NONE means no background, so masked images are drawn
    // transparently.
    COLORREF SetBkColor(COLORREF cr) { return ImageList_SetBkColor(m_hImageList, cr); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle);
    BOOL GetImageInfo(int nImage, IMAGEINFO* pImageInfo) const { return ImageList_GetImageInfo(m_hImageList, nImage, pImageInfo); }
};

// A list view; owner-drawn report lists get their WM_DRAWITEM back in DrawItem.
class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // The answer holds just the bits named in nMask: with LVIS_SELECTED, a nonzero result means
    // the item is selected, whatever its other states.
    UINT GetItemState(int nItem, UINT nMask) const {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), static_cast<LPARAM>(nMask)));
    }
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    CString GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText);
    int InsertItem(int nItem, LPCWSTR lpszItem);
    int InsertColumn(int nCol, LPCWSTR lpszHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1);
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const;
    // A raw window handle, not a wrapper. The header is a child of the list view and goes away
    // with it.
    HWND GetHeaderCtrl() const { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }
    // The caller sets pt, in client coordinates, before the call. The result is the item index or
    // -1, and flags tells which part was hit.
    int HitTest(LVHITTESTINFO* pHitTestInfo) const {
        return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
    }
    // Also fills in iSubItem, so a report list can tell the column as well as the row.
    int SubItemHitTest(LVHITTESTINFO* pInfo) {
        return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(pInfo)));
    }
    // In report view the control scrolls vertically by whole rows, so cy is rounded: with rows 16
    // pixels high, 20 moves one row. In list view cx counts columns, not pixels.
    BOOL Scroll(SIZE size) { return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

protected:
    DECLARE_MESSAGE_MAP()
};

// The position, range and sizes live in the control, not in this object, so its window must exist
// before they are read or set. Movement by the user reaches the parent as WM_HSCROLL or
// WM_VSCROLL.
class CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    // TRUE asks for a redraw. The control clamps the position to its range, so set the range
    // first: with 0 to 100, SetPos(150) gives 100, and widening the range later does not bring 150
    // back.
    void SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, nPos); }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    void GetRange(int& nMin, int& nMax) const { nMin = GetRangeMin(); nMax = GetRangeMax(); }
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    void SetRangeMin(int nMin, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(bRedraw), nMin); }
    void SetRangeMax(int nMax, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax); }
    int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
    int SetLineSize(int n) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, n)); }
    int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
    int SetPageSize(int n) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, n)); }
    // Takes effect with the TBS_AUTOTICKS style: over a range of 0 to 100, a frequency of 10 puts
    // a tick at each tenth position.
    void SetTicFreq(int n) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(n)); }
    BOOL SetTic(int nTic) { return SendMessage(TBM_SETTIC, 0, nTic) != 0; }
    void ClearTics(BOOL bRedraw = FALSE) { SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(bRedraw)); }
    // Both ends travel in one LPARAM, 16 bits apiece, so they must fit in that size. FALSE leaves
    // out the redraw, and the control needs the TBS_ENABLESELRANGE style to show a selection.
    void SetSelection(int nMin, int nMax) { SendMessage(TBM_SETSEL, FALSE, MAKELPARAM(nMin, nMax)); }
    void GetThumbRect(LPRECT lprc) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(lprc)); }
    void GetChannelRect(LPRECT lprc) const { SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(lprc)); }
};

class CSpinButtonCtrl : public CWnd {
    DECLARE_DYNAMIC(CSpinButtonCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS32)); }
    int SetPos(int nPos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, nPos)); }
    // The up arrow moves toward nUpper even when that is the smaller number: SetRange(100, 0)
    // makes it count down. The 32-bit message carries full ints.
    void SetRange(int nLower, int nUpper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
    void SetRange32(int nLower, int nUpper) { SetRange(nLower, nUpper); }
    void GetRange(int& lower, int& upper) const;
    CWnd* SetBuddy(CWnd* pWndBuddy);
    CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
    // Takes 10 or 16 and returns the previous base; 0 reports that the base was refused.
    int SetBase(int nBase) { return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(nBase))); }
    // nAccel is the number of entries in pAccel, which must be sorted by nSec. With {0, 1} and {2,
    // 5} the arrow steps by 1, then by 5 once it has been held for two seconds.
    BOOL SetAccel(int nAccel, UDACCEL* pAccel) {
        return SendMessage(UDM_SETACCEL, static_cast<WPARAM>(nAccel), reinterpret_cast<LPARAM>(pAccel)) != 0;
    }
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // The short parameters cap the upper end at 32767; SetRange32 takes larger totals, such as
    // byte counts.
    void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
    void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
    void GetRange(int& lower, int& upper) const;
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
    // Moves relative to the present position and, like SetPos, returns the position before the
    // change.
    int OffsetPos(int nPos) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos))); }
    int SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
    // Advances by the SetStep amount, 10 unless set. Going past the maximum starts the bar over
    // from the beginning, so the step and the number of calls should match the range.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

// The control draws the tabs but does not manage the pages: the parent shows and hides those
// itself when the selection changes.
class CTabCtrl : public CWnd {
    DECLARE_DYNAMIC(CTabCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Returns the previous selection, or -1. The parent gets no TCN_SELCHANGE for a change made
    // here, so the caller must switch the page too.
    int SetCurSel(int nItem) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(nItem))); }
    LONG InsertItem(int nItem, LPCWSTR lpszItem);
    LONG InsertItem(int nItem, TCITEM* pTabCtrlItem) {
        return static_cast<LONG>(SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
    }
    // Set mask first to choose the fields. For TCIF_TEXT also set pszText and cchTextMax, and read
    // the text through pszText afterwards, because the control may point it at its own string.
    BOOL GetItem(int nItem, TCITEM* pItem) const {
        return SendMessage(TCM_GETITEM, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pItem)) != 0;
    }
    BOOL SetItem(int nItem, TCITEM* pItem) {
        return SendMessage(TCM_SETITEM, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pItem)) != 0;
    }
    BOOL DeleteItem(int nItem) { return SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(nItem)) != 0; }
    BOOL DeleteAllItems() { return SendMessage(TCM_DELETEALLITEMS) != 0; }
    BOOL GetItemRect(int nItem, LPRECT lpRect) const {
        return SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)) != 0;
    }
    // Converts in place. TRUE turns a page area into the window rectangle that surrounds it; FALSE
    // turns a window rectangle into the page area left inside.
    void AdjustRect(BOOL bLarger, LPRECT lpRect) { SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(bLarger), reinterpret_cast<LPARAM>(lpRect)); }
    CImageList* SetImageList(CImageList* pImageList);
    // The tab control does not destroy its image list, so whoever owns the list must keep it alive
    // while the control uses it.
    CImageList* GetImageList() const { return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TCM_GETIMAGELIST))); }
};

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    // A tool for a window (TTF_IDISHWND) or for a rectangle of one with an id.
    BOOL AddTool(CWnd* pWnd, LPCWSTR lpszText = LPSTR_TEXTCALLBACKW, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
    // The window and the id together identify a tool, so pass the same pair that AddTool was
    // given.
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(bActivate)); }
    // Tools that the tooltip does not subclass need their mouse messages passed in here, or the
    // tip has no way to notice the pointer.
    void RelayEvent(LPMSG lpMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg)); }
    // The automatic mode derives three times from one: 500 gives an initial delay of 500 ms, a
    // display time of 5000 ms (ten times) and a reshow delay of 100 ms (one fifth).
    void SetDelayTime(UINT nDelay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(nDelay)); }
    // Setting a width also allows text of several lines, broken at that width; -1 removes the
    // limit. Returns the previous width.
    int SetMaxTipWidth(int iWidth) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, iWidth)); }
    void Pop() { SendMessage(TTM_POP); }
    void Update() { SendMessage(TTM_UPDATE); }
    void FillInToolInfo(TOOLINFO& ti, CWnd* pWnd, UINT_PTR nIDTool) const;
};

class CStatusBarCtrl : public CWnd {
    DECLARE_DYNAMIC(CStatusBarCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // The pane sits in the low byte and the drawing type above it: pane 2 with SBT_NOBORDERS
    // (0x0100) sends 0x0102. The pane index must therefore stay below 256.
    BOOL SetText(LPCWSTR lpszText, int nPane, int nType) {
        return SendMessage(SB_SETTEXT, static_cast<WPARAM>(nPane | nType), reinterpret_cast<LPARAM>(lpszText)) != 0;
    }
    CString GetText(int nPane, int* pType = nullptr) const;
    // Despite the name, pWidths holds right edges in client coordinates: {100, 250, -1} gives
    // parts 100 and 150 wide, and a last one that reaches the window's border.
    BOOL SetParts(int nParts, int* pWidths) {
        return SendMessage(SB_SETPARTS, static_cast<WPARAM>(nParts), reinterpret_cast<LPARAM>(pWidths)) != 0;
    }
    // Returns the number of parts the bar has, which may differ from nParts; nParts limits how
    // many edges are written to pParts.
    int GetParts(int nParts, int* pParts) const {
        return static_cast<int>(SendMessage(SB_GETPARTS, static_cast<WPARAM>(nParts), reinterpret_cast<LPARAM>(pParts)));
    }
    BOOL GetRect(int nPane, LPRECT lpRect) const {
        return SendMessage(SB_GETRECT, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(lpRect)) != 0;
    }
    // The new height shows once the bar handles a WM_SIZE, so send one after the call.
    void SetMinHeight(int nMin) { SendMessage(SB_SETMINHEIGHT, static_cast<WPARAM>(nMin)); }
    // Simple mode shows a single pane in place of the parts; the parts keep their texts and return
    // with FALSE.
    void SetSimple(BOOL bSimple = TRUE) { SendMessage(SB_SIMPLE, static_cast<WPARAM>(bSimple)); }
    BOOL IsSimple() const { return SendMessage(SB_ISSIMPLE) != 0; }
};
