// The Transport menu's metronome switches and the MIDI activity icon's switch. The switches
// change the project's metronome settings (saved with it, so the project is marked changed, with
// no undo step) and hand them to the audio click at once.
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MainFrameCommandIds.h"
#include "app/MidiActivityMonitor.h"
#include "app/ProjectOptions.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Metronome.h"
#include "model/Seq.h"
#include "platform/mfc/CmdTarget.h"

void CMainFrame::OnMetronomeSwitch(UINT command) {
    CFenwirthDoc* doc = GetActiveProjectDoc();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project || IsProgramRecording()) return;
    CMetronome& m = *project->GetMetronome();
    switch (command) {
    case kCmdMetronomePlayback: m.m_clickPlayback = !m.m_clickPlayback; break;
    case kCmdMetronomeRecording: m.m_clickRecording = !m.m_clickRecording; break;
    // The audio and the MIDI click exclude each other.
    case kCmdMetronomeAudio:
        m.m_audioClick = !m.m_audioClick;
        if (m.m_audioClick) m.m_midiNote = FALSE;
        break;
    case kCmdMetronomeMidi:
        m.m_midiNote = !m.m_midiNote;
        if (m.m_midiNote) m.m_audioClick = FALSE;
        break;
    case kCmdCountInMeasures: m.m_countInUnit = CMetronome::kCountInMeasures; break;
    case kCmdCountInBeats: m.m_countInUnit = CMetronome::kCountInBeats; break;
    default: return;
    }
    ApplyMetronomeSettings(project);
    doc->SetModifiedFlag(TRUE);
}

void CMainFrame::OnUpdateMetronomeSwitch(CCmdUI* ui) {
    CFenwirthDoc* doc = GetActiveProjectDoc();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTransportCommands* transport = ProgramTransport();
    const bool recording = IsProgramRecording() != FALSE;
    const bool playing = transport && transport->IsPlaying();
    if (!project) {
        ui->Enable(FALSE);
        ui->SetCheck(0);
        return;
    }
    const CMetronome& m = *project->GetMetronome();
    switch (ui->m_nID) {
    // The two "when" switches may change while playing; the rest only while stopped.
    case kCmdMetronomePlayback: ui->SetCheck(m.m_clickPlayback ? 1 : 0); ui->Enable(!recording); return;
    case kCmdMetronomeRecording: ui->SetCheck(m.m_clickRecording ? 1 : 0); ui->Enable(!recording); return;
    case kCmdMetronomeAudio: ui->SetCheck(m.m_audioClick ? 1 : 0); break;
    case kCmdMetronomeMidi: ui->SetCheck(m.m_midiNote ? 1 : 0); break;
    case kCmdCountInMeasures: ui->SetCheck(m.m_countInUnit == CMetronome::kCountInMeasures ? 1 : 0); break;
    case kCmdCountInBeats: ui->SetCheck(m.m_countInUnit == CMetronome::kCountInBeats ? 1 : 0); break;
    default: break;
    }
    ui->Enable(!recording && !playing);
}

void CMainFrame::OnMetronomeOptions() { ShowProjectOptions(GetActiveProjectDoc(), 1); }

void CMainFrame::OnMidiActivityMonitor() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    if (CMidiActivityMonitor* monitor = app ? app->MidiActivityMonitor() : nullptr) monitor->Toggle();
}

void CMainFrame::OnUpdateMidiActivityMonitor(CCmdUI* ui) {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CMidiActivityMonitor* monitor = app ? app->MidiActivityMonitor() : nullptr;
    ui->Enable(monitor != nullptr);
    ui->SetCheck(monitor && monitor->IsOn() ? 1 : 0);
}
