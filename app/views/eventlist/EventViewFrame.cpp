/*
 * Surrounds an event list with its toolbar and column header, and supplies the two frames that can
 * hold it. Both frames work alike: OnCreateClient lets the base class make the client, then has
 * CEventViewBars::Create find the list in the first pane and build the bars around it. Keys and
 * drop-down notifications are offered to those bars before the base class sees them. The header
 * keeps no scroll position of its own but asks the list for it at each paint, so the frame's
 * InvalidateHeader has to be called when the list moves sideways. The factory picks between the
 * frames by host GUID.
 */
#include "app/views/eventlist/EventViewFrame.h"

#include "app/AppText.h"
#include "app/views/eventlist/EventView.h"
#include "app/views/eventlist/EventViewState.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "app/ScreenColorTable.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

// Names the header among the frame's children. InvalidateHeaderOf finds it again by this id, so no
// other child of the frame may use it.
constexpr UINT kHeaderId = 0xE901;

constexpr UINT kImages[5] = {1275, 1277, 1278, 1274, 1276};  // normal, disabled, hot, checked, pressed
constexpr int kBarFaceColor = 102;

}  // namespace

BOOL CEventViewBars::Create(CFrameWnd* frame) {
    // The list must already sit in the first pane. A missing pane or a view of another class ends
    // in FALSE before anything is built.
    auto* view = dynamic_cast<CEventView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
    if (!view) return FALSE;
    LayOutEventListColumns(GetBaseApp() && GetBaseApp()->IsJapaneseUI());
    // The bar first, so that it lies above the header.
    if (!m_toolbar.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, AFX_IDW_TOOLBAR)) return FALSE;
    m_toolbar.SetFlat(TRUE);
    m_toolbar.SetBackgroundColor(ProgramScreenColors().GetScreenColor(kBarFaceColor));
    m_toolbar.LoadSharedBackground();
    if (!m_toolbar.LoadToolBar(kToolbar)) return FALSE;
    m_toolbar.SetImageBitmaps(kImages[0], kImages[1], kImages[2], kImages[3], kImages[4]);
    m_toolbar.SetWindowText(u"Event List Tools");
    // Tooltips follow the program-wide setting, so the flag is cleared as well as set, whatever
    // the bar's style held before.
    DWORD style = m_toolbar.GetBarStyle() | CBRS_FLYBY;
    style = COurToolTipCtrl::AreToolTipsEnabled() ? (style | CBRS_TOOLTIPS) : (style & ~DWORD(CBRS_TOOLTIPS));
    m_toolbar.SetBarStyle(style & ~DWORD(CBRS_BORDER_BOTTOM));
    // CommandToIndex gives a negative index when the loaded toolbar lacks the button. The
    // drop-down style is added to the button's present style, not put in its place.
    if (const int at = m_toolbar.CommandToIndex(kPickTracks); at >= 0)
        m_toolbar.SetButtonStyle(at, m_toolbar.GetButtonStyle(at) | TBBS_DROPDOWN);
    LoadKeys();
    // No pointer to the header is kept: its constructor sets m_bAutoDelete, so it is freed along
    // with its window.
    auto* header = new CEventViewHeader(view);
    if (!header->Create(frame, kHeaderId)) {
        delete header;
        return FALSE;
    }
    // The header was created with an empty rectangle; this layout pass is what gives the bars
    // their places.
    frame->RecalcLayout();
    return TRUE;
}

