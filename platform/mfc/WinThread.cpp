#include "platform/mfc/WinThread.h"

#include <vector>

#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/ToolBar.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Hook.h"
#include "platform/win/Sync.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

namespace {
// Starts a new thread object: suspended first so the priority is set before it runs.
CWinThread* start(CWinThread* t, int priority, UINT stack, DWORD flags, LPSECURITY_ATTRIBUTES sa) {
    if (!t->CreateThread(flags | CREATE_SUSPENDED, stack, sa)) {
        delete t;
        return nullptr;
    }
    t->SetThreadPriority(priority);
    if (!(flags & CREATE_SUSPENDED)) t->ResumeThread();
    return t;
}

void deleteTempMaps() {
    CWnd::DeleteTempMap();
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
    CMenu::DeleteTempMap();
}

CWinThread*& Current() {
    thread_local CWinThread* current = nullptr;
    return current;
}

// Modal loops of the system (message boxes, menus, dialog boxes) offer their messages to the
// current framework thread's ProcessMessageFilter.
struct FilterHook {
    HHOOK hook = nullptr;
    ~FilterHook() {
        if (hook) UnhookWindowsHookEx(hook);
    }
};
FilterHook& Filter() {
    thread_local FilterHook f;
    return f;
}
LRESULT CALLBACK msgFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    CWinThread* t = AfxGetThread();
    if (code >= 0 && t && t->ProcessMessageFilter(code, reinterpret_cast<LPMSG>(lParam))) return TRUE;
    return CallNextHookEx(Filter().hook, code, wParam, lParam);
}
}  // namespace

CWinThread* AfxGetThread() {
    CWinThread* t = Current();
    return t ? t : AfxGetApp();
}
void AfxSetThread(CWinThread* pThread) {
    Current() = pThread;
    FilterHook& f = Filter();
    if (pThread && !f.hook) f.hook = SetWindowsHookExW(WH_MSGFILTER, msgFilterHook, nullptr, GetCurrentThreadId());
}

CWinThread::~CWinThread() {
    if (m_hThread) ::CloseHandle(m_hThread);
    if (Current() == this) Current() = nullptr;
}

DWORD WINAPI CWinThread::ThreadEntry(LPVOID param) {
    CWinThread* self = static_cast<CWinThread*>(param);
    AfxSetThread(self);
    DWORD code;
    if (self->m_pfnThreadProc) {
        code = self->m_pfnThreadProc(self->m_pThreadParams);
    } else if (self->InitInstance()) {
        code = static_cast<DWORD>(self->Run());
    } else {
        code = static_cast<DWORD>(self->ExitInstance());
    }
    deleteTempMaps();
    AfxSetThread(nullptr);
    if (self->m_bAutoDelete) self->Delete();
    return code;
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stack, LPSECURITY_ATTRIBUTES sa) {
    if (m_hThread) return FALSE;
    DWORD id = 0;
    // Started suspended so the object is complete before the thread looks at it.
    HANDLE h = ::CreateThread(sa, stack, &ThreadEntry, this, flags | CREATE_SUSPENDED, &id);
    if (!h) return FALSE;
    m_hThread = h;
    m_nThreadID = id;
    if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(h);
    return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }
DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }
int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
BOOL CWinThread::SetThreadPriority(int p) { return ::SetThreadPriority(m_hThread, p); }
BOOL CWinThread::PostThreadMessage(UINT m, WPARAM w, LPARAM l) { return ::PostThreadMessageW(m_nThreadID, m, w, l); }

BOOL CWinThread::InitInstance() { return FALSE; }  // a thread class says what it does

int CWinThread::ExitInstance() {
    if (m_pMainWnd == AfxGetMainWnd() && m_pMainWnd && Current() == this && AfxGetApp() != this) m_pMainWnd = nullptr;
    return static_cast<int>(m_msgCur.wParam);
}

