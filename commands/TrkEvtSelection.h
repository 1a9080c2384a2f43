// What the next edit of a project acts on: whole tracks, whole clips and the time range they
// span. The selection follows its clips: a clip destroyed while selected leaves the selection at
// once (the selection listens to each selected clip). Interface thread only.
#pragma once

#include <set>
#include <vector>

#include "model/Stream.h"
#include "platform/win/Types.h"

class CSeq;
class CTrack;

class CTrkEvtSelection final : public IStreamAdviseSink {
public:
    explicit CTrkEvtSelection(CSeq* project) : m_project(project) {}
    ~CTrkEvtSelection();
    CTrkEvtSelection(const CTrkEvtSelection&) = delete;
    CTrkEvtSelection& operator=(const CTrkEvtSelection&) = delete;

    // Nothing selected; the range collapses to the project's now time.
    void Clear();
    // TRUE when no clip is selected (tracks and the range do not count).
    BOOL IsEmpty() const { return m_streams.empty(); }

    // A whole track in or out of the track set; FALSE for a track the project does not hold.
    BOOL SelectTrack(LONG trackId, BOOL select);
    BOOL IsTrackInSelection(LONG trackId) const { return m_tracks.count(trackId) ? TRUE : FALSE; }
    BOOL HasSelectedTracks() const { return m_tracks.empty() ? FALSE : TRUE; }
    // The selected track ids in ascending order.
    std::vector<LONG> GetSelectedTracks() const { return {m_tracks.begin(), m_tracks.end()}; }

    // Every event of the clip selected; the range widens to take the clip in (the first clip
    // after a clear sets it). FALSE for a null clip.
    BOOL SelectStream(CStream* clip);
    BOOL IsStreamSelected(const CStream* clip) const;
    BOOL HasSelectedStreams() const { return !IsEmpty(); }
    // The selected clips in the order they were selected.
    const std::vector<CStream*>& GetSelectedStreams() const { return m_streams; }

    // The range in fixed-point ticks (ticks << 16).
    LONGLONG GetFrom() const { return m_from; }
    LONGLONG GetThru() const { return m_thru; }

    STDMETHOD_(void, OnStreamDestroyed)(CStream* stream) override;

private:
    CSeq* m_project;
    std::set<LONG> m_tracks;
    std::vector<CStream*> m_streams;
    LONGLONG m_from = 0;
    LONGLONG m_thru = 0;
};
