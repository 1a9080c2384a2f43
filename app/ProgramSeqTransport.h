// What a project asks of the program's transport about its ports and the render engine: the open
// hardware MIDI outputs (its synth ports follow them), the audio inputs (its synth inputs follow
// them), whether the render engine streams now (its rack must not change then) and its engine
// document's sample rate. The rest of the face answers as the absent transport does: the engine
// documents keep no transport positions or frames-per-foot word, and the program's edit guards
// hold, resynchronise and rebuild the graph themselves.
#pragma once

#include "model/SeqHosts.h"

class CProgramSeqTransport final : public ISeqTransportServices {
public:
    explicit CProgramSeqTransport(ISeqTransportServices* rest) : m_rest(rest) {}

    LONG GetAudioInputCount(CSeq* project) override;
    LONG GetMidiOutDevCount() override;
    BOOL IsRenderStreaming() override { return RenderStreamsNow(); }
    // The render engine streams a graph now (its idle question answers S_OK while it does).
    static BOOL RenderStreamsNow();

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
};
