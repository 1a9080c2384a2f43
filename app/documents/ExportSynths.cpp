/*
 * Lends the live playback pump to an offline render and takes it back afterwards. The constructor
 * decides whether there is anything to pump and keeps a failure for Reset to return. Reset saves
 * the sequencer's positions, then hands the live pump the render's project and tables. Pump and
 * IsDone forward to the offline pump only between Reset and Locate. Locate undoes the loan, and
 * m_active keeps both the saving and the undoing to once per pass.
 */
#include "app/documents/ExportSynths.h"

#include "app/ProjectEngineObjects.h"
#include "audio/graph/synth/OfflineSynthPump.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/engine/MfxSoftSynth.h"
#include "model/TempoMap.h"
#include "seqengine/ClipEnvelopeTable.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PlayedClips.h"
#include "seqengine/PumpQueues.h"
#include "seqengine/SeqEngineHost.h"

namespace {

int SynthCount(CSynthRack* rack) {
    int count = 0;
    if (!rack || FAILED(rack->GetSynthCount(&count))) return 0;
    return count;
}

// Every synth's sound off, releases too: what still rang where the render ended would otherwise
// sound as the next playback starts.
void SoundOff(CSynthRack* rack) {
    CMidiDataQueue messages(16);
    // One control change 120 (all sound off) with value 0 per MIDI channel: status in the low
    // byte, controller in the next, so channel 3 gives 0x78B3.
    for (DWORD channel = 0; channel < 16; ++channel) messages.AddMessage(0, 0xB0 | channel | (120u << 8), 0);
    const int count = SynthCount(rack);
    for (int i = 0; i < count; ++i) {
        ComPtr<IUnknown> object = rack->GetSynthObject(i);
        IMfxSoftSynth* synth = nullptr;
        if (!object || FAILED(object->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) || !synth)
            continue;
        synth->ReceiveEvents(&messages, 0);
        synth->Release();
    }
}

}  // namespace

CPlaybackPump* ProgramPlaybackPump(IProjectEngineObjects* objects) {
    auto* program = dynamic_cast<CProjectEngineObjects*>(objects);
    CSeqEngineHost* host = program ? program->GetSequencerHost() : nullptr;
    return host ? host->GetServices().pump : nullptr;
}

CExportSynths::CExportSynths(CSeq* project, CPlaybackPump* live, LONGLONG startSamples)
    : m_project(project), m_live(live) {
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    // m_made stays S_OK and m_offline null here, so Reset and Pump succeed without doing anything.
    if (!tempo || SynthCount(project->GetSynthRack()) <= 0) return;
    if (!live) {
        m_made = E_NOTIMPL;
        return;
    }
    LONG startTicks = 0;
    tempo->SamplesToTicks(&startTicks, startSamples, 0);
    // Whole ticks sit above 16 fraction bits: tick 960 becomes 62914560. Widened before the shift,
    // since a 32-bit LONG would overflow from tick 32768.
    m_startFixed = LONGLONG(startTicks) << 16;
    m_synths.reset(new (std::nothrow) CSoftSynthPump(live));
    if (m_synths) {
        m_synths->SetProject(project);
        m_offline.reset(new (std::nothrow) COfflineSynthPump(*m_synths));
    }
    // Reached with a null m_offline when either allocation failed.
    if (!m_offline) m_made = E_OUTOFMEMORY;
}

CExportSynths::~CExportSynths() {
    // A render that stopped before its locate still gives the sequencer back.
    if (m_active) Locate();
}

HRESULT CExportSynths::Reset() {
    if (FAILED(m_made)) return m_made;
    if (!m_offline) return S_OK;
    // A second Reset before Locate must not save again: it would record the render's start as the
    // position to restore.
    if (!m_active) {
        m_envelopes = BuildPumpClipEnvelopeTable(m_project);
        m_played = BuildPumpPlayedClips(m_project);
        // Nothing has been lent yet, so this failure leaves nothing to undo.
        if (!m_envelopes || !m_played) return E_OUTOFMEMORY;
        m_savedPumpPosition = m_live->GetPumpPosition();
        // The pump's first window starts at the project's now time.
        m_savedNow = m_project->GetNowTime();
        m_project->SetNowFixedTicks(m_startFixed);
        m_live->GetQueues().SetRenderClipEnvelopes(m_envelopes.get());
        m_live->GetQueues().SetRenderPlayedClips(m_played.get());
        m_live->SetAlternatePumpProject(m_project);
        // Set before the offline reset, so that Locate still restores everything if that reset
        // fails.
        m_active = true;
    }
    return m_offline->Reset();
}

HRESULT CExportSynths::Pump(LONG samples) {
    if (!m_offline) return S_OK;
    return m_active ? m_offline->Pump(samples) : E_UNEXPECTED;
}

BOOL CExportSynths::IsDone(LONG position, LONG frames) {
    return m_offline && m_active ? m_offline->IsDone(position, frames) : TRUE;
}

HRESULT CExportSynths::Locate() {
    if (!m_offline || !m_active) return S_OK;
    // The stop notice turns every synth's notes off, wherever the render ended.
    const HRESULT hr = m_offline->Locate();
    // What was pumped ahead of the end is not played later by the live transport.
    if (CSynthRack* rack = m_project->GetSynthRack()) {
        rack->ResetEventQueues();
        SoundOff(rack);
    }
    m_live->SetAlternatePumpProject(nullptr);
    // The queues were given raw pointers, so they are detached before the tables are freed.
    m_live->GetQueues().SetRenderClipEnvelopes(nullptr);
    m_live->GetQueues().SetRenderPlayedClips(nullptr);
    m_envelopes.reset();
    m_played.reset();
    m_live->SetPumpPosition(m_savedPumpPosition);
    m_project->SetNowFixedTicks(m_savedNow);
    m_active = false;
    // A failed offline locate is reported only after everything has been restored.
    return hr;
}
