// Recording as the sequencer host runs it: the take streams of the armed track, what the live
// input path asks of the transport (input on, playing and recording, punch, the loop wrap), and
// the project side's recording steps over those takes. Every other question of the project side
// goes to the side it is made over.
#pragma once

#include <atomic>

#include "model/RecordStreams.h"
#include "seqengine/LiveMidiInput.h"
#include "seqengine/SeqEngineHost.h"

class CLiveRecording final : public ISeqHostProject, public ILiveInputHost, public IRecordTransport {
public:
    // inner: the project side for everything but recording; null takes the model's own.
    // link: the engine's project link, which the clock source is read by without an inner side.
    explicit CLiveRecording(ISeqHostProject* inner = nullptr, ISeqProjectLink* link = nullptr);
    // Before the engine starts: the link it starts with (an inner side given keeps its own).
    void SetProjectLink(ISeqProjectLink* link) {
        if (m_ownInner) m_ownInner->SetLink(link);
    }
    ~CLiveRecording();
    CLiveRecording(const CLiveRecording&) = delete;
    CLiveRecording& operator=(const CLiveRecording&) = delete;

    // The host is made with this object as its project side, so it is handed in afterwards.
    void SetHost(CSeqEngineHost* host) { m_host.store(host, std::memory_order_release); }
    CRecordStreams* GetRecordStreams() { return &m_record; }
    // The MIDI track that takes the recording: the first armed one that is not audio; null when
    // none is armed.
    static CTrack* FindRecordTrack(CSeq* project) { return FindArmedTrack(project, FALSE); }
    // The first armed track that is audio (audio set) or MIDI; null when none.
    static CTrack* FindArmedTrack(CSeq* project, BOOL audio);

    // ---- ISeqHostProject ------------------------------------------------------------------------
    int GetClockSource(CSeq* project) override { return m_inner->GetClockSource(project); }
    BOOL SetClockSource(CSeq* project, int source) override { return m_inner->SetClockSource(project, source); }
    void GetSyncSettings(CSeq* project, SeqSyncSettings* out) override { m_inner->GetSyncSettings(project, out); }
    BOOL UsesAudioEngine(CSeq* project) override { return m_inner->UsesAudioEngine(project); }
    BOOL IsStopRequested(CSeq* project) override { return m_inner->IsStopRequested(project); }
    void MarkStopped(CSeq* project) override { m_inner->MarkStopped(project); }
    BOOL SendsControllerResets(CSeq* project) override { return m_inner->SendsControllerResets(project); }
    void PrepareForPlayback(CSeq* project) override { m_inner->PrepareForPlayback(project); }
    void ResetForPlayback(CSeq* project) override { m_inner->ResetForPlayback(project); }
    void SendMachineControlSetup(CSeq* project) override { m_inner->SendMachineControlSetup(project); }
    void RefreshRemoteOutputs(CSeq* project) override { m_inner->RefreshRemoteOutputs(project); }
    // Takes for the armed track at every start, so recording can also begin while playing; a
    // project with no armed track has nothing to prepare.
    BOOL PrepareRecording(CSeq* project) override;
    // FALSE when no MIDI track is armed.
    BOOL ArmRecording(CSeq* project) override;
    // The transport's poll: a spare take follows the one being filled (made here, on the
    // interface thread, so the input thread never makes one).
    void FlushRecording(CSeq* project, LONG tick) override;
    // Non-empty takes go into the track; an empty current take is dropped.
    void FinishRecording(CSeq* project, LONG tick, BOOL keep) override;

    // ---- ILiveInputHost (the input thread and the effects' threads) -----------------------------
    BOOL IsMidiInputEnabled() override;
    BOOL IsPlayingAndRecording() override;
    BOOL GetPunchRange(LONG* in, LONG* out) override;
    LONG GetCurrentTick() override;
    // The core's loop-wrap marker: the next pass records into the spare take.
    void FlushRecording(LONG tick) override;
    BOOL EchoesPlugInInputToAllTracks() override { return m_echoToAll; }
    BOOL IsBusy() override;

    // ---- IRecordTransport --------------------------------------------------------------------
    BOOL GetRecordRangeEnd(LONG* end) override;
    // A spare take could not be made: recording ends, playback goes on.
    void StopRecording() override;
    // Takes are played only once they are in their track: the engine holds none of them.
    void RemoveStreamFromEngine(CStream*) override {}

private:
    ISeqHostProject* m_inner;
    CModelSeqHostProject* m_ownInner = nullptr;
    std::atomic<CSeqEngineHost*> m_host{nullptr};
    BOOL m_echoToAll = FALSE;  // "EchoDxiInputToAllMidiTracks", read once
    CEngineRecordTranslator m_translator{this};
    CRecordStreams m_record{&m_translator};
    DWORD m_reportedDrops = 0;  // the editing thread's
};
