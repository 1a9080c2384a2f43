/*
 * Flattens the velocity and mute envelopes of a project's MIDI clips into one table and evaluates
 * them by tick. The builder appends all segments to one shared list and gives each clip index
 * ranges into it, then sorts the clips by serial. A reader is set over one such range and finds
 * its segment by binary search. Segments must therefore stay in order of start within each range.
 */
#include "seqengine/ClipEnvelopeTable.h"

#include <algorithm>

#include "model/AutomationIds.h"
#include "model/BaseSeqCont.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/PlayedClips.h"

namespace {

// Adds half a tick before dropping the fraction: 0x18000 (1.5 ticks) gives 2, 0x17FFF gives 1.
LONG RoundedTicks(LONGLONG fixed) { return static_cast<LONG>((fixed + 0x8000) >> 16); }

// Appends the envelope's segments; the first index and count go to the entry's fields.
void CopySegments(CStream* envelope, std::vector<PumpEnvelopeSegment>* out, DWORD* first, DWORD* count) {
    *first = static_cast<DWORD>(out->size());
    *count = 0;
    if (!envelope) return;
    CSeqContLock lock(envelope);
    for (LONG i = 0, n = envelope->GetEventCount(); i < n; ++i) {
        const CShapeEvent* shape = nullptr;
        CXTime s, e;
        // Events that yield no segment are skipped, so the count comes from the segments appended,
        // not from the event count.
        if (!envelope->GetSegmentAt(i, &shape, &s, &e)) continue;
        PumpEnvelopeSegment seg;
        seg.start = RoundedTicks(s.GetFixedTicks());
        seg.end = std::max(seg.start, RoundedTicks(e.GetFixedTicks()));
        seg.curve = shape->GetCurve();
        seg.startValue = shape->GetStartValue();
        // A jump gets its start value as end value too, so ValueAt holds that value after the
        // segment ends.
        seg.endValue = seg.curve == MP_CURVE_JUMP ? seg.startValue : shape->GetEndValue();
        out->push_back(seg);
        ++*count;
    }
}

}  // namespace

const PumpClipEnvelopes* PumpClipEnvelopeTable::Find(uint64_t serial) const {
    // The binary search depends on the sort by serial at the end of the build.
    auto it = std::lower_bound(clips.begin(), clips.end(), serial,
                               [](const PumpClipEnvelopes& e, uint64_t s) { return e.serial < s; });
    return it != clips.end() && it->serial == serial ? &*it : nullptr;
}

std::unique_ptr<PumpClipEnvelopeTable> BuildPumpClipEnvelopeTable(CSeq* project) {
    if (!project) return nullptr;
    auto table = std::make_unique<PumpClipEnvelopeTable>();
    table->project = project;
    ForEachMidiClip(project, [&](CTrack*, CStream* clip) {
        CStream* velocity = clip->FindClipEnvelope(PARAM_TYPE_VEL_OFFSET);
        CStream* mute = clip->FindClipEnvelope(PARAM_TYPE_MUTE);
        if (!velocity && !mute) return;
        PumpClipEnvelopes entry;
        entry.serial = clip->GetSerial();
        // Positions are stored as indexes because the shared list may move in memory as it grows.
        CopySegments(velocity, &table->segments, &entry.velocityFirst, &entry.velocityCount);
        CopySegments(mute, &table->segments, &entry.muteFirst, &entry.muteCount);
        // A clip whose envelopes hold no segments gets no entry, so Find returns null for it.
        if (entry.velocityCount || entry.muteCount) table->clips.push_back(entry);
    });
    std::sort(table->clips.begin(), table->clips.end(),
              [](const PumpClipEnvelopes& a, const PumpClipEnvelopes& b) { return a.serial < b.serial; });
    return table;
}

double CPumpEnvelopeReader::ValueAt(LONG tick) {
    if (m_count == 0) return 0.0;
    // The last segment that begins at or before the tick.
    const PumpEnvelopeSegment* end = m_segments + m_count;
    // With starts 0, 480 and 960, tick 480 finds 960 as the first later start, so the segment at
    // 480 is used.
    const PumpEnvelopeSegment* after =
        std::upper_bound(m_segments, end, tick, [](LONG t, const PumpEnvelopeSegment& s) { return t < s.start; });
    if (after == m_segments) return m_segments[0].startValue;
    const PumpEnvelopeSegment& seg = *(after - 1);
    // In a gap the value is held: after a segment from 480 to 600, tick 700 reads its end value.
    if (tick >= seg.end) return seg.endValue;
    if (seg.curve == MP_CURVE_JUMP || seg.end <= seg.start) return seg.startValue;
    double v = 0.0;
    if (EvaluateCurve(&v, static_cast<double>(tick), seg.curve, static_cast<double>(seg.start),
                      static_cast<double>(seg.end - seg.start), seg.startValue, seg.endValue) == E_FAIL)
        v = seg.startValue;
    return v;
}
