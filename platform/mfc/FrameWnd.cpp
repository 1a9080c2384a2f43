/*
 * Creates a frame window with its menu, accelerators and first view, then keeps its layout,
 * caption, command routing, status text and closing in step. Create and LoadFrame lead through
 * CreateEx to OnCreate, which makes the client before RecalcLayout places it. The active view is
 * the state shared by most of the rest: commands, focus, the caption and OnClose all start from
 * it. Destruction ends in PostNcDestroy, which deletes the object, so frames must live on the heap
 * and must not be touched afterwards. BeginModalState and EndModalState are counted and have to be
 * paired.
 */
#include "platform/mfc/FrameWnd.h"

#include "platform/mfc/ControlBar.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/StatusBar.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

namespace {

// A frame's or a command's string holds more after a line break (the document names, the tool tip).
CString FirstLineOf(UINT id) {
    // For "Ready\nTip" the break is at 5 and "Ready" comes back; without a break the whole string
    // does, and an id with no string gives an empty one.
    CString full;
    if (!full.LoadString(id)) return CString();
    const int cut = full.Find(u'\n');
    return cut < 0 ? full : full.Left(cut);
}

}  // namespace

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_SETFOCUS()
    ON_WM_INITMENUPOPUP()
    ON_WM_MENUSELECT()
    ON_MESSAGE(WM_IDLEUPDATECMDUI, &CFrameWnd::OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CFrameWnd::~CFrameWnd() {
    // The frame owns the table that LoadFrame stored, so nothing else may destroy it.
    if (m_hAccelTable) DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    // LoadFrame passes a null class name, so the shared class must be registered here before the
    // window can be made.
    if (!cs.lpszClass) {
        RegisterFrameworkClass();
        cs.lpszClass = AFX_WND_CLASS;
    }
    // A frame that shows its document's name gets the name-first form as well;
    // UpdateFrameTitleForDocument reads both bits back from the window style.
    if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
    return TRUE;
}

BOOL CFrameWnd::Create(LPCWSTR cls, LPCWSTR title, DWORD style, const RECT& rect, CWnd* parent, LPCWSTR menuName,
                       DWORD exStyle, CCreateContext* pContext) {
    HMENU menu = nullptr;
    if (menuName) {
        menu = LoadMenuW(AfxGetResourceHandle(), menuName);
        if (!menu) {
            // No window exists yet, so the usual clean-up is run by hand. It deletes this object:
            // after FALSE from here the caller must not use or delete the frame.
            PostNcDestroy();
            return FALSE;
        }
    }
    m_strTitle = title ? title : u"";
    int x = rect.left, y = rect.top, cx = rect.right - rect.left, cy = rect.bottom - rect.top;
    // The left edge alone decides: with CW_USEDEFAULT there, the other three values of the
    // rectangle are ignored and the system picks position and size.
    if (rect.left == CW_USEDEFAULT) x = y = cx = cy = CW_USEDEFAULT;
    m_pCreateContext = pContext;
    return CreateEx(exStyle, cls, title, style, x, y, cx, cy, parent ? parent->m_hWnd : nullptr, menu, pContext);
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    m_nIDHelp = nIDResource;
    const CString title = FirstLineOf(nIDResource);
    // From the module the framework takes its resources from, as dialogs are.
    HINSTANCE inst = AfxGetResourceHandle();
    // Menu and accelerators are optional: a frame without them is still a frame.
    HMENU menu = LoadMenuW(inst, MAKEINTRESOURCEW(nIDResource));
    // A table that is already there is kept, so a second call neither leaks nor replaces it.
    if (!m_hAccelTable) m_hAccelTable = LoadAcceleratorsW(inst, MAKEINTRESOURCEW(nIDResource));
    m_hMenuDefault = menu;
    m_strTitle = title;
    m_pCreateContext = pContext;
    return CreateEx(0, nullptr, title.GetString(), dwDefaultStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, pParentWnd ? pParentWnd->m_hWnd : nullptr, menu, pContext);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    void* param = lpcs ? lpcs->lpCreateParams : nullptr;
    // A child of an MDI client gets its context inside the client's creation record.
    if (param && lpcs && (lpcs->dwExStyle & WS_EX_MDICHILD))
        param = reinterpret_cast<void*>(static_cast<const MDICREATESTRUCTW*>(param)->lParam);
    auto* ctx = static_cast<CCreateContext*>(param);
    // The context kept by Create or LoadFrame stands in when the creation record carries none.
    if (!ctx) ctx = m_pCreateContext;
    // The client has to exist before the layout below, which looks the pane up by its id.
    // Returning -1 makes the window creation fail.
    if (!OnCreateClient(lpcs, ctx)) return -1;
    RecalcLayout();
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
    // Without a view class there is nothing to make, and that counts as success; only a view that
    // was asked for and could not be made is a failure.
    if (pContext && pContext->m_pNewViewClass) return CreateView(pContext, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
    if (!pContext || !pContext->m_pNewViewClass) return nullptr;
    CObject* obj = pContext->m_pNewViewClass->CreateObject();
    if (!obj) return nullptr;
    // The run-time class may name something that is not a window. Such an object has no window to
    // clean it up, so it is deleted here.
    if (!obj->IsKindOf(RUNTIME_CLASS(CWnd))) {
        delete obj;
        return nullptr;
    }
    auto* wnd = static_cast<CWnd*>(obj);
    // A view that fails to be made deletes itself.
    if (!wnd->CreateEx(0, nullptr, nullptr, AFX_WS_DEFAULT_VIEW, RECT{0, 0, 0, 0}, this, nID, pContext)) return nullptr;
    return wnd;
}

// Each visible docked bar cuts a strip off the client rectangle. With a client of 800 by 600, a
// 28-high top bar, a 20-high bottom bar and then a 100-wide left bar, the left bar gets a height
// of 552 and the pane ends up at (100, 28) with 700 by 552. A bar handled earlier therefore spans
// the full edge and a later one fits between.
void CFrameWnd::RecalcLayout(BOOL) {
    if (!m_hWnd) return;
    RECT rc;
    GetClientRect(&rc);
    // Docked bars take their edges in creation order; the pane gets what is left.
    for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        CWnd* w = FromHandlePermanent(h);
        // The bar's own visibility: while the frame is still hidden (its creation) its bars count.
        if (!w || !w->IsKindOf(RUNTIME_CLASS(CControlBar)) || !(::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE)) continue;
        auto* bar = static_cast<CControlBar*>(w);
        DWORD align = bar->GetBarStyle() & CBRS_ALIGN_ANY;
        // A floating bar, or one with no edge set, takes no room from the pane.
        if (!align || bar->IsFloating()) continue;
        BOOL horz = (align & CBRS_ORIENT_HORZ) != 0;
        CSize size = bar->CalcDynamicLayout(-1, LM_STRETCH | (horz ? LM_HORZ | LM_HORZDOCK : LM_VERTDOCK));
        int w0 = rc.right - rc.left, h0 = rc.bottom - rc.top;
        if (align & CBRS_ALIGN_TOP) {
            ::MoveWindow(h, rc.left, rc.top, w0, size.cy, TRUE);
            rc.top += size.cy;
        } else if (align & CBRS_ALIGN_BOTTOM) {
            ::MoveWindow(h, rc.left, rc.bottom - size.cy, w0, size.cy, TRUE);
            rc.bottom -= size.cy;
        } else if (align & CBRS_ALIGN_LEFT) {
            ::MoveWindow(h, rc.left, rc.top, size.cx, h0, TRUE);
            rc.left += size.cx;
        } else {
            ::MoveWindow(h, rc.right - size.cx, rc.top, size.cx, h0, TRUE);
            rc.right -= size.cx;
        }
        // Bars larger than the client would turn the rectangle inside out. With a height of 10 and
        // a 28-high top bar, top is 28 and bottom is raised from 10 to 28, so what follows gets
        // height 0, not a negative one.
        if (rc.bottom < rc.top) rc.bottom = rc.top;
        if (rc.right < rc.left) rc.right = rc.left;
    }
    HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
    if (pane) ::MoveWindow(pane, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void CFrameWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    // A minimized frame has no useful client area; laying out then would squash the pane and bars
    // to nothing.
    if (nType != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
    CView* old = m_pViewActive;
    if (pViewNew == old) return;
    // While the old view is told it is losing activation the frame has no active view, so a
    // handler that asks gets null, not a view on its way out. The new view is set before it is
    // told.
    m_pViewActive = nullptr;
    if (bNotify && old) old->OnActivateView(FALSE, pViewNew, old);
    m_pViewActive = pViewNew;
    if (bNotify && pViewNew) pViewNew->OnActivateView(TRUE, pViewNew, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
    CView* v = GetActiveView();
    return v ? v->GetDocument() : nullptr;
}

// With document "Plan" and frame title "App" the caption is "Plan - App" when the prefix style is
// set, "App - Plan" when it is not, and just "App" without a document name. The separator is
// dropped when the frame title is empty.
void CFrameWnd::UpdateFrameTitleForDocument(LPCWSTR docName) {
    if (!(GetStyle() & FWS_ADDTOTITLE)) return;
    CString text;
    if (docName && *docName) {
        if (GetStyle() & FWS_PREFIXTITLE) {
            text = docName;
            if (!m_strTitle.IsEmpty()) {
                text += u" - ";
                text += m_strTitle.GetString();
            }
        } else {
            text = m_strTitle;
            if (!text.IsEmpty()) text += u" - ";
            text += docName;
        }
    } else {
        text = m_strTitle;
    }
    CString now;
    GetWindowText(now);
    // This also runs from the idle update, so the caption is set only when it differs, which
    // spares needless repainting.
    if (now != text) SetWindowText(text.GetString());
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CDocument* doc = GetActiveDocument();
    // Even if GetTitle hands back a temporary, its text lives until the full call has returned. A
    // null name leaves the frame title alone.
    UpdateFrameTitleForDocument(bAddToTitle && doc ? doc->GetTitle().GetString() : nullptr);
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL bMakeVisible) {
    CView* view = GetActiveView();
    if (!view) {
        CWnd* w = FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST));
        // A splitter in the pane has its own first pane under the same id.
        while (w && !w->IsKindOf(RUNTIME_CLASS(CView))) {
            // Goes one level down per turn until a view is found or a window has no such child, in
            // which case no view is made active.
            HWND inner = ::GetDlgItem(w->m_hWnd, AFX_IDW_PANE_FIRST);
            w = inner ? FromHandlePermanent(inner) : nullptr;
        }
        if (w && w->IsKindOf(RUNTIME_CLASS(CView))) {
            view = static_cast<CView*>(w);
            // Silent, because the view is told below, after it has had its initial update.
            SetActiveView(view, FALSE);
        }
    }
    if (bMakeVisible) {
        // The views must be filled before the frame is shown and activated. When the frame is not
        // to be made visible, neither the initial update nor the activation is sent.
        SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
        ActivateFrame();
        if (view) view->OnActivateView(TRUE, view, view);
    }
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
    // For -1, a visible frame keeps its present state and size, while a hidden one is shown at its
    // normal size.
    if (nCmdShow == -1) nCmdShow = IsWindowVisible() ? SW_SHOW : SW_SHOWNORMAL;
    ShowWindow(nCmdShow);
    // A child frame is only shown; the foreground belongs to top-level windows.
    if (::GetParent(m_hWnd) == nullptr) ::SetForegroundWindow(m_hWnd);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The active view first (it hands on to its document), then the frame, then the application.
    if (CView* v = GetActiveView())
        if (v->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
    // A key that matched has already been sent as a command, so TRUE stops it from also reaching
    // the focused window as a keystroke.
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hAccelTable &&
        TranslateAcceleratorW(m_hWnd, m_hAccelTable, pMsg))
        return TRUE;
    return CWnd::PreTranslateMessage(pMsg);
}

namespace {

bool ShowsDocument(const CFrameWnd* frame, CDocument* doc) {
    POSITION pos = doc->GetFirstViewPosition();
    while (pos)
        if (doc->GetNextView(pos)->GetParentFrame() == frame) return true;
    return false;
}

}  // namespace

void CFrameWnd::OnClose() {
    CDocument* doc = GetActiveDocument();
    // The document can veto the closing here, before anything has been torn down.
    if (doc && !doc->CanCloseFrame(this)) return;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // A document shown only in other frames (the main frame of many documents) was let go
        // unasked above: closing the main frame closes it too, so every document asks here.
        if ((!doc || !ShowsDocument(this, doc)) && !app->SaveAllModified()) return;
        app->CloseAllDocuments(FALSE);
        // Closing the documents may have taken this frame with them.
        if (!app->m_pMainWnd) return;
        doc = nullptr;  // it went with the others
    }
    if (doc && doc->m_bAutoDelete) {
        BOOL other = FALSE;
        POSITION pos = doc->GetFirstViewPosition();
        while (pos) {
            CView* v = doc->GetNextView(pos);
            // Several views in this frame, as in a splitter, do not count as another frame; one
            // view elsewhere is enough to keep the document open.
            if (v->GetParentFrame() != this) other = TRUE;
        }
        if (!other) {
            doc->OnCloseDocument();
            // The frame may have gone with the document, so nothing of it is touched after the
            // call.
            return;
        }
        doc->PreCloseFrame(this);
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy() {
    // WM_DESTROY reaches the frame before its children, so the pointer is dropped while the view
    // still exists; later focus or command messages then cannot follow it to a destroyed view.
    m_pViewActive = nullptr;
    CWnd::OnDestroy();
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd) {
    // The frame does not keep the keyboard focus itself but passes it to the active view, if that
    // still has a window.
    if (m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
    else
        CWnd::OnSetFocus(pOldWnd);
}

void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
    CWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
    if (!bSysMenu && m_bAutoMenuEnable && pPopupMenu) AfxUpdateMenuCmdUI(pPopupMenu, this, TRUE);
}

CWnd* CFrameWnd::GetMessageBar() {
    // The bar is looked up on the top-level window, so a child frame writes its prompts to the
    // main frame's status bar.
    CWnd* top = m_hWnd ? GetTopLevelParent() : nullptr;
    return top ? top->GetDlgItem(AFX_IDW_STATUS_BAR) : nullptr;
}

void CFrameWnd::SetMessageText(LPCWSTR lpszText) {
    CWnd* bar = GetMessageBar();
    if (!bar) return;
    // The permanent map yields the program's own object, which the cast needs; any other window
    // under that id gets the text as its window text.
    if (auto* status = dynamic_cast<CStatusBar*>(CWnd::FromHandlePermanent(bar->m_hWnd)))
        status->SetPaneText(0, lpszText);
    else
        bar->SetWindowText(lpszText ? lpszText : u"");
}

void CFrameWnd::SetMessageText(UINT nID) {
    CString text;
    // The idle text is loaded whole; other strings are cut at the line break, which keeps the tool
    // tip out of the bar. Id 0 outside this case clears the text.
    if (nID == m_nIDIdleMessage)
        text.LoadString(nID);
    else
        GetMessageString(nID, text);
    SetMessageText(text.GetString());
}

void CFrameWnd::GetMessageString(UINT nID, CString& rMessage) const { rMessage = nID ? FirstLineOf(nID) : CString(); }

void CFrameWnd::ShowMenuPrompt(CWnd* owner, UINT nItemID, UINT nFlags, HMENU hMenu) {
    // Windows reports a closed menu as flags 0xFFFF with a null menu handle.
    const BOOL closed = nFlags == 0xFFFF && !hMenu;
    // For an item that opens a submenu the id is a position, not a command, so looking up a string
    // for it would show an unrelated prompt.
    if (closed || (nFlags & (MF_SEPARATOR | MF_POPUP)) || !nItemID) {
        SetMessageText(m_nIDIdleMessage);
        return;
    }
    CString prompt;
    if (owner && owner->GetMenuItemPrompt(nItemID, prompt))
        SetMessageText(prompt.GetString());
    else
        SetMessageText(nItemID);
}

void CFrameWnd::OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hMenu) { ShowMenuPrompt(this, nItemID, nFlags, hMenu); }

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    if (GetStyle() & FWS_ADDTOTITLE) OnUpdateFrameTitle(TRUE);
    return 0;
}

void CFrameWnd::PostNcDestroy() {
    // The main window going ends the application's loop.
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // Cleared before the delete: OnClose relies on this to learn that the frame is gone.
        app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    delete this;
}

namespace {
struct OwnedWindows {
    HWND owner;
    std::vector<HWND>* out;
};
BOOL CALLBACK CollectOwned(HWND w, LPARAM p) {
    auto* o = reinterpret_cast<OwnedWindows*>(p);
    // Windows that are already disabled are left out, so EndModalState does not enable something
    // that was disabled for another reason. Only windows owned directly by the frame match.
    if (::GetWindow(w, GW_OWNER) == o->owner && ::IsWindowEnabled(w)) o->out->push_back(w);
    return TRUE;
}
}  // namespace

void CFrameWnd::BeginModalState() {
    // Only the outermost call disables anything. For two nested pairs the count runs 1, 2, 1, 0:
    // windows are disabled at the first step and enabled again at the last.
    if (m_cModalStack++ > 0 || !m_hWnd) return;
    m_modalDisabled.clear();
    OwnedWindows owned{m_hWnd, &m_modalDisabled};
    ::EnumThreadWindows(GetCurrentThreadId(), CollectOwned, reinterpret_cast<LPARAM>(&owned));
    if (::IsWindowEnabled(m_hWnd)) m_modalDisabled.push_back(m_hWnd);
    for (HWND w : m_modalDisabled) ::EnableWindow(w, FALSE);
}

void CFrameWnd::EndModalState() {
    // A call without a matching begin is ignored, which keeps the count from dropping below zero.
    if (m_cModalStack == 0 || --m_cModalStack > 0) return;
    for (HWND w : m_modalDisabled)
        if (::IsWindow(w)) ::EnableWindow(w, TRUE);
    m_modalDisabled.clear();
}

// Unwinds however many begins are open; the windows come back when the count reaches zero, and
// with none open nothing happens.
void CFrameWnd::EndAllModalStates() {
    while (m_cModalStack > 0) EndModalState();
}
