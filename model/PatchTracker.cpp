/*
 * Walks back from the asked tick to the newest patch event and keeps its bank and patch, or takes
 * the track's own settings when no walk has found one. A reset or an earlier tick starts over from
 * the first event.
 */
#include "model/PatchTracker.h"

#include "model/Event.h"
#include "model/XTime.h"

void CPatchTracker::Update(LONG trackBank, LONG trackPatch, const IPatchEventIndex& index, LONG tick) {
    const LONG count = index.Count();
    if (count <= 0) {
        m_bank = trackBank;
        m_patch = trackPatch;
        return;
    }
    if (m_reset) {
        m_bank = m_patch = -1;
        m_reset = FALSE;
        m_lastIndex = 0;
        m_found = FALSE;
    } else if (tick == m_lastTick) {
        return;
    } else if (tick < m_lastTick) {
        m_lastIndex = 0;
        m_found = FALSE;
    }
    m_lastTick = tick;
    LONG i = index.FirstAfter(tick);
    if (i >= count) i = count - 1;
    const LONG lo = m_lastIndex;
    // The clamped start may hold an event after the tick, which the loop skips; as the next lower
    // bound it is looked at again.
    m_lastIndex = i;
    for (; i >= lo && i >= 0; --i) {
        const CEvent* e = index.At(i);
        if (!e || e->GetKind() != EventKind::PATCH) continue;
        if (e->GetFixedTicks() > static_cast<LONGLONG>(tick) * xtime::kFixedPerTick) continue;
        m_bank = static_cast<SHORT>(e->attr);
        m_patch = static_cast<signed char>(e->data1);
        m_found = TRUE;
        return;
    }
    if (!m_found) {
        m_bank = trackBank;
        m_patch = trackPatch;
    }
}
