/*
 * Hosts a view in an MDI child window and adds float, dock and lock commands to its system menu.
 * LoadFrame creates the window, links the view to the frame and appends the menu items;
 * OnSysCommand turns a choice into RehostView or SetLocked. RehostView does nothing here. An
 * override can call MoveViewToHost, which builds a new frame and view through the document's
 * template, carries the state over and destroys this frame last.
 */
#include "ui/framework/views/ChildFrame.h"

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ViewDefaults.h"

// The window itself and its parents are tried first, the direct children last; that last step is
// how a frame leads to the view it holds. FromHandlePermanent finds only objects already attached
// to a handle, so the walk creates no temporary ones.
CBaseAppView* AppViewFromWnd(CWnd* wnd) {
    if (!wnd) return nullptr;
    if (auto* v = dynamic_cast<CBaseAppView*>(wnd)) return v;
    if (auto* v = dynamic_cast<CBaseAppView*>(wnd->GetParent())) return v;
    if (auto* v = dynamic_cast<CBaseAppView*>(wnd->GetParentFrame())) return v;
    for (HWND child = ::GetWindow(wnd->GetSafeHwnd(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (auto* v = dynamic_cast<CBaseAppView*>(CWnd::FromHandlePermanent(child))) return v;
    return nullptr;
}

IMPLEMENT_DYNAMIC(CChildFrame, CMDIChildWnd)

BEGIN_MESSAGE_MAP(CChildFrame, CMDIChildWnd)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

CChildFrame::CChildFrame(BOOL canFloat, BOOL canDock) : m_canFloat(canFloat), m_canDock(canDock) {}

void CChildFrame::GetWindowPlacement(WINDOWPLACEMENT* out) {
    out->length = sizeof(WINDOWPLACEMENT);
    ::GetWindowPlacement(m_hWnd, out);
}

void CChildFrame::CloseFrame() { MDIDestroy(); }
void CChildFrame::ActivateFrame() { MDIActivate(); }

void CChildFrame::SetLocked(int lock) {
    CBaseAppMDIFrame::SetLocked(lock);
    // Before the window exists only the stored value changes, and LoadFrame takes the first check
    // mark from it. Only a positive lock counts as locked.
    if (m_hWnd)
        if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE))
            ::CheckMenuItem(menu, kSysLockView, MF_BYCOMMAND | (lock > 0 ? MF_CHECKED : MF_UNCHECKED));
}

BOOL CChildFrame::LoadState(CFile* file) {
    const BOOL ok = CBaseAppMDIFrame::LoadState(file);
    // The base reader writes m_lock directly, which would leave the menu's check mark behind.
    // After a failed load this just applies the unchanged lock again.
    SetLocked(GetLockState());
    return ok;
}

void ApplyViewFrameResources(CFrameWnd* frame) {
    CBaseAppView* view = frame ? AppViewFromWnd(frame) : nullptr;
    CBaseAppViewFactory* factory = view ? view->GetFactory() : nullptr;
    if (!factory) return;
    if (const UINT icon = factory->GetResourceId()) {
        const int side = GetSystemMetrics(SM_CXSMICON);
        // LR_SHARED leaves the icon's lifetime to the system, so it is not destroyed here.
        if (HANDLE small = LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(icon), IMAGE_ICON, side, side, LR_SHARED))
            frame->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
    frame->m_nIDHelp = factory->GetAltResourceId();
}

BOOL CChildFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    if (!CMDIChildWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext)) return FALSE;
    // The frame announces itself to the view it holds.
    if (CBaseAppView* view = AppViewFromWnd(this)) view->SetHostFrame(this);
    ApplyViewFrameResources(this);
    HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
    // A window without a system menu is still a usable frame, just without the extra items.
    if (!menu) return TRUE;
    bool separated = false;
    auto item = [&](UINT id, UINT stringId, UINT flags) {
        // The separator goes in with the first item, so a frame that offers none of the commands
        // gets no stray line.
        if (!separated) ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        separated = true;
        CString text;
        text.LoadString(stringId);
        ::AppendMenuW(menu, MF_STRING | flags, id, text);
    };
    if (CanFloat()) {
        item(kSysFloatView, 18203, 0);
        // Docking is offered only in a frame that can also float.
        if (CanDock()) item(kSysDockView, 27738, 0);
    }
    if (IsLockable()) item(kSysLockView, 18244, GetLockState() > 0 ? MF_CHECKED : 0);
    return TRUE;
}

