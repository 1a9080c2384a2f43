/*
 * Answers a project's questions about ports, streaming and sample rate, and the time base's
 * questions about playback, by asking the engine objects afresh on each call. Nothing is cached
 * here, so answers follow the engine as it starts and stops. Where the object asked is missing,
 * the answer is zero, null or FALSE, or comes from the wrapped link.
 */
#include "app/ProgramSeqTransport.h"

#include "app/ProgramSeqEngine.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "seqengine/MidiDevices.h"
#include "model/Seq.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SeqProjectLink.h"

LONG CProgramSeqTransport::GetAudioInputCount(CSeq*) {
    const CProgramSeqEngine* engine = m_seqEngine;
    // Read once into a local: the link is atomic and goes null at shutdown, so test and call must
    // use one value.
    ISeqProjectLink* link = engine ? engine->ProjectLink() : nullptr;
    const int n = link ? link->GetAudInputCount() : 0;
    return n > 0 ? n : 0;
}

// The leading :: picks the global function; without it this method would call itself endlessly.
LONG CProgramSeqTransport::GetMidiOutDevCount() { return ::GetMidiOutDevCount(); }

LONG CProgramSeqTransport::GetSampleRate(CSeq* project) {
    CAudDocument* doc = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    return doc ? doc->GetSampleRate() : m_rest->GetSampleRate(project);
}

BOOL CProgramSeqTransport::RenderStreamsNow(const IWaveDevOwner* engine) {
    // Compared with S_OK itself, because SUCCEEDED would accept S_FALSE too.
    CRenderEngineRef render(RenderGateOf(engine));
    return render && render->IsIdle() == S_OK ? TRUE : FALSE;
}

BOOL CProgramEngineTime::IsSequencerBusy() {
    CSeqEngineHost* host = m_host;
    return host && host->IsSequencerBusy() ? TRUE : FALSE;
}

ITimeServer* CProgramEngineTime::GetEngineTimeServer() {
    CSeqEngineHost* host = m_host;
    CSeq* project = host ? host->GetEngineSeq() : nullptr;
    return project ? project->GetTimeServerObject() : nullptr;
}

// Asked while the engine plays its project (the time server's test): the transport's tick.
LONG CProgramEngineTime::GetEnginePosition() {
    CSeqEngineHost* host = m_host;
    return host ? host->GetCurrentTick() : m_rest->GetEnginePosition();
}

LONG CProgramEngineTime::GetEnginePlayState() {
    CSeqEngineHost* host = m_host;
    CSeq* project = host ? host->GetEngineSeq() : nullptr;
    return project ? project->GetPlayState() : m_rest->GetEnginePlayState();
}
