/*
 * Gives feedback on the status bar while the sequencer waits to start, and reports whether the
 * user cancelled. BeginStartWait makes an advise; its count-in, sync and time code calls all end
 * in Wait, which enters wait mode, shows the text and polls for a cancel. Destroying the advise
 * ends wait mode and redraws the main window.
 */
#include "app/StartPlayAdvise.h"

#include "app/MainFrame.h"
#include "app/MainStatusBar.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"

namespace {

CString LoadText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

}  // namespace

CStartPlayAdvise::CStartPlayAdvise(CMainStatusBar* bar, CWnd* mainWindow, LONG syncMode, BOOL foregroundForSmpte)
    : m_bar(bar), m_mainWindow(mainWindow), m_syncMode(syncMode), m_foregroundForSmpte(foregroundForSmpte) {
    // The time code's text with room for its four numbers.
    m_smpteFormat = LoadText(17203) + u" %02u:%02u:%02u:%02u.";
}

CStartPlayAdvise::~CStartPlayAdvise() {
    if (m_bar && CMainStatusBar::IsWaitMode()) m_bar->EndWaitMode();
    if (m_mainWindow && m_mainWindow->m_hWnd) m_mainWindow->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

UINT CStartPlayAdvise::SyncWaitString(LONG syncMode) {
    switch (syncMode) {
        case 0: return 17211;
        case 1: return 17212;
        case 2: return 17214;
        // Mode 3 and any unknown mode.
        default: return 17213;
    }
}

BOOL CStartPlayAdvise::Wait(const CString* text) {
    // Without a bar window nothing is shown and no cancel is reported.
    if (!m_bar || !m_bar->m_hWnd) return FALSE;
    if (!CMainStatusBar::IsWaitMode()) m_bar->BeginWaitMode();
    if (text) {
        m_bar->SetPaneText(kPaneMessage, text->GetString());
        m_bar->UpdateWindow();
    }
    return m_bar->PollWaitCancel();
}

BOOL CStartPlayAdvise::ShowCountIn(LONG beatsLeft) {
    // The same count only polls for a cancel, so the text isn't redrawn on every call.
    if (beatsLeft == m_lastCount) return Wait(nullptr);
    m_lastCount = beatsLeft;
    CString text;
    text.Format(u"%s %d", LoadText(17201).GetString(), static_cast<int>(beatsLeft));
    return Wait(&text);
}

BOOL CStartPlayAdvise::WaitForSync() {
    const CString text = LoadText(SyncWaitString(m_syncMode));
    return Wait(&text);
}

BOOL CStartPlayAdvise::ShowTimeCode(LONG hours, LONG minutes, LONG seconds, LONG frames) {
    if (frames == m_lastFrame) return Wait(nullptr);
    // m_lastFrame starts at -1, so this marks the first time code of the advise.
    if (m_lastFrame < 0 && m_foregroundForSmpte && m_mainWindow && m_mainWindow->m_hWnd)
        ::SetForegroundWindow(m_mainWindow->m_hWnd);
    m_lastFrame = frames;
    CString text;
    text.Format(m_smpteFormat.GetString(), static_cast<unsigned>(hours), static_cast<unsigned>(minutes),
                static_cast<unsigned>(seconds), static_cast<unsigned>(frames));
    return Wait(&text);
}

ISeqStartFeedback* CMainFrameStartWait::BeginStartWait(CSeq* project) {
    // The earlier advise must end its wait mode before a new one begins.
    m_advise.reset();
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    if (!project || !frame || !frame->m_hWnd || !frame->IsWindowVisible()) return nullptr;
    m_advise = std::make_unique<CStartPlayAdvise>(&frame->GetStatusBar(), frame, project->GetPlayState(),
                                                  GetSeqOptionInt(u"ForegroundForSMPTE", 1) != 0);
    return m_advise.get();
}
