/*
 * Gives a list view its shared behaviour: a tool bar in the parent frame, a list box as child
 * window, and the list's keys and notifications turned into commands. A derived view passes three
 * command ids to the constructor and calls CreateParts while it is being created; that sets
 * m_listWnd, which key and focus handling test first. Commands run only after a CCanDoCmdUI probe
 * finds them enabled, so the derived view's update handlers also govern keys and double clicks.
 * State goes through the derived Placements cache, and OnDestroy takes back the registration
 * CreateParts made.
 */
#include "app/views/markers/SmallListView.h"

#include <algorithm>

#include "app/CanDoCmdUI.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ViewDefaults.h"

namespace {

constexpr int kSmallListBackColor = 94, kSmallListBarColor = 102;

// Measures on a memory DC, which needs no window. The old font goes back in before DeleteDC. If
// the metrics can't be read the size is 7 by 14, and the result is at least 1.
int SmallListMetric(bool width) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, SmallListFont());
    TEXTMETRICW tm{};
    const BOOL ok = GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    if (!ok) return width ? 7 : 14;
    return std::max<int>(1, width ? tm.tmAveCharWidth : tm.tmHeight + tm.tmExternalLeading);
}

}  // namespace

// A stock object, so callers may select it or hand it to a control and never delete it.
HFONT SmallListFont() { return reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

int SmallListCharX() {
    static const int x = SmallListMetric(true);
    return x;
}

// Measured on the first call and kept until the process ends, so line height and margins agree
// throughout.
int SmallListCharY() {
    static const int y = SmallListMetric(false);
    return y;
}

IMPLEMENT_DYNAMIC(CSmallListView, CView)

BEGIN_MESSAGE_MAP(CSmallListView, CView)
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_SETFOCUS()
    ON_COMMAND(CSmallListView::kCmdEditDelete, &CSmallListView::OnEditDelete)
END_MESSAGE_MAP()

CSmallListView::CSmallListView(int key, UINT enter, UINT insert, UINT del)
    : CAppView(key), m_enter(enter), m_insert(insert), m_delete(del) {}

CFenwirthDoc* CSmallListView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

BOOL CSmallListView::Playing() const {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc && doc->GetEditState().playing ? TRUE : FALSE;
}

void CSmallListView::GetViewTitle(CString& title) {
    CString name;
    name.LoadString(GetFactory()->GetNameStringId());
    title.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(), name.GetString());
}

BOOL CSmallListView::SaveState(CFile* file, int) { return Placements().Save(this, file); }

BOOL CSmallListView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    GUID mine;
    GetFactory()->GetViewType(&mine);
    // The third argument is FALSE for a null type or another view's type; for other types
    // SupportsStateBlock admits only the bare placement size.
    return Placements().Load(this, file, blockType && *blockType == mine, size, mode);
}

BOOL CSmallListView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_BORDER;
    cs.dwExStyle &= ~DWORD(WS_EX_CLIENTEDGE);
    return CView::PreCreateWindow(cs);
}

BOOL CSmallListView::PreTranslateMessage(MSG* msg) {
    // Before the program's keys: Enter, Insert and Delete in the list are the view's commands.
    if (msg && msg->message == WM_KEYDOWN && m_listWnd && msg->hwnd == m_listWnd->GetSafeHwnd()) {
        const UINT command = msg->wParam == VK_RETURN ? m_enter : msg->wParam == VK_INSERT ? m_insert
                                                              : msg->wParam == VK_DELETE   ? m_delete
                                                                                           : 0;
        if (command) {
            // The command is posted, not sent, so the key message is finished before a modal
            // dialog can open.
            CCanDoCmdUI probe;
            if (probe.CanDo(command, this))
                PostMessage(WM_COMMAND, command, 0);
            else
                MessageBeep(MB_OK);
            // The key counts as handled even when the command is disabled; otherwise the list or
            // the program's own keys would act on it too.
            return TRUE;
        }
    }
    return CView::PreTranslateMessage(msg);
}

