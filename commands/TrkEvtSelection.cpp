/*
 * Keeps the selected clips, track ids and time range, and listens to each selected clip so that no
 * pointer outlasts its clip. SelectStream adds clip and sink together, and Clear and the
 * destructor unregister before the list goes.
 */
#include "commands/TrkEvtSelection.h"

#include <algorithm>

#include "model/Seq.h"
#include "model/Track.h"

CTrkEvtSelection::~CTrkEvtSelection() {
    for (CStream* clip : m_streams) clip->RemoveStreamSink(this);
}

void CTrkEvtSelection::Clear() {
    for (CStream* clip : m_streams) clip->RemoveStreamSink(this);
    m_streams.clear();
    m_tracks.clear();
    m_from = m_thru = m_project ? m_project->GetNowTime() : 0;
}

BOOL CTrkEvtSelection::SelectTrack(LONG trackId, BOOL select) {
    if (!m_project || !m_project->HasTrackId(trackId)) return FALSE;
    if (select)
        m_tracks.insert(trackId);
    else
        m_tracks.erase(trackId);
    return TRUE;
}

BOOL CTrkEvtSelection::SelectStream(CStream* clip) {
    if (!clip) return FALSE;
    const LONGLONG start = clip->GetAbsStart().GetFixedTicks();
    const LONGLONG end = clip->GetAbsEnd().GetFixedTicks();
    // A clip selected twice is registered once, which matches the single RemoveStreamSink per list
    // entry.
    if (IsStreamSelected(clip)) return TRUE;
    if (m_streams.empty()) {
        m_from = start;
        m_thru = end;
    } else {
        // Gaps are taken in: clips at 0..10 and 20..30 give 0..30.
        m_from = std::min(m_from, start);
        m_thru = std::max(m_thru, end);
    }
    m_streams.push_back(clip);
    clip->AddStreamSink(this);
    return TRUE;
}

BOOL CTrkEvtSelection::IsStreamSelected(const CStream* clip) const {
    return std::find(m_streams.begin(), m_streams.end(), clip) != m_streams.end() ? TRUE : FALSE;
}

// Only the list shrinks; the range stays until the next clip selected into an empty list sets it
// afresh.
void CTrkEvtSelection::OnStreamDestroyed(CStream* stream) {
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
}