void CChildFrame::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off. The item
    // ids must therefore be multiples of 16, as 464 (0x1D0), 432 (0x1B0) and 480 (0x1E0) are.
    const UINT id = nID & 0xFFF0;
    if (id == kSysFloatView && CanFloat()) {
        RECT r;
        GetWindowRect(&r);
        if (IsIconic()) MDIRestore();
        // An override may end in MoveViewToHost, which destroys this frame, so no member may be
        // used after this call.
        RehostView(&r, FALSE);
    } else if (id == kSysDockView && CanDock()) {
        RECT r;
        GetWindowRect(&r);
        RehostView(&r, TRUE);
    } else if (id == kSysLockView) {
        SetLocked(GetLockState() > 0 ? 0 : 1);
    } else {
        CMDIChildWnd::OnSysCommand(nID, lParam);
    }
}

void CChildFrame::RehostView(const RECT*, BOOL) {}

BOOL CChildFrame::MoveViewToHost(CBaseAppViewFactory* factory, const RECT* at, const GUID* host, BOOL dock, HKEY appKey) {
    if (!factory || !host) return FALSE;
    CRuntimeClass* frameClass = factory->GetFrameClass(host);
    CView* view = GetActiveView();
    CDocument* doc = view ? view->GetDocument() : nullptr;
    auto* baseDoc = dynamic_cast<CBaseDocument*>(doc);
    CBaseDocTemplate* tpl = baseDoc ? baseDoc->GetDocTemplate() : nullptr;
    // The checks stand before the first change: a FALSE here leaves the template, the registry and
    // the view untouched.
    if (!frameClass || !doc || !tpl) return FALSE;

    CBaseAppView* old = AppViewFromWnd(view);
    if (appKey && old) SaveDefaultState(old, appKey);
    // The view's state goes with it into the new frame.
    CMemFile state(1024);
    // State that failed to save or came out empty is not carried; the new view then keeps the
    // state it was created with.
    const BOOL carried = old && old->SaveState(&state, 1) && state.GetLength() > 0 && !state.Failed();
    CRuntimeClass *oldFrame = nullptr, *oldView = nullptr;
    // The template creates whatever classes it holds, so the target's classes are in place only
    // around the creation. They are swapped back before the result is tested, so a failed creation
    // does not leave them in the template for the next view.
    tpl->SwapFrameAndViewClass(frameClass, factory->GetViewClass(), &oldFrame, &oldView);
    CFrameWnd* frame = tpl->CreateNewFrame(doc, nullptr);
    if (frame) tpl->InitialUpdateFrame(frame, doc, TRUE);
    tpl->SwapFrameAndViewClass(oldFrame, oldView, &oldFrame, &oldView);
    if (!frame || !::IsWindow(frame->GetSafeHwnd())) return FALSE;
    // Without an active view the frame itself is searched, which reaches a view among its direct
    // children.
    CWnd* face = frame->GetActiveView() ? static_cast<CWnd*>(frame->GetActiveView()) : frame;
    if (CBaseAppView* moved = AppViewFromWnd(face)) {
        // A CChildFrame has already set itself as host in LoadFrame; this covers frames that did
        // not.
        if (!moved->GetHostFrame())
            if (auto* hostFrame = dynamic_cast<CBaseAppFrame*>(frame)) moved->SetHostFrame(hostFrame);
        if (carried) {
            GUID type;
            factory->GetViewType(&type);
            // Saving left the position at the end, so reading has to start over.
            state.SeekToBegin();
            moved->LoadState(&state, &type, DWORD(state.GetLength()), 2);
        }
    }
    // A locked view stays locked in its new frame.
    if (auto* moved = dynamic_cast<CBaseAppFrame*>(frame)) moved->SetLocked(GetLockState());
    if (at) frame->SetWindowPos(nullptr, at->left, at->top, at->right - at->left, at->bottom - at->top, SWP_NOZORDER);
    // Docking: the new frame goes on into the project's track window when it can.
    if (dock) frame->SendMessage(WM_SYSCOMMAND, kSysDockView, 0);
    // Set only once the new frame exists, so a failed move does not change the preferred host.
    factory->SetPreferredHost(*host);
    // Last: this object goes with its window.
    MDIDestroy();
    return TRUE;
}

void CChildFrame::OnUpdateFrameTitle(BOOL bAddToTitle) {
    // The base class sets its text first and the view's title then replaces it. Without an
    // application view or its document, the base's text stays.
    CMDIChildWnd::OnUpdateFrameTitle(bAddToTitle);
    if (!(GetStyle() & FWS_ADDTOTITLE) || !bAddToTitle) return;
    CBaseAppView* view = AppViewFromWnd(this);
    auto* wnd = dynamic_cast<CView*>(view);
    CDocument* doc = wnd ? wnd->GetDocument() : nullptr;
    if (!doc) return;
    CString title = DocumentFrameTitle(doc);
    view->GetViewTitle(title);
    SetWindowText(title);
}
