/*
 * Keeps, for each track row, the overviews it waits for, and redraws the row on the timer tick
 * that finds them all ready. Add starts the timer; OnTimer stops it once no row waits.
 */
#include "app/views/clips/PendingWaveRedraw.h"

#include <new>

CPendingWaveRedraw::~CPendingWaveRedraw() {
    while (!m_pending.empty()) Drop(m_pending.begin());
}

void CPendingWaveRedraw::Drop(std::map<LONG, std::set<CFileRef*>>::iterator at) {
    for (CFileRef* overview : at->second)
        if (overview) m_owner.ReleaseOverview(overview);
    m_pending.erase(at);
}

void CPendingWaveRedraw::Add(LONG trackId, CFileRef* overview) {
    try {
        std::set<CFileRef*>& waits = m_pending[trackId];
        // Only a first insertion takes a hold, so adding the same pair twice still matches the
        // single release in Drop.
        if (waits.insert(overview).second && overview) m_owner.HoldOverview(overview);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!m_timerRunning) m_timerRunning = m_owner.StartWaveTimer(kTimerId, m_intervalMs);
}

void CPendingWaveRedraw::Remove(LONG trackId) {
    const auto at = m_pending.find(trackId);
    if (at != m_pending.end()) Drop(at);
}

void CPendingWaveRedraw::OnTimer() {
    if (!m_timerRunning) return;
    // The rows and the timer stay, so a later tick retries.
    if (m_owner.HoldWaveRedraws()) return;
    for (auto at = m_pending.begin(); at != m_pending.end();) {
        // Every overview the row waits for: one still building keeps the row waiting.
        BOOL ready = TRUE;
        for (CFileRef* overview : at->second)
            if (overview && !m_owner.IsOverviewReady(overview)) ready = FALSE;
        if (!ready) {
            ++at;
            continue;
        }
        const LONG trackId = at->first;
        // Stepping on before the erase keeps the iterator valid; dropping before the redraw
        // preserves a wait the redraw may add for this track.
        Drop(at++);
        m_owner.RedrawTrackRow(trackId);
    }
    if (m_pending.empty()) {
        m_owner.StopWaveTimer(kTimerId);
        m_timerRunning = FALSE;
    }
}