BOOL CSmallListView::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A nonzero lParam marks a control's notification; menu and accelerator commands carry 0 and
    // go on to the base class.
    if (LOWORD(wParam) == kListId && lParam) {
        const UINT code = HIWORD(wParam);
        if (code == LBN_DBLCLK) {
            CCanDoCmdUI probe;
            if (probe.CanDo(m_enter, this)) EditSelected();
            return TRUE;
        }
        if (code == LBN_SELCHANGE) {
            // Notifications that arrive while a derived view rebuilds its list must not change the
            // document's selection.
            if (!m_filling) OnListSelectionChange();
            return TRUE;
        }
    }
    return CView::OnCommand(wParam, lParam);
}

void CSmallListView::OnEditDelete() {
    CCanDoCmdUI probe;
    // Asks about the view's own delete command, not Edit > Delete, so both follow one enabling
    // rule.
    if (probe.CanDo(m_delete, this))
        DeleteSelected();
    else
        MessageBeep(MB_OK);
}

// The order matters: the bar needs the frame, m_listWnd is set only once the list exists, and
// registration comes last, so a FALSE return leaves nothing registered.
BOOL CSmallListView::CreateParts(CListBox* list, DWORD listStyle, UINT bar, const UINT (&images)[5], LPCWSTR barName,
                                 LPCWSTR listName) {
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    // A view without its bar would leave commands such as the markers' lock out of reach.
    auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
    if (!frame || !m_toolbar.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, AFX_IDW_TOOLBAR)) return FALSE;
    m_toolbar.SetFlat(TRUE);
    m_toolbar.SetBackgroundColor(ProgramScreenColors().GetScreenColor(kSmallListBarColor));
    if (!m_toolbar.LoadToolBar(bar)) return FALSE;
    m_toolbar.SetImageBitmaps(images[0], images[1], images[2], images[3], images[4]);
    m_toolbar.SetWindowText(barName);
    DWORD style = m_toolbar.GetBarStyle() | CBRS_FLYBY;
    style = COurToolTipCtrl::AreToolTipsEnabled() ? (style | CBRS_TOOLTIPS) : (style & ~DWORD(CBRS_TOOLTIPS));
    m_toolbar.SetBarStyle(style & ~DWORD(CBRS_BORDER_ANY));
    frame->RecalcLayout();
    if (!list->Create(listStyle, CRect(0, 0, 10, 10), this, kListId)) return FALSE;
    m_listWnd = list;
    list->SetWindowText(listName);
    list->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(SmallListFont()), FALSE);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return TRUE;
}

void CSmallListView::SizeFrameToClient(int width, int height) {
    CWnd* frame = GetParentFrame();
    if (!frame || frame->IsZoomed()) return;
    CRect now, client;
    frame->GetWindowRect(&now);
    GetClientRect(&client);
    // SetWindowPos takes outer sizes, so whatever lies between frame and client is added back. A
    // frame of 320 by 240 around a client of 300 by 200, asked for 400 by 300, becomes 420 by 340.
    frame->SetWindowPos(nullptr, 0, 0, width + now.Width() - client.Width(), height + now.Height() - client.Height(),
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSmallListView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
}

BOOL CSmallListView::OnEraseBkgnd(CDC* pDC) {
    CRect r;
    GetClientRect(&r);
    pDC->FillSolidRect(&r, ProgramScreenColors().GetScreenColor(kSmallListBackColor));
    // TRUE tells Windows the background is done, so the margin round the list keeps this colour.
    return TRUE;
}

void CSmallListView::OnSetFocus(CWnd*) {
    // The list must hold the focus, since PreTranslateMessage reacts only to keys addressed to it.
    if (m_listWnd && m_listWnd->GetSafeHwnd()) m_listWnd->SetFocus();
}

BOOL CSmallListViewFactory::SupportsStateBlock(const GUID* type, DWORD size) {
    GUID mine;
    GetViewType(&mine);
    if (*type == mine) return size >= 8 && size <= kMaxPlacementBlockBytes;
    return size == kBarePlacementBytes;
}
