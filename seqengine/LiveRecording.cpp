/*
 * Connects the transport's recording steps to the record streams and answers the input path's
 * questions about transport state. Preparing or arming picks the record track, loop wraps advance
 * the take, and finishing closes it and logs newly lost events. State queries load the host
 * pointer atomically on each call and give FALSE or tick 0 while there is none, so input counts as
 * disabled until a host is set.
 */
#include "seqengine/LiveRecording.h"

#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/Strip.h"
#include "model/Track.h"

CLiveRecording::CLiveRecording(ISeqHostProject* inner, ISeqProjectLink* link) : m_inner(inner) {
    // A project host made here is also kept in m_ownInner, which the destructor deletes; one
    // passed in stays the caller's.
    if (!m_inner) m_inner = m_ownInner = new CModelSeqHostProject(link);
    m_echoToAll = ReadSeqOption(kOptEchoDxiInputToAllMidiTracks) != 0 ? TRUE : FALSE;
}

CLiveRecording::~CLiveRecording() { delete m_ownInner; }

CTrack* CLiveRecording::FindArmedTrack(CSeq* project, BOOL audio) {
    if (!project) return nullptr;
    const LONG count = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        // Both sides are reduced to true or false before comparing, because a BOOL may hold any
        // non-zero value. The first armed track of the wanted kind in track order wins.
        if (track->GetStrip().GetRecordArm() && (track->IsAudioTrack() != FALSE) == (audio != FALSE)) return track;
    }
    return nullptr;
}

BOOL CLiveRecording::PrepareRecording(CSeq* project) {
    CTrack* track = FindRecordTrack(project);
    // Having no record track is not a failure here: no streams are prepared and the start may go
    // on.
    if (!track) return TRUE;
    m_record.SetRecordTrack(project, track->GetId());
    return m_record.PrepareRecordStreams(project);
}

// An armed audio track records too (its takes come from the audio engine): only a project with
// nothing armed refuses.
BOOL CLiveRecording::ArmRecording(CSeq* project) {
    if (CTrack* track = FindRecordTrack(project)) {
        m_record.SetRecordTrack(project, track->GetId());
        return TRUE;
    }
    return FindArmedTrack(project, TRUE) ? TRUE : FALSE;
}

// Called with a project, this only adds a spare stream; the overload taking just a tick is the one
// that moves the take on to its next pass.
void CLiveRecording::FlushRecording(CSeq* project, LONG) { m_record.AddSpareRecordStream(project); }

void CLiveRecording::FinishRecording(CSeq* project, LONG tick, BOOL) {
    // A stop keeps what was played: the keep flag of an aborted start only meets empty takes.
    m_record.FinishRecording(project, tick, FALSE);
    // The input thread only counts what it had no room for (in its queue, or for system-exclusive
    // bytes); it is told here.
    const DWORD dropped = m_record.GetDroppedRecordEvents();
    // The drop count is compared with the last one logged, so each loss is reported once: after 3
    // were reported, a total of 5 logs 2.
    if (dropped != m_reportedDrops) {
        LogClientPrintf(g_sequencerEngineLog.GetClient(), 1,
                        "recorded MIDI events lost, the record queue full or a system-exclusive message too long: %lu",
                        static_cast<unsigned long>(dropped - m_reportedDrops));
        m_reportedDrops = dropped;
    }
}

BOOL CLiveRecording::IsMidiInputEnabled() {
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    return host && host->IsMidiInputEnabled();
}

BOOL CLiveRecording::IsPlayingAndRecording() {
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    // Both states are required, so a host that is recording but not yet playing gives FALSE and
    // the input path records nothing.
    return host && host->IsPlaying() && host->IsRecording();
}

BOOL CLiveRecording::GetPunchRange(LONG* in, LONG* out) {
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    return host && host->GetPunchRange(in, out);
}

LONG CLiveRecording::GetCurrentTick() {
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    return host ? host->GetCurrentTick() : 0;
}

void CLiveRecording::FlushRecording(LONG tick) {
    m_record.IncrementPass();
    m_record.AdvanceRecordStream(tick);
}

BOOL CLiveRecording::IsBusy() {
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    // Playback alone counts as busy, which is enough to make BeginStepRecording refuse.
    return host && host->IsPlaying();
}

BOOL CLiveRecording::GetRecordRangeEnd(LONG* end) {
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    // The record range ends where the punch range does; the start is not asked for, and the result
    // is FALSE when there is no punch range.
    return host && host->GetPunchRange(nullptr, end);
}

void CLiveRecording::StopRecording() {
    if (CSeqEngineHost* host = m_host.load(std::memory_order_acquire)) host->EndRecording();
}
