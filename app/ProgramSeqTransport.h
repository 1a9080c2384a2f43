// What a project asks of the program's transport about its ports and the render engine: the open
// hardware MIDI outputs (its synth ports follow them), the audio inputs (its synth inputs follow
// them), whether the render engine streams now (its rack must not change then) and its engine
// document's sample rate. The rest of the face answers as the absent transport does: the engine
// documents keep no transport positions or frames-per-foot word, and the program's edit guards
// hold, resynchronise and rebuild the graph themselves.
#pragma once


#include "model/SeqHosts.h"
#include "model/TimeServer.h"

class CProgramSeqEngine;
class CSeqEngineHost;
struct IWaveDevOwner;

class CProgramSeqTransport final : public ISeqTransportServices {
public:
    // engine: the audio engine whose render engine the projects ask about (null: it never streams).
    // seqEngine: the sequencer engine whose run's project link counts the audio inputs (null: no
    // inputs); it outlives this object.
    explicit CProgramSeqTransport(ISeqTransportServices* rest, const IWaveDevOwner* engine = nullptr,
                                  const CProgramSeqEngine* seqEngine = nullptr)
        : m_rest(rest), m_engine(engine), m_seqEngine(seqEngine) {}

    LONG GetAudioInputCount(CSeq* project) override;
    LONG GetMidiOutDevCount() override;
    BOOL IsRenderStreaming() override { return RenderStreamsNow(m_engine); }
    // The engine's render engine streams a graph now (its idle question answers S_OK while it
    // does); never without an engine.
    static BOOL RenderStreamsNow(const IWaveDevOwner* engine);

    BOOL IsRecording() override { return m_rest->IsRecording(); }
    void GetTopologyState(CSeq* project, BOOL* blocking, BOOL* looping) override {
        m_rest->GetTopologyState(project, blocking, looping);
    }
    void OnGraphUpdateBegin(CSeq* project) override { m_rest->OnGraphUpdateBegin(project); }
    void ResetPlaybackCursors() override { m_rest->ResetPlaybackCursors(); }
    void SetDocumentPosition(CSeq* project, LONGLONG samples, LONGLONG again) override {
        m_rest->SetDocumentPosition(project, samples, again);
    }
    void SetDocumentFrom(CSeq* project, LONGLONG samples) override { m_rest->SetDocumentFrom(project, samples); }
    void SetDocumentThru(CSeq* project, LONGLONG samples) override { m_rest->SetDocumentThru(project, samples); }
    // The rate of the project's engine document (as the rest answers without one).
    LONG GetSampleRate(CSeq* project) override;
    LONG GetFramesPerFoot(CSeq* project) override { return m_rest->GetFramesPerFoot(project); }
    BOOL RestartEngine(CSeq* project, LONGLONG position, BOOL changed) override {
        return m_rest->RestartEngine(project, position, changed);
    }
    BOOL IsEngineRunning() override { return m_rest->IsEngineRunning(); }
    void RebuildGraph(CSeq* project, const std::set<LONG>& ids) override { m_rest->RebuildGraph(project, ids); }

private:
    ISeqTransportServices* m_rest;
    const IWaveDevOwner* m_engine;
    const CProgramSeqEngine* const m_seqEngine;
};

// The project's time base as the program's sequencer engine sees it: whether it plays, the bound
// project's time server, and the transport's position, so that a bound project's current time
// follows playback (an edit under a transport stop starts again where playback had got to). The
// engine's clock record, the core's tempo, the timer presets and the region tables answer as the
// absent link does; so does the prepared-time cache, which would hold the current time at the
// play start as long as the engine cannot be restarted from it.
class CProgramEngineTime final : public ISeqEngineTimeLink {
public:
    // host: the sequencer engine's host, which outlives this object (null: none).
    explicit CProgramEngineTime(ISeqEngineTimeLink* rest, CSeqEngineHost* host = nullptr)
        : m_rest(rest), m_host(host) {}

    BOOL IsSequencerBusy() override;
    ITimeServer* GetEngineTimeServer() override;
    LONG GetEnginePosition() override;
    void GetEnginePositionRecord(LONG* clockTicks, LONG* pumpTicks) override {
        m_rest->GetEnginePositionRecord(clockTicks, pumpTicks);
    }
    BOOL GetEngineNowCache(LONGLONG* fixedTicks) override { return m_rest->GetEngineNowCache(fixedTicks); }
    LONG GetEnginePlayState() override;
    LONG GetEngineNowTicks() override { return GetEnginePosition(); }
    void SetCoreTempo(LONG tempo) override { m_rest->SetCoreTempo(tempo); }
    void SetTimerPreset(ITimeServer* timeServer, LONG value) override { m_rest->SetTimerPreset(timeServer, value); }
    void RefreshRegionTimes(CBaseSeqCont* project) override { m_rest->RefreshRegionTimes(project); }

private:
    ISeqEngineTimeLink* m_rest;
    CSeqEngineHost* const m_host;
};
