// The main frame as the user-interface thread's message hub: the control-surface host's deferred
// work, the views-changed notice, requests of later instances, and closing.
#include <cstdio>
#include <memory>

#include "app/DrumMapManagerSite.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/StepRecordBar.h"
#include "app/SurfaceHostCalls.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "dialogs/DrumMapMgrDlg.h"
#include "midiplugins/synth/SynthRack.h"
#include "midiplugins/synth/SynthRackFaces.h"
#include "model/Seq.h"
#include "platform/com/ComPtr.h"
#include "platform/user/Dialog.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Debug.h"

namespace {

class CAbsentSurfaceHost final : public ISurfaceHostCalls {
public:
    void RunFirstDeferred(WPARAM, LPARAM) override { Absent(); }
    void RunSecondDeferred(WPARAM, LPARAM) override { Absent(); }
    void RunThirdDeferred(WPARAM, LPARAM) override { Absent(); }
    void Flush() override { Absent(); }
    void RefreshSurfaces() override { Absent(); }

private:
    void Absent() {
        if (m_logged) return;
        m_logged = true;
        OutputDebugStringA("control-surface host absent: its deferred work is dropped\n");
    }
    bool m_logged = false;
};

}  // namespace

ISurfaceHostCalls& AbsentSurfaceHost() {
    static CAbsentSurfaceHost host;
    return host;
}

ISurfaceHostCalls& CMainFrame::SurfaceHost() { return m_surfaceHost ? *m_surfaceHost : AbsentSurfaceHost(); }

// Waiting 0x8077 and 0x8078 messages run in the order they came, before anything else.
void CMainFrame::DrainDeferred() {
    MSG msg;
    while (::PeekMessageW(&msg, m_hWnd, kSurfaceDeferredFirst, kSurfaceDeferredSecond, PM_REMOVE)) {
        if (msg.message == kSurfaceDeferredFirst) SurfaceHost().RunFirstDeferred(msg.wParam, msg.lParam);
        else SurfaceHost().RunSecondDeferred(msg.wParam, msg.lParam);
    }
}

LRESULT CMainFrame::OnSurfaceDeferredFirst(WPARAM wParam, LPARAM lParam) {
    SurfaceHost().RunFirstDeferred(wParam, lParam);
    DrainDeferred();
    return 1;
}

LRESULT CMainFrame::OnSurfaceDeferredSecond(WPARAM wParam, LPARAM lParam) {
    SurfaceHost().RunSecondDeferred(wParam, lParam);
    DrainDeferred();
    return 1;
}

LRESULT CMainFrame::OnSurfaceDeferredThird(WPARAM wParam, LPARAM lParam) {
    SurfaceHost().RunThirdDeferred(wParam, lParam);
    MSG msg;
    for (int i = 1; i < kSurfaceBurst &&
                    ::PeekMessageW(&msg, m_hWnd, kSurfaceDeferredThird, kSurfaceDeferredThird, PM_REMOVE);
         ++i)
        SurfaceHost().RunThirdDeferred(msg.wParam, msg.lParam);
    SurfaceHost().Flush();
    return 1;
}

LRESULT CMainFrame::OnSurfaceRefresh(WPARAM, LPARAM) {
    SurfaceHost().RefreshSurfaces();
    return 1;
}


namespace {
struct DocumentUpdate {
    CView* sender;
    LONG hint;
    LONG value;
};
}  // namespace

BOOL CMainFrame::PostDocumentUpdate(CView* sender, LONG hint, LONG value) {
    auto* update = new DocumentUpdate{sender, hint, value};
    if (m_hWnd && ::PostMessageW(m_hWnd, kDocumentUpdateMessage, 0, reinterpret_cast<LPARAM>(update))) return TRUE;
    delete update;
    return FALSE;
}

LRESULT CMainFrame::OnDocumentUpdate(WPARAM, LPARAM lParam) {
    std::unique_ptr<DocumentUpdate> update(reinterpret_cast<DocumentUpdate*>(lParam));
    if (!update) return 1;
    CTransportCommands* transport = ProgramTransport();
    CSeq* playing = transport ? transport->PlayingProject() : nullptr;
    CFenwirthDoc* doc = playing ? CFenwirthDoc::FromSeq(playing) : GetActiveProjectDoc();
    if (doc) doc->NotifyViews(update->sender, update->hint, update->value);
    return 1;
}

LRESULT CMainFrame::OnOpenProject(WPARAM, LPARAM lParam) {
    std::unique_ptr<CString> path(reinterpret_cast<CString*>(lParam));
    if (path && !path->IsEmpty())
        if (CWinApp* app = AfxGetApp()) app->OpenDocumentFile(path->GetString());
    return 0;
}

