#include "app/AppTransport.h"

#include "app/ProjectEngineObjects.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "foundation/DebugLog.h"
#include "model/Seq.h"

void CAppTransport::SetLoop(BOOL on, LONG start, LONG end) {
    m_loop = on && start >= 0 && end > start ? TRUE : FALSE;
    m_loopStart = m_loop ? start : -1;
    m_loopEnd = m_loop ? end : -1;
}

BOOL CAppTransport::StartAt(LONG position, BOOL record) {
    IWaveDev* dev = GetWaveDev();
    if (!dev || !HasAudioDocument()) return FALSE;
    if (m_recording || dev->IsStreaming()) Stop();
    // The engine starts where it stands: it is moved there first.
    if (!m_transport.SeekEngineAndVideo(position)) return FALSE;
    // The flag is the engine's no-record flag: a play arms nothing.
    if (!m_transport.StartEngineAndVideo(record ? FALSE : TRUE, FALSE)) {
        dev->Stop(TRUE);
        return FALSE;
    }
    m_recording = record;
    return TRUE;
}

BOOL CAppTransport::Play(LONG position) { return StartAt(position, FALSE); }

BOOL CAppTransport::Record(LONG position) { return StartAt(position, TRUE); }

BOOL CAppTransport::Stop(std::vector<RecordedClipStream>* made) {
    if (made) made->clear();
    BOOL ok = m_transport.StopEngineAndVideo();
    if (!m_recording) return ok;
    m_recording = FALSE;
    IWaveDev* dev = GetWaveDev();
    if (!dev) return FALSE;
    // The takes are cut once the devices have stopped; then they become the armed tracks' clips.
    if (FAILED(dev->Stop(TRUE))) ok = FALSE;
    if (FAILED(dev->FinishRecording())) return FALSE;
    std::vector<RecordedClipStream> filed;
    if (!m_project || !CSeqAudioLink(m_project).CreateRecordedClipStreams(made ? made : &filed)) return FALSE;
    return ok;
}

BOOL CAppTransport::Seek(LONG position) { return m_transport.SeekEngineAndVideo(position); }

BOOL CAppTransport::BeginScrub(LONG position) {
    IScrub* scrub = GetScrub();
    if (!scrub || !HasAudioDocument()) return FALSE;
    if (m_recording) Stop();
    return SUCCEEDED(scrub->SetScrubMode(TRUE, position)) ? TRUE : FALSE;
}

BOOL CAppTransport::ScrubTo(LONG position) { return m_transport.ScrubEngineAndVideo(position); }

BOOL CAppTransport::EndScrub() {
    IScrub* scrub = GetScrub();
    if (!scrub) return FALSE;
    return SUCCEEDED(scrub->SetScrubMode(FALSE, 0)) ? TRUE : FALSE;
}

IWaveDev* CAppTransport::GetWaveDev() { return GetEngineWaveDev(); }

IScrub* CAppTransport::GetScrub() {
    IWaveDev* dev = GetWaveDev();
    void* scrub = nullptr;
    if (!dev || FAILED(dev->QueryEngineInterface(IID_IScrub, &scrub))) return nullptr;
    return static_cast<IScrub*>(scrub);
}

BOOL CAppTransport::HasAudioDocument() {
    return m_project && CProjectEngineObjects::EngineDocument(m_project->GetAudioDocument()) ? TRUE : FALSE;
}

BOOL CAppTransport::GetLoop(LONG* start, LONG* end) {
    if (start) *start = m_loopStart;
    if (end) *end = m_loopEnd;
    return m_loop;
}

DWORD CAppTransport::GetMilliseconds() { return DWORD(GetPerfMilliseconds()); }
