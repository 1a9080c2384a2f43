#include "app/MainFrameStatusSite.h"

#include <cstdio>

#include "app/AudioEngineOpen.h"
#include "app/DropoutDlg.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/ProjectEngineObjects.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/Interfaces.h"
#include "foundation/TimeConvert.h"
#include "model/Seq.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "platform/mm/SoftSynth.h"
#include "platform/mm/Wave.h"
#include "platform/user/MessageBox.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"

namespace {
// Blocks the General MIDI synths' audio outputs refused: dropouts heard as much as the engine's.
ULONGLONG SynthOutputDropouts() {
    ULONGLONG dropouts = 0;
    for (int port = 0; port < GetMidiOutDevCount(); ++port) {
        CMidiOutDev* dev = GetMidiOutDev(port);
        TalvoSoftSynthState state;
        if (dev && dev->GetHandle() && TalvoSoftSynthGetState(dev->GetHandle(), &state) == MMSYSERR_NOERROR)
            dropouts += state.outputDropouts;
    }
    return dropouts;
}

CTransportCommands* Transport() {
    CFenwirthApp* app = GetFenwirthApp();
    return app ? app->TransportCommands() : nullptr;
}

// The project the engine plays: the transport's while it plays.
CSeq* EngineProject() {
    CTransportCommands* t = Transport();
    return t ? t->PlayingProject() : nullptr;
}

// The settings of the engine a project document was made by (none for one made without an
// engine); the running program's engine's while no document is active.
IAudConfig* SettingsFor(CFenwirthDoc* doc) { return doc ? AudConfigOf(doc->GetAudioEngine()) : ProgramAudConfig(); }
}  // namespace

CMainFrameStatusSite::CMainFrameStatusSite(CMainFrame* frame) : m_frame(frame) {}
CMainFrameStatusSite::~CMainFrameStatusSite() = default;

CFenwirthDoc* CMainFrameStatusSite::GetActiveProjectDoc() {
    return dynamic_cast<CFenwirthDoc*>(m_frame->GetActiveDocument());
}

BOOL CMainFrameStatusSite::IsTransportPlaying() {
    CTransportCommands* t = Transport();
    return t && t->IsPlaying();
}

BOOL CMainFrameStatusSite::IsTransportRecording() {
    CTransportCommands* t = Transport();
    return t && t->IsRecording();
}

BOOL CMainFrameStatusSite::IsAudioEngineRunning() { return m_frame->IsAudioEngineRunning(); }

BOOL CMainFrameStatusSite::GetEngineDropouts(LONG* count) {
    CSeq* project = EngineProject();
    if (!project) {
        CFenwirthDoc* doc = GetActiveProjectDoc();
        project = doc ? doc->GetSeq() : nullptr;
    }
    CAudDocument* audio = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    if (!audio) return FALSE;
    // A synth renders while the transport is stopped as well: only what it drops between two
    // reads made while the song plays counts (the reads stop with the transport, so the first
    // read of a pass only takes the total). A total that went down is a synth opened again.
    const ULONGLONG refused = SynthOutputDropouts();
    const bool playing = IsTransportPlaying() != FALSE;
    if (playing && m_synthReadPlaying && refused > m_synthRefusedSeen)
        m_synthDropouts = LONG((ULONGLONG(m_synthDropouts) + refused - m_synthRefusedSeen) & 0x3FFFFFFF);
    m_synthRefusedSeen = refused;
    m_synthReadPlaying = playing;
    *count = LONG((ULONGLONG(audio->GetDropoutCount()) + ULONGLONG(m_synthDropouts)) & 0x7FFFFFFF);
    return TRUE;
}

LONG CMainFrameStatusSite::GetEngineBitDepth() {
    LONG bits = 0;
    if (IAudConfig* config = ProgramAudConfig()) {
        if (FAILED(config->GetFileBitDepth(&bits))) bits = 0;
        config->Release();
    }
    return bits;
}

LONG CMainFrameStatusSite::GetSampleRate(CFenwirthDoc* doc) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (ITimeConvert* time = project ? project->GetTimeServer() : nullptr) return time->GetSampleRate();
    LONG rate = 0;
    if (IAudConfig* config = SettingsFor(doc)) {
        if (FAILED(config->GetDefaultSampleRate(&rate))) rate = 0;
        config->Release();
    }
    return rate;
}

namespace {

// The meters of the program's audio engine (none before it first opened).
CCpuDiskMeters* EngineMeters() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CAppAudioEngine* audio = app ? app->GetAudioEngine() : nullptr;
    return audio ? audio->Meters() : nullptr;
}

}  // namespace

float CMainFrameStatusSite::GetProcessorLoad() {
    float load = 0.0f;
    CCpuDiskMeters* meters = EngineMeters();
    return meters && SUCCEEDED(meters->GetProcessorLoad(&load)) ? load : 0.0f;
}

float CMainFrameStatusSite::GetDiskLoad() {
    float load = 0.0f;
    CCpuDiskMeters* meters = EngineMeters();
    return meters && SUCCEEDED(meters->GetDiskLoad(&load)) ? load : 0.0f;
}

CString CMainFrameStatusSite::GetAudioFolder(CFenwirthDoc* doc) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (CAudDocument* audio = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr)
        return CString(audio->GetDataFolderOrEngine());
    WCHAR folder[MAX_PATH] = {};
    if (IAudConfig* config = SettingsFor(doc)) {
        if (FAILED(config->GetDataDir(folder, MAX_PATH))) folder[0] = 0;
        config->Release();
    }
    return CString(folder);
}

BOOL CMainFrameStatusSite::RunDropoutDialog(BOOL* showAgain) {
    // A server that ended is no dropout to ask about: what happened is said instead.
    if (TalvoWaveDevicesLost()) {
        static const WCHAR kLost[] = u"The JACK server has gone away: playback stopped.";
        // The sequencer would go on without the engine's clock: stopped as the user would.
        if (CTransportCommands* t = Transport(); t && t->IsPlaying())
            t->Execute(CTransportCommands::kPlayStop, t->PlayingProject());
        m_frame->SetStatusText(kLost);
        std::fprintf(stderr, "%s\n", Utf16ToUtf8(kLost).c_str());
        return FALSE;
    }
    CDropoutDlg notice;
    notice.m_showAgain = *showAgain ? TRUE : FALSE;
    const INT_PTR result = notice.DoModal();
    *showAgain = notice.m_showAgain;
    return result == IDOK;
}

void CMainFrameStatusSite::StopTransportForEdit(CFenwirthDoc* doc, BOOL begin) {
    if (begin) m_stop = std::make_unique<CTransportStopForEdit>(doc ? doc->GetSeq() : nullptr);
    else m_stop.reset();
}

void CMainFrameStatusSite::OpenHelpTopic(DWORD topic) {
    if (CFenwirthApp* app = GetFenwirthApp()) app->WinHelpInternal(topic, 1);
}