int CWinThread::Run() {
    BOOL idle = TRUE;
    LONG idleCount = 0;
    for (;;) {
        // Idle work while the queue is empty and someone asks for more; then GetMessage waits.
        while (idle && !::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) idle = FALSE;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = TRUE;
                idleCount = 0;
            }
        } while (::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage() {
    BOOL got = ::GetMessageW(&m_msgCur, nullptr, 0, 0);
    if (got == 0) return FALSE;  // WM_QUIT
    if (got < 0) return TRUE;
    if (m_msgCur.message != WM_KICKIDLE && !PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        if (CWnd* w = CWnd::FromHandlePermanent(h))
            if (w->PreTranslateMessage(pMsg)) return TRUE;
        if (h == hWndStop) break;
    }
    return FALSE;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* pMsg) {
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(pMsg->message, 0, 0);
    if (!e) return FALSE;
    LRESULT ignored = 0;
    AFX_MSGCALL call = {pMsg->message, pMsg->wParam, pMsg->lParam, 0, nullptr, &ignored};
    e->pfn(this, call);
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    // A key press puts the toolbars' tips away, as a press of a mouse button does.
    if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) CToolBar::CancelToolTips();
    if (!pMsg->hwnd && DispatchThreadMessageEx(pMsg)) return TRUE;
    CWnd* main = AfxGetMainWnd();
    HWND mainHwnd = main ? main->m_hWnd : nullptr;
    if (WalkPreTranslateTree(mainHwnd, pMsg)) return TRUE;
    // A modeless window outside the main window still gets the main window's accelerators.
    if (mainHwnd && pMsg->hwnd && ::GetAncestor(pMsg->hwnd, GA_ROOT) != mainHwnd) return main->PreTranslateMessage(pMsg);
    return FALSE;
}

namespace {
BOOL CALLBACK CollectVisibleFrames(HWND w, LPARAM p) {
    CWnd* wnd = CWnd::FromHandlePermanent(w);
    if (wnd && ::IsWindowVisible(w) && wnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
    return TRUE;
}
}  // namespace

BOOL CWinThread::OnIdle(LONG lCount) {
    if (lCount <= 0) {
        CWnd* main = GetMainWnd();
        if (main && main->m_hWnd && ::IsWindowVisible(main->m_hWnd)) {
            CWnd::CallWndProc(main, main->m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
            if (main->m_hWnd) main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
        }
        // Frames of their own beside the main window (floating views) keep their bars current too.
        std::vector<HWND> frames;
        ::EnumThreadWindows(::GetCurrentThreadId(), CollectVisibleFrames, reinterpret_cast<LPARAM>(&frames));
        for (HWND h : frames) {
            CWnd* frame = CWnd::FromHandlePermanent(h);
            if (!frame || frame == main || !::IsWindow(h)) continue;
            CWnd::CallWndProc(frame, h, WM_IDLEUPDATECMDUI, TRUE, 0);
            if (::IsWindow(h)) frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
        }
    } else {
        deleteTempMaps();
    }
    return lCount < 0;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
    // A mouse move that did not move, paint and the caret's blink are not activity.
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
        if (m_nMsgLast == pMsg->message && m_ptCursorLast.x == pMsg->pt.x && m_ptCursorLast.y == pMsg->pt.y) return FALSE;
        m_ptCursorLast = pMsg->pt;
        m_nMsgLast = pMsg->message;
        return TRUE;
    }
    return pMsg->message != WM_PAINT && pMsg->message != 0x0118;
}

BOOL CWinThread::ProcessMessageFilter(int, LPMSG) {
    return FALSE;  // the loop that offered the message handles it; classes override to take some
}

CWnd* CWinThread::GetMainWnd() {
    if (m_pMainWnd) return m_pMainWnd;
    CWinApp* app = AfxGetApp();
    return app && app != this ? app->m_pMainWnd : nullptr;
}

void CWinThread::Delete() {
    if (m_bAutoDelete) delete this;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfn, LPVOID param, int priority, UINT stack, DWORD flags,
                           LPSECURITY_ATTRIBUTES sa) {
    if (!pfn) return nullptr;
    CWinThread* t = new (std::nothrow) CWinThread(pfn, param);
    return t ? start(t, priority, stack, flags, sa) : nullptr;
}

CWinThread* AfxBeginThread(CRuntimeClass* cls, int priority, UINT stack, DWORD flags, LPSECURITY_ATTRIBUTES sa) {
    if (!cls || !cls->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
    CObject* o = cls->CreateObject();
    if (!o) return nullptr;
    return start(static_cast<CWinThread*>(o), priority, stack, flags, sa);
}