namespace {

// Repaints without erasing, as the header's OnPaint covers its whole client area. Does nothing
// while the frame has no header.
void InvalidateHeaderOf(CFrameWnd* frame) {
    if (CWnd* header = frame->GetDlgItem(kHeaderId)) header->Invalidate(FALSE);
}

void FillFace(CWnd* frame, CDC* pDC) {
    RECT r;
    frame->GetClientRect(&r);
    FillRect(pDC->m_hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace

// ---- header ----

BEGIN_MESSAGE_MAP(CEventViewHeader, CControlBar)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CEventViewHeader::Create(CWnd* parent, UINT id) {
    LPCWSTR cls = RegisterWindowClass(u"CEventViewHeader", 0, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    if (!cls) return FALSE;
    SetBarStyle(CBRS_ALIGN_TOP);
    return CreateEx(0, cls, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, parent, id, nullptr);
}

// The two extra pixels leave room for the cell edges: a line height of 16 gives a bar 18 pixels
// high.
CSize CEventViewHeader::CalcDynamicLayout(int, DWORD) { return CSize(0, m_view->GetLineHeight() + 2); }

// Column positions are counted in characters from the first visible column, then turned into
// pixels after a 2 pixel margin. With 8 pixel characters, first column 2 at x 10 and width 5, and
// column 3 at x 16, cell 2 spans 2 to 50 and cell 3 starts at 50. Column 0 starts at -1 and column
// 8 runs one pixel past the client, which puts their outer edges out of sight.
RECT CEventViewHeader::GetCellRect(int c, int clientRight) const {
    const EventListColumn* cols = GetEventListColumns();
    const int cw = m_view->GetCharWidth(), first = m_view->GetFirstVisibleColumn();
    RECT r{};
    r.left = c == 0 ? -1 : (cols[c].x - cols[first].x) * cw + 2;
    r.right = c == 8 ? clientRight + 1 : (cols[c].x - cols[first].x) * cw + 2 + (cols[c].width + 1) * cw;
    if (c == 0 && first == 0) r.right = 2 + (cols[0].width + 1) * cw;
    return r;
}

void CEventViewHeader::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(&client);
    HDC mem = CreateCompatibleDC(dc);
    // A client of zero width or height still needs a real bitmap, hence the minimum of 1. It is
    // made from the window's DC because a fresh memory DC holds a monochrome bitmap and would
    // yield another.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1, int(client.right)), std::max(1, int(client.bottom)));
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    const COLORREF light = GetSysColor(COLOR_3DHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    FillRect(mem, &client, GetSysColorBrush(COLOR_3DFACE));
    HGDIOBJ oldFont = SelectObject(mem, m_view->GetListFont() ? reinterpret_cast<HGDIOBJ>(m_view->GetListFont())
                                                               : GetStockObject(ANSI_FIXED_FONT));
    SetTextColor(mem, GetSysColor(COLOR_BTNTEXT));
    SetBkMode(mem, TRANSPARENT);
    const EventListColumn* cols = GetEventListColumns();
    CDC wrap;
    // Lends the memory DC to a CDC just for Draw3dRect. It must be detached again, or the wrapper
    // would delete a DC that is deleted by hand below.
    wrap.Attach(mem);
    for (int c = m_view->GetFirstVisibleColumn(); c < CEventView::kColumns; ++c) {
        RECT cell = GetCellRect(c, client.right);
        cell.top = 0;
        cell.bottom = client.bottom;
        wrap.Draw3dRect(&cell, light, shadow);
        const CString title = LoadAppText(cols[c].title);
        RECT inner{cell.left + 1, cell.top, cell.right - 1, cell.bottom};
        DrawTextW(mem, title.GetString(), title.GetLength(), &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    wrap.Detach();
    BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    // The old font and bitmap go back first, since GDI does not delete a bitmap that is still
    // selected into a DC.
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ::EndPaint(m_hWnd, &ps);
}

// ---- frames ----

IMPLEMENT_DYNCREATE(CEventViewMDIFrame, CChildFrame)

BEGIN_MESSAGE_MAP(CEventViewMDIFrame, CChildFrame)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CEventViewMDIFrame::CEventViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(EventViewFactory().GetNameStringId()));
}

// The order matters: the bars look up the view that the base class has to make first. If either
// step fails, so does the client.
BOOL CEventViewMDIFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    return CChildFrame::OnCreateClient(lpcs, context) && m_bars.Create(this);
}

BOOL CEventViewMDIFrame::PreTranslateMessage(MSG* msg) {
    return m_bars.TranslateKeys(this, msg) || CChildFrame::PreTranslateMessage(msg);
}

BOOL CEventViewMDIFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return m_bars.OnDropDown(this, lParam, result) || CChildFrame::OnNotify(wParam, lParam, result);
}

// Only the MDI frame overrides this; the move is always towards the floating host.
void CEventViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&EventViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

void CEventViewMDIFrame::InvalidateHeader() { InvalidateHeaderOf(this); }

BOOL CEventViewMDIFrame::OnEraseBkgnd(CDC* pDC) {
    FillFace(this, pDC);
    return TRUE;
}

IMPLEMENT_DYNCREATE(CEventViewFloatingFrame, CFloatingFrame)

BEGIN_MESSAGE_MAP(CEventViewFloatingFrame, CFloatingFrame)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CEventViewFloatingFrame::CEventViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(EventViewFactory().GetNameStringId()));
}

BOOL CEventViewFloatingFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    return CFloatingFrame::OnCreateClient(lpcs, context) && m_bars.Create(this);
}

BOOL CEventViewFloatingFrame::PreTranslateMessage(MSG* msg) {
    return m_bars.TranslateKeys(this, msg) || CFloatingFrame::PreTranslateMessage(msg);
}

BOOL CEventViewFloatingFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return m_bars.OnDropDown(this, lParam, result) || CFloatingFrame::OnNotify(wParam, lParam, result);
}

void CEventViewFloatingFrame::InvalidateHeader() { InvalidateHeaderOf(this); }

BOOL CEventViewFloatingFrame::OnEraseBkgnd(CDC* pDC) {
    FillFace(this, pDC);
    return TRUE;
}

// ---- factory ----

void CEventViewFactory::GetViewType(GUID* out) { *out = kEventListType; }

// A null host means the preferred one. Any GUID other than the floating host gets the MDI frame.
CRuntimeClass* CEventViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CEventViewFloatingFrame) : RUNTIME_CLASS(CEventViewMDIFrame);
}

CRuntimeClass* CEventViewFactory::GetViewClass() { return RUNTIME_CLASS(CEventView); }

void CEventViewFactory::GetDefaultHost(GUID* out) { *out = layout::kMdiHost; }

// Built on first use, so the frame constructors can ask it for their title whatever the order of
// static initialization.
CEventViewFactory& EventViewFactory() {
    static CEventViewFactory factory;
    return factory;
}
