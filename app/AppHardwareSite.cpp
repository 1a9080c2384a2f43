/*
 * Gives the hardware switch its answers about the running program and carries its effects to the
 * status bar and the transport. The window calls go through LiveFrame, so without a live main
 * frame they give null or FALSE or do nothing; the two transport calls need no frame here.
 */
#include "app/AppHardwareSite.h"

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/TransportCommands.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"

namespace {
// Only the main frame of a running window: a frame being destroyed sets no timers.
CMainFrame* LiveFrame() {
    CMainFrame* frame = GetMainFrame();
    return frame && frame->m_hWnd && ::IsWindow(frame->m_hWnd) ? frame : nullptr;
}
}  // namespace

HWND CAppHardwareSite::TimerWindow() {
    CMainFrame* frame = LiveFrame();
    return frame ? frame->m_hWnd : nullptr;
}

BOOL CAppHardwareSite::IsTransportPlaying() { return IsProgramPlaying(); }

CFenwirthDoc* CAppHardwareSite::GetActiveProjectDoc() {
    CMainFrame* frame = LiveFrame();
    return frame ? frame->GetActiveProjectDoc() : nullptr;
}

BOOL CAppHardwareSite::CanSwitchNow() {
    CMainFrame* frame = LiveFrame();
    if (!frame || !::IsWindowEnabled(frame->m_hWnd) || ::GetCapture()) return FALSE;
    // The async call reads Ctrl as it is at this moment, not as of the last message handled; the
    // high bit means held down.
    if (::GetAsyncKeyState(VK_CONTROL) & 0x8000) return FALSE;
    return !frame->AreDevicesSuspended(CMainFrame::kSuspendAudio);
}

void CAppHardwareSite::ShowStatus(LPCWSTR text) {
    if (CMainFrame* frame = LiveFrame()) {
        frame->SetStatusText(text);
        frame->GetStatusBar().UpdateWindow();
    }
}

void CAppHardwareSite::ResetDropoutIndicator() {
    if (CMainFrame* frame = LiveFrame()) frame->GetStatusBar().ResetDropoutIndicator();
}

void CAppHardwareSite::SetEngineCurrentTrack(LONG trackId) {
    if (CTransportCommands* t = ProgramTransport()) t->SetEchoCurrentTrack(trackId);
}
