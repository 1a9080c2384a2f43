/*
 * Update passes the playing project's time through m_throttle and compares a different shown
 * project's time with m_lastShownOther. Changes go to the views as a hint, while the return value
 * reports on the playing project alone.
 */
#include "app/IdleUpdate.h"

#include <cstdint>

#include "model/Seq.h"
#include "platform/mfc/Document.h"
#include "ui/framework/views/BaseDocument.h"

namespace {

BOOL IdleNowTicks(CBaseDocument* doc, LONG* out) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return FALSE;
    seq->GetNowTicks(out);
    return TRUE;
}

// The views hear the new now time in ticks as the hint's object.
void IdleNotifyNow(CBaseDocument* doc, LONG now) {
    // The pointer carries the tick number itself and must not be dereferenced; NowTicksOfHint
    // turns it back.
    if (CDocument* d = doc->GetDocument())
        d->UpdateAllViews(nullptr, kHintNowTime, reinterpret_cast<CObject*>(static_cast<intptr_t>(now)));
}

}  // namespace

BOOL CNowTimeUpdater::Update(CBaseDocument* shown, CBaseDocument* playing, BOOL running, ULONGLONG clockMs,
                              const LONG* transportTick) {
    BOOL result = FALSE;
    LONG now = 0;
    if (IdleNowTicks(playing, &now)) {
        // The transport's tick replaces the project's own time, but a playing document with a
        // project is still required.
        if (transportTick) now = *transportTick;
        BOOL changed = FALSE;
        result = m_throttle.Update(now, running, clockMs, &changed);
        if (changed) {
            if (m_show) m_show(now);
            IdleNotifyNow(playing, now);
        }
    }
    if (shown && shown != playing && IdleNowTicks(shown, &now) && now != m_lastShownOther) {
        m_lastShownOther = now;
        IdleNotifyNow(shown, now);
    }
    return result;
}
