// Loop clips repeat a unit of content: when the window grows or shrinks the store gains copies of
// the first unit or loses the last ones. In pattern mode the repetitions are made at the front,
// one pattern length at a time, so that what follows the first pattern keeps its place in it.
#include <vector>

#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"

namespace {

LONGLONG RoundedTicks(LONGLONG fixed) { return (fixed >> 16) + ((fixed >> 15) & 1); }

}  // namespace

// The loop remix object that would answer is not part of the model yet: no stream is a loop clip.
BOOL CStream::GetLoopShape(LoopShape* out) {
    if (out) *out = LoopShape{};
    return FALSE;
}

void CStream::UpdateLoopContent(const CXTime& end, const CXTime& otherEnd, BOOL flag) {
    LoopShape shape{};
    if (!m_store || !GetLoopShape(&shape)) return;
    DetachFromOtherProjects();
    CXTime e(end), o(otherEnd);
    CSet<CStream*>& streams = m_store->GetStreams();
    for (int k = 0; k < streams.GetCount(); ++k) {
        CStream* s = streams.GetAt(k);
        if (s == this) continue;
        CXTime sEnd;
        s->GetEnd(&sEnd);
        if (e.IsBeforeRounded(sEnd)) e = sEnd;
        if (o.IsBeforeRounded(sEnd)) o = sEnd;
    }
    FitLoopUnits(e, o, flag);
}

void CStream::FitLoopUnits(const CXTime& end, const CXTime&, BOOL flag) {
    LoopShape shape{};
    if (!m_store || !GetLoopShape(&shape)) return;
    FitLoopUnitsWith(shape, end, (flag && shape.flagWord != 0) ? TRUE : FALSE);
}

void CStream::FitLoopUnitsWith(const LoopShape& shape, const CXTime& end, BOOL patternMode) {
    if (!m_store || shape.unitFixed <= 0) return;
    CSeqContLock lock(this);
    const CXTime origin(GetAbsoluteStart());
    const LONG wanted = CStreamImp::GetLoopUnits(end, shape.unitFixed);
    const LONG had = m_store->GetLoopUnitCount();
    m_store->SetLoopUnitCount(wanted);
    const LONGLONG u = shape.unitFixed;
    const LONGLONG uTicks = RoundedTicks(u);
    const LONGLONG p = shape.patternFixed;
    auto relative = [&](LONG i) { return m_store->GetEventAt(i)->GetFixedTicksFrom(origin); };

    // Copies of the first unit, moved by k unit lengths, appended one at a time.
    auto copyFirstUnit = [&](LONGLONG k) {
        const LONG firstUnitEnd = m_store->GetCount();
        for (LONG i = 0; i < firstUnitEnd; ++i) {
            const LONGLONG rel = relative(i);
            if (RoundedTicks(rel) >= uTicks) break;
            CEvent copy;
            GetAbsoluteEvent(&copy, i);
            copy.SetFixedTicks(rel + k * u);
            if (!m_store->InsertEvents(m_store->GetCount(), copy, 1, StoreQuiet())) return false;
        }
        return true;
    };

    if (wanted > had) {
        const LONG c = had < 1 ? 1 : had;
        if (patternMode && p > 0) {
            m_store->ShiftEventsFrom(origin, p, static_cast<LONGLONG>(wanted - c) * p);
            for (LONGLONG k = 1; k <= wanted - c; ++k)
                if (!copyFirstUnit(k)) break;
            CommitEdit();
        } else {
            for (LONGLONG k = c; k < wanted; ++k)
                if (!copyFirstUnit(k)) break;
        }
    } else if (wanted < had) {
        const LONG n = wanted < 1 ? 1 : wanted;
        if (patternMode && p > 0) {
            const LONGLONG cut = static_cast<LONGLONG>(had - n) * p;
            LONG before = 0;
            while (before < m_store->GetCount() && relative(before) < cut) ++before;
            if (before == 0) return;
            for (LONG i = before - 1; i >= 0; --i) m_store->RemoveEvents(i, 1, StoreQuiet());
            m_store->OffsetEventTimes(origin, -cut);
            CommitEdit();
        } else {
            const LONGLONG limit = static_cast<LONGLONG>(n) * u;
            for (LONG i = m_store->GetCount() - 1; i > 0 && relative(i) >= limit; --i) m_store->RemoveEvents(i, 1, StoreQuiet());
        }
    }
    MarkContentStale();
}