// The manager's requests, by the second parameter: -1 closes it (the window asks, and so does a
// closing project), 0 shows the map of the first parameter, 33 refreshes it after a change of
// the project's maps. Without a manager they find nothing to do.
LRESULT CMainFrame::OnDrumMapManager(WPARAM wParam, LPARAM lParam) {
    if (!m_drumMapMgr) return 0;
    switch (static_cast<LONG>(lParam)) {
    case -1:
        if (m_drumMapMgr->GetSafeHwnd()) CloseDrumMapManager();
        break;
    case 0: m_drumMapMgr->SelectDrumMap(static_cast<int>(wParam)); break;
    case 33:
        if (m_drumMapMgr->GetSafeHwnd()) m_drumMapMgr->OnProjectChanged(33);
        break;
    default: break;
    }
    return 0;
}

void CMainFrame::CloseDrumMapManager() {
    if (m_drumMapMgr && m_drumMapMgr->GetSafeHwnd()) m_drumMapMgr->DestroyWindow();
    m_drumMapMgr.reset();
    m_drumMapSite.reset();
}

void CMainFrame::OnDrumMapManagerCommand() {
    if (m_drumMapMgr) {
        // Open already: brought up for the user rather than made twice.
        if (m_drumMapMgr->GetSafeHwnd()) {
            m_drumMapMgr->ShowWindow(SW_SHOW);
            ::BringWindowToTop(m_drumMapMgr->GetSafeHwnd());
            return;
        }
        if (m_drumMapMgr->CreateModeless()) return;
        CloseDrumMapManager();
        return;
    }
    CFenwirthDoc* doc = GetActiveProjectDoc();
    if (!doc) return;
    m_drumMapSite = std::make_unique<CDrumMapManagerSite>(doc);
    m_drumMapMgr = std::make_unique<CDrumMapMgrDlg>(m_drumMapSite.get(), 0, this);
    if (!m_drumMapMgr->CreateModeless()) CloseDrumMapManager();
}

LRESULT CMainFrame::OnRecheckTools(WPARAM, LPARAM) {
    static bool logged = false;
    if (!logged) {
        logged = true;
        OutputDebugStringA("external tools absent: no watched files to check again\n");
    }
    return 0;
}

LRESULT CMainFrame::OnEnterIdle(WPARAM wParam, LPARAM) {
    if (wParam == MSGF_DIALOGBOX)
        if (CFenwirthApp* app = GetFenwirthApp()) app->IdleUpdate();
    return 0;
}

LRESULT CMainFrame::OnInstanceRequest(WPARAM, LPARAM lParam) {
    auto* request = reinterpret_cast<const std::u16string*>(lParam);
    CFenwirthApp* app = GetFenwirthApp();
    // Too long a command, or one that cannot run now (a modal dialog is open): the sender is
    // told it was not carried out.
    if (!request || !app || request->size() >= kMaxInstanceRequest) return FALSE;
    if (!::IsWindowEnabled(m_hWnd) || InModalState()) return FALSE;
    if (::IsIconic(m_hWnd)) ShowWindow(SW_RESTORE);
    ::SetForegroundWindow(::GetLastActivePopup(m_hWnd));
    return app->HandleInstanceRequest(*request);
}

// The first soft synth of an open project that cannot be released now, or FALSE.
BOOL CMainFrame::WarnIfSynthRefusesClose() {
    CWinApp* app = AfxGetApp();
    if (!app) return FALSE;
    for (POSITION tp = app->GetFirstDocTemplatePosition(); tp;) {
        CDocTemplate* tpl = app->GetNextDocTemplate(tp);
        for (POSITION dp = tpl ? tpl->GetFirstDocPosition() : nullptr; dp;) {
            auto* doc = dynamic_cast<CFenwirthDoc*>(tpl->GetNextDoc(dp));
            if (doc && doc->WarnIfSynthRefusesClose()) return TRUE;
        }
    }
    return FALSE;
}

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (nCode == CN_COMMAND && !pHandlerInfo && InModalState()) return TRUE;  // taken, not run
    return CMDIFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMainFrame::OnClose() {
    // A modal dialog holds the frame (it is disabled under it) and works on its documents: the
    // close waits for it, as the close box of a window a dialog holds does, and the dialog comes
    // forward.
    if (!::IsWindowEnabled(m_hWnd)) {
        HWND popup = ::GetLastActivePopup(m_hWnd);
        if (popup && popup != m_hWnd) ::SetActiveWindow(popup);
        ::MessageBeep(0);
        return;
    }
    CTransportCommands* transport = GetFenwirthApp() ? GetFenwirthApp()->TransportCommands() : nullptr;
    if (transport && transport->IsPlaying()) {
        ::MessageBeep(0);
        return;
    }
    if (InModalState()) return;
    m_closing = TRUE;
    if (WarnIfSynthRefusesClose()) {
        // The frame stays: so do its notices.
        m_closing = FALSE;
        return;
    }
    // The placement is kept before the documents go, so a cancelled close keeps it too.
    if (!::IsIconic(m_hWnd)) {
        SavePlacement();
        SaveBarLayout();
        if (m_stepRecordBar) m_stepRecordBar->SaveSettings();
    }
    const HWND window = m_hWnd;
    CMDIFrameWnd::OnClose();
    // A document that refused to close keeps the frame open and its notices on. When the close
    // went through, this object has gone with its window.
    if (::IsWindow(window) && CWnd::FromHandlePermanent(window) == this) m_closing = FALSE;
}
