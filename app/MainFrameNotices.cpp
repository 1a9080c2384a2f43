// The main frame's notices from the system and the engine: incoming MIDI time code, power and
// device changes, and the application's activation, with the devices the frame lets go for other
// programs or a suspend of the machine.
#include <cstdio>

#include "app/AudioEngineOpen.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/macro/EvlEditor.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/TempoMap.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

namespace {

constexpr LONG kSyncTimeCode = 2;
constexpr UINT kAskSmpteSwitchText = 17076;

}  // namespace

UINT CMainFrame::TimeCodeMessage() {
    static const UINT message = RegisterWindowMessageW(u"FenwirthQuarterFrameNotify");
    return message;
}

LRESULT CMainFrame::OnTimeCodeNotice(WPARAM code, LPARAM) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app || ::GetLastActivePopup(m_hWnd) != m_hWnd || CMainStatusBar::IsWaitMode()) return 0;
    IProjectEngineObjects* engine = app->GetProjectServices().engineObjects;
    CSeq* project = engine ? engine->GetEngineSeq() : nullptr;
    if (!project || engine->IsSequencerBusy() || code > 5) return 0;
    const int mode = app->Options().smpteSwitchMode;
    if (project->GetPlayState() != kSyncTimeCode) {
        if (mode == 0) {
            CString text;
            text.LoadString(kAskSmpteSwitchText);
            // Cancelled once, the question is not asked again in this run.
            if (AfxMessageBox(text.GetString(), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
                app->SetSmpteSwitchMode(2);
                return 0;
            }
        } else if (mode != 1) {
            return 0;
        }
        project->SetPlayState(kSyncTimeCode);
    } else if (mode == 3) {
        return 0;
    }
    if (CTempoMap* map = project->GetTempoMap(); map && map->GetSmpteFormat() != LONG(code)) {
        LONG format = LONG(code);
        // The time code's 30 frames run at 29.97 here: its drop and non-drop variants.
        if (map->GetSmpteFrameRate() == 29.97 && (code == 2 || code == 3)) format += 2;
        map->SetSmpteFormat(format);
    }
    if (!m_timeCodeStartPosted) {
        PostMessage(WM_COMMAND, CTransportCommands::kPlayStop);
        m_timeCodeStartPosted = TRUE;
    }
    return 0;
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == CTransportCommands::kPlayStop) m_timeCodeStartPosted = FALSE;
    if (!CMDIFrameWnd::OnCommand(wParam, lParam)) return FALSE;
    // Menus, keys and bars all come through here: a recording macro editor takes what ran.
    if (lParam == 0) EvlRecordMenuCommand(LOWORD(wParam));
    return TRUE;
}

void CMainFrame::SuspendDevices(DWORD flags) {
    if ((m_suspendedDevices & flags) || InModalState()) return;
    m_suspendedDevices |= flags;
    if (flags & kSuspendMidi)
        if (CTransportCommands* t = ProgramTransport()) t->CloseMidiOutputs(TRUE);
    if (flags & kSuspendAudio) {
        CFenwirthDoc* doc = GetActiveProjectDoc();
        CRenderEngineRef render(doc ? RenderGateOf(doc->GetAudioEngine()) : nullptr);
        if (doc && doc->GetSeq() && doc->GetSeq()->GetTopologyManager() && render) m_audioReleased = SUCCEEDED(render->Close());
    }
}

void CMainFrame::ResumeDevices(DWORD flags) {
    if (!(m_suspendedDevices & flags) || InModalState()) return;
    const DWORD resumed = m_suspendedDevices & flags;
    m_suspendedDevices &= ~flags;
    if (resumed & kSuspendMidi)
        if (CTransportCommands* t = ProgramTransport()) t->CloseMidiOutputs(FALSE);
    if ((resumed & kSuspendAudio) && m_audioReleased) {
        m_audioReleased = FALSE;
        CFenwirthApp* app = GetFenwirthApp();
        if (CRenderEngineRef render(RenderGateOf(app ? app->GetAudioEngine() : nullptr));
            render && SUCCEEDED(render->Open()))
            render->RestartDevices();
    }
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM) {
    const BOOL releaseWave = GetFenwirthApp() && GetFenwirthApp()->Options().releaseWaveForOtherApps;
    switch (event) {
    case PBT_APMQUERYSUSPEND:
    case PBT_APMSUSPEND:
        if (IsProgramPlaying()) return BROADCAST_QUERY_DENY;
        if (event == PBT_APMSUSPEND) SuspendDevices(kSuspendAudio | kSuspendMidi);
        return TRUE;
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMEAUTOMATIC:
        ResumeDevices(m_appActive || !releaseWave ? kSuspendAudio | kSuspendMidi : kSuspendMidi);
        return TRUE;
    default:
        return TRUE;
    }
}

LRESULT CMainFrame::OnDeviceChange(WPARAM event, LPARAM data) {
    if (CFenwirthApp* app = GetFenwirthApp()) app->OnDeviceChange(UINT(event), DWORD_PTR(data));
    return TRUE;
}

// Deactivated while nothing plays, the audio devices are let go for other programs when the
// option says so; activated, they are taken back.
void CMainFrame::FollowActivation(BOOL active) {
    m_appActive = active;
    CFenwirthApp* app = GetFenwirthApp();
    if (!app || !app->Options().releaseWaveForOtherApps || IsProgramPlaying() || CMainStatusBar::IsWaitMode()) return;
    if (active) ResumeDevices(kSuspendAudio);
    else SuspendDevices(kSuspendAudio);
}
