/*
 * Turns a freely played performance into one with a tempo map, taking each event of a reference
 * clip as one beat. Do collects the reference's event times and hands the other MIDI clips to the
 * base command, whose run uses Prepare and Execute. Execute writes one tempo per interval between
 * taps, then walks the clips so that OnStream moves their events onto the new beats. The taps and
 * the beat length are shared through members, so they must be set before the walk.
 */
#include "commands/midi/FitImprovisation.h"

#include "commands/DuperSwapper.h"
#include "commands/midi/InsertControllers.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "platform/win/MulDiv.h"

namespace {

// Both bounds are inclusive. With a first tempo of 12000 and a beat of 960 ticks, taps may lie
// roughly 116 to 14400 ticks apart.
constexpr LONG kMinTempo = 800, kMaxTempo = 100000;

BOOL IsMidiClip(CStream* s) { return s && s->GetStreamKind() == 0 ? TRUE : FALSE; }

}  // namespace

// The selection passed in only names the reference: the first selected clip in track order, then
// clip order. Further selected clips are treated like unselected ones.
BOOL CCmdFitImprovisation::Do(CTrkEvtSelection* selection) {
    m_warning = 0;
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return FALSE;
    CStream* reference = nullptr;
    const LONG tracks = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < tracks && !reference; ++i) {
        CTrack* t = nullptr;
        if (FAILED(project->GetTrack(i, &t)) || !t) continue;
        for (LONG c = 0; c < t->GetClipCount() && !reference; ++c)
            if (selection->IsStreamSelected(t->GetClipAt(c))) reference = t->GetClipAt(c);
    }
    if (!reference) return FALSE;
    try {
        m_taps.clear();
        m_taps.reserve(static_cast<size_t>(reference->GetEventCount()));
        for (LONG j = 0; j < reference->GetEventCount(); ++j) {
            LONGLONG at = 0;
            if (reference->GetEventAt(j, &at)) m_taps.push_back(WholeTicks(at));
        }
    } catch (const std::bad_alloc&) {
        m_warning = kWarnOutOfMemory;
        return FALSE;
    }
    // One interval needs two taps; OnStream also relies on this when it reads the second tap.
    if (m_taps.size() < 2) return FALSE;
    // Every other MIDI clip follows the new map; audio clips keep their place.
    CTrkEvtSelection others(project, selection->GetHistory(), selection->GetDocument());
    for (LONG i = 0; i < tracks; ++i) {
        CTrack* t = nullptr;
        if (FAILED(project->GetTrack(i, &t)) || !t) continue;
        for (LONG c = 0; c < t->GetClipCount(); ++c) {
            CStream* s = t->GetClipAt(c);
            if (s == reference || !IsMidiClip(s) || s->GetEventCount() == 0) continue;
            if (!others.SelectStream(s)) {
                m_warning = kWarnOutOfMemory;
                return FALSE;
            }
        }
    }
    return CFenwCommand::Do(&others);
}

BOOL CCmdFitImprovisation::Prepare(CTrkEvtSelection*, CDuperSwapper* record) { return record->AddTempoMeterMaps(); }

BOOL CCmdFitImprovisation::Execute(CTrkEvtSelection* work) {
    CSeq* scratch = work ? work->GetProject() : nullptr;
    CTempoMap* map = scratch ? scratch->GetTempoMap() : nullptr;
    CMeterMap* meters = scratch ? scratch->GetMeterMap() : nullptr;
    if (!map || !meters || m_taps.size() < 2) return FALSE;
    const MeterEntry* meter = meters->GetEntry(0);
    // The first meter's beat unit is a power of two: 2 gives 3840 >> 2 = 960 ticks, 3 gives 480.
    // It holds for the whole project, even if the meter changes later.
    m_beat = meter && meter->beatUnit >= 0 && meter->beatUnit <= 11 ? 3840 >> meter->beatUnit : 960;
    if (m_beat < 1) m_beat = 1;
    // The map is the undo record's copy: a refusal leaves the project's own untouched.
    const LONG t0 = map->GetEntry(0).tempo;
    TempoEntry first;
    MakeTempoEntry(&first, 0, t0);
    if (!map->ResetToEntry(scratch, first)) {
        m_warning = kWarnOutOfMemory;
        return FALSE;
    }
    LONG last = -1, beat = 0, previous = m_taps[0];
    for (size_t k = 1; k < m_taps.size(); ++k) {
        const LONG d = m_taps[k] - previous;
        // Two reference events on the same tick, such as a chord, end the command here without a
        // warning. OnStream divides by these same intervals.
        if (d <= 0) return FALSE;
        // A wider gap gives a slower tempo: 12000 with a 960 tick beat and taps 1200 apart gives
        // 9600.
        const LONGLONG tempo = MulDiv(t0, m_beat, d);
        if (tempo < kMinTempo || tempo > kMaxTempo) {
            m_warning = kWarnTempoOutOfRange;
            return FALSE;
        }
        // Equal neighbouring tempos share one entry; the start value of -1 makes the first
        // interval write its own.
        if (tempo != last) {
            last = static_cast<LONG>(tempo);
            TempoEntry entry;
            MakeTempoEntry(&entry, beat, last);
            if (!map->SetTempoEntry(scratch, entry, nullptr)) {
                m_warning = kWarnOutOfMemory;
                return FALSE;
            }
        }
        previous = m_taps[k];
        beat += m_beat;
    }
    map->Recompute(scratch, 0);
    return work->ForEachStream(this, FALSE, kStreamsAll);
}

int CCmdFitImprovisation::OnStream(CTrkEvtSelection*, CStream* stream) {
    if (!IsMidiClip(stream)) return kWalkContinue;
    const LONG n = stream->GetEventCount();
    const size_t last = m_taps.size() - 1;
    size_t k = 1;
    LONG previous = m_taps[0], base = 0;
    // Each event is re-timed inside its interval of the reference; the order is repaired after.
    for (LONG j = 0; j < n && k <= last;) {
        CEvent ev;
        if (!stream->GetAbsoluteEvent(&ev, j)) return kWalkAbort;
        const LONG t = WholeTicks(ev.GetFixedTicks());
        // Events before the first tap keep their time.
        if (t < previous) {
            ++j;
            continue;
        }
        // The last interval also takes everything after the final tap, at its own ratio, so k
        // never passes the last tap.
        if (t < m_taps[k] || k == last) {
            const LONG d = m_taps[k] - previous;
            // With taps 0, 1000, 2200 and a 960 tick beat, an event at 1600 lands on 960 + 600 *
            // 960 / 1200 = 1440. A note's length scales by the interval it starts in.
            ev.SetTicks(base + MulDivTrunc(t - previous, m_beat, d));
            if (ev.GetKind() == EventKind::NOTE)
                ev.SetDuration(static_cast<DWORD>(MulDivTrunc(static_cast<LONG>(ev.GetDurationTicks()), m_beat, d)));
            if (!stream->ReplaceEventAt(j, &ev)) return kWalkAbort;
            ++j;
            continue;
        }
        // The event index stays put, so the same event is tried against the next interval.
        previous = m_taps[k];
        base += m_beat;
        ++k;
    }
    stream->CommitEdit();
    return kWalkContinue;
}
