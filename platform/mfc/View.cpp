#include "platform/mfc/View.h"

#include "platform/mfc/SplitterWnd.h"

#include "platform/mfc/Dc.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/FrameWnd.h"

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_MOUSEACTIVATE()
    ON_WM_MENUSELECT()
    ON_MESSAGE(WM_INITIALUPDATE, &CView::OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::~CView() {
    if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) {
        RegisterFrameworkClass();
        cs.lpszClass = AFX_WND_CLASS;
    }
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    auto* ctx = static_cast<CCreateContext*>(lpcs ? lpcs->lpCreateParams : nullptr);
    if (ctx && ctx->m_pCurrentDoc) ctx->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy() {
    CWnd* f = GetParentFrame();
    if (f) {
        auto* frame = static_cast<CFrameWnd*>(f);
        if (frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
    }
    CWnd::OnDestroy();
}

void CView::PostNcDestroy() {
    // Leave the document before the object goes: the last view may close it.
    if (m_pDocument) m_pDocument->RemoveView(this);
    delete this;
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL bActivate, CView* pActivateView, CView*) {
    if (bActivate && pActivateView == this) {
        CWnd* focus = GetFocus();
        if (!focus || !IsChild(focus)) SetFocus();
    }
}

void CView::OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hMenu) {
    CWnd* top = GetTopLevelParent();
    if (top && top->IsFrameWnd()) static_cast<CFrameWnd*>(top)->ShowMenuPrompt(this, nItemID, nFlags, hMenu);
}

int CView::OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message) {
    int result = CWnd::OnMouseActivate(pDesktopWnd, nHitTest, message);
    if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT) return result;
    auto* f = static_cast<CFrameWnd*>(GetParentFrame());
    if (!f) return result;
    // The active view that has lost the keyboard to another window takes it back.
    const HWND focus = ::GetFocus();
    if (f->GetActiveView() == this && focus != m_hWnd && !::IsChild(m_hWnd, focus))
        OnActivateView(TRUE, this, this);
    else
        f->SetActiveView(this);
    return result;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CView::OnScroll(UINT, UINT, BOOL) { return FALSE; }

BOOL CView::OnScrollBy(CSize, BOOL) { return FALSE; }

CScrollBar* CView::GetScrollBarCtrl(int nBar) const {
    CWnd* parent = GetParent();
    auto* splitter = parent && parent->IsKindOf(RUNTIME_CLASS(CSplitterWnd)) ? static_cast<CSplitterWnd*>(parent) : nullptr;
    return splitter ? splitter->GetPaneScrollBar(const_cast<CView*>(this), nBar) : nullptr;
}
