#include "app/TransportCommands.h"

#include "app/AppTransport.h"
#include "app/ProgramSeqEngine.h"
#include "seqengine/SeqEngineHost.h"

BOOL CTransportCommands::IsTransportCommand(UINT id) {
    return id == kRecord || id == kPlay || id == kStopAndRewind || id == kStop || id == kPlayStop;
}

BOOL CTransportCommands::IsPlaying() { return m_transport->IsPlaying(); }

// The project and the sequencer of a start: MIDI plays only through an engine that runs.
void CTransportCommands::Choose(CSeq* active) {
    m_transport->SetProject(active);
    m_transport->SetSequencer(m_engine && m_engine->IsStarted() ? m_engine->Host() : nullptr);
}

BOOL CTransportCommands::Play(CSeq* active) {
    if (!active) return FALSE;
    Choose(active);
    return m_transport->PlayFromNow();
}

BOOL CTransportCommands::Execute(UINT id, CSeq* active) {
    const BOOL playing = IsPlaying();
    // While playing the commands act on the project the sequencer plays.
    if (playing && m_transport->GetSequencer())
        if (CSeq* bound = m_transport->GetSequencer()->GetEngineSeq()) m_transport->SetProject(bound);
    switch (id) {
    case kPlay:
    case kPlayStop:
        return playing ? m_transport->StopPlayback(FALSE) : Play(active);
    case kStop:
        return playing ? m_transport->StopPlayback(FALSE) : FALSE;
    case kStopAndRewind:
        if (playing) return m_transport->StopPlayback(TRUE);
        if (!active) return FALSE;
        Choose(active);
        return m_transport->StopPlayback(TRUE);
    case kRecord:
        // While playing, recording starts and ends with playback going on; an audio recording
        // ends with the transport.
        if (m_transport->IsRecordingAnything())
            return m_transport->EndMidiRecording() ? TRUE : m_transport->StopPlayback(FALSE);
        if (playing) return m_transport->BeginMidiRecording();
        if (!active) return FALSE;
        Choose(active);
        return m_transport->RecordFromNow();
    default:
        return FALSE;
    }
}

BOOL CTransportCommands::IsEnabled(UINT id, CSeq* active) {
    switch (id) {
    case kStop: return IsPlaying();
    case kPlay:
    case kPlayStop:
    case kStopAndRewind:
    case kRecord: return active || IsPlaying() ? TRUE : FALSE;
    default: return FALSE;
    }
}

BOOL CTransportCommands::IsChecked(UINT id) {
    if (id == kRecord) return m_transport->IsRecordingAnything();
    if (id == kPlay || id == kPlayStop) return IsPlaying();
    return FALSE;
}

BOOL CTransportCommands::GetPlayingTick(LONG* tick) {
    CSeqEngineHost* host = m_engine && m_engine->IsStarted() ? m_engine->Host() : nullptr;
    if (!host || !host->IsPlaying()) return FALSE;
    if (tick) *tick = host->GetCurrentTick();
    return TRUE;
}

BOOL CTransportCommands::Idle() { return m_transport->Idle(); }
