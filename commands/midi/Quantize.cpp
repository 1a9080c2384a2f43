/*
 * Pulls event start times, and durations if asked, toward a swung grid laid out from the start of
 * each measure. QuantizeTicks does the arithmetic for one time; OnEvent calls it for an event's
 * start and again for its end, using the meter map Execute fetched. Streams are committed only
 * after the event walk has succeeded. The resolution list also serves the nudge command.
 */
#include <algorithm>

#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/Seq.h"

namespace {

LONG ClampToLong(LONGLONG v) { return static_cast<LONG>(std::clamp<LONGLONG>(v, 0, 2147483647)); }

LONG MeasureStart(LONG d, const CMeterMap* meters) {
    if (d >= 0) {
        if (!meters) return (d / 3840) * 3840;
        LONG base = 0;
        meters->MbtToTicks(&base, meters->TicksToMeasure(d), 1, 0);
        return base;
    }
    // Before zero the first measure's length is repeated backward. With 3840 ticks, d = -100 gives
    // -3840 and d = -3840 gives -7680: both at or before d, so QuantizeTicks divides a number that
    // is not negative.
    LONG u = 3840;
    if (meters) meters->MbtToTicks(&u, 2, 1, 0);
    return u == 0 ? 0 : (d / u - 1) * u;
}

}  // namespace

// Gives the parts of a whole note of 3840 ticks: index 3 gives 4, hence 960 ticks. An index
// outside the list gives 0, so a caller that divides must keep its index in range.
LONG GetResolutionDivisor(int index) {
    static const LONG divisors[kResolutionChoiceCount] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48};
    return index >= 0 && index < kResolutionChoiceCount ? divisors[index] : 0;
}

UINT GetResolutionTextId(int index) {
    static const UINT texts[kResolutionChoiceCount] = {16521, 16522, 16530, 16523, 16531, 16524,
                                                       16525, 16526, 16527, 16528, 16529};
    return index >= 0 && index < kResolutionChoiceCount ? texts[index] : 0;
}

QuantizeOptions& GetQuantizeOptions() {
    static QuantizeOptions options;
    return options;
}

// Moves *t toward the nearer of the two grid points around it, the later one on a tie. With
// resolution 480, swing 50, offset 0 and strength 100, a time of 500 lies between 480 and 960,
// goes to 480 and sets next to 960.
BOOL QuantizeTicks(LONG* t, LONG resolution, LONG strength, LONG swing, LONG window, LONG offset, LONG* next,
                   const CMeterMap* meters) {
    if (!t || resolution < 1) return FALSE;
    const LONG d = *t - offset;
    const LONG pair = 2 * resolution;
    const LONG base = MeasureStart(d, meters);
    const LONG g0 = ((d - base) / pair) * pair + base + offset;
    // Swing places the middle point as a percentage of the pair: at resolution 480, 50 gives 480
    // (straight) and 66 gives 633.
    const LONG g1 = g0 + (pair * swing) / 100;
    const LONG g2 = g0 + pair, g3 = g1 + pair;
    const bool early = g1 >= *t;
    const LONG left = early ? g0 : g1, right = early ? g1 : g2, after = early ? g2 : g3;
    const LONG dl = *t - left, dr = right - *t;
    LONG move = 0, distance = 0;
    if (dl < dr) {
        move = -dl;
        distance = dl;
        if (next) *next = right;
    } else {
        move = dr;
        distance = dr;
        if (next) *next = after;
    }
    // next is already set here, so OnEvent can use it for the end even when the start is refused
    // and stays put.
    if (distance > MulDivTrunc(right - left, window, 100)) return FALSE;
    LONGLONG moved = *t;
    if (strength == 100)
        moved += move;
    else if (strength != 0)
        moved += MulDivTrunc(move, strength, 100);
    *t = ClampToLong(moved);
    return TRUE;
}

BOOL CCmdQuantize::Execute(CTrkEvtSelection* work) {
    if (!work || m_options.resolution < 1) return FALSE;
    m_meters = work->GetProject() ? work->GetProject()->GetMeterMap() : nullptr;
    return work->ForEachEvent(this, FALSE, FALSE, kStreamsAll) && work->ForEachStream(this, FALSE, kStreamsAll);
}

int CCmdQuantize::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    // Audio clips keep their place: they have no events of their own to move here.
    if (stream->GetStreamKind() == 1) return kWalkContinue;
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    const BYTE kind = ev.GetKind();
    if (m_options.notesOnly && kind != EventKind::NOTE && kind != 2 && kind != EventKind::WAVE) return kWalkContinue;
    const LONG start = static_cast<LONG>(ev.GetFixedTicks() >> 16);
    LONG t = start, next = 0;
    const BOOL moved = QuantizeTicks(&t, m_options.resolution, m_options.strength, m_options.swing, m_options.window,
                                     m_options.offset, &next, m_meters);
    const LONG newStart = m_options.startTimes && moved ? t : start;
    if (m_options.startTimes && moved) ev.SetTicks(newStart);
    const BOOL hasDuration = kind == EventKind::NOTE || kind == 6;
    const LONG d = hasDuration ? static_cast<LONG>(ev.GetDurationTicks()) : 0;
    if (m_options.durations && d > 0) {
        LONG end = start + d;
        if (QuantizeTicks(&end, m_options.resolution, m_options.strength, m_options.swing, m_options.window,
                          m_options.offset, nullptr, m_meters)) {
            // Keeps a short note from shrinking to nothing. At resolution 480, swing 50 and full
            // strength, a note at 500 lasting 100 starts at 480; its end would land there too, but
            // next makes it 960 and the length 480.
            const LONG newEnd = std::max(end, ClampToLong(next));
            const LONG l = newEnd - newStart;
            LONGLONG dur = m_options.strength == 0     ? d
                           : m_options.strength == 100 ? l
                                                       : d + MulDivTrunc(l - d, m_options.strength, 100);
            ev.SetDuration(static_cast<DWORD>(ClampToLong(dur)));
        }
    }
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}

int CCmdQuantize::OnStream(CTrkEvtSelection*, CStream* stream) {
    if (stream->GetStreamKind() != 1) stream->CommitEdit();
    return kWalkContinue;
}
