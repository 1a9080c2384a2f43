/*
 * Snaps selected events to a repeating groove, and builds such grooves from the events of a
 * stream. Execute checks the groove, turns the window into ticks and walks the streams; OnStream
 * maps an event through MapToGroove, holds the move against the window and blends the result in by
 * strength. One anchor, set by the first event mapped, serves the whole walk. Both directions rely
 * on the same layout: the last step closes the cycle, and a step holds the velocity of the point
 * before it.
 */
#include "commands/groove/GrooveQuantize.h"

#include <algorithm>
#include <new>

#include "commands/edit/ClipboardHolder.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

// Bounding in 64 bits before narrowing keeps tick sums from wrapping; the default range suits
// times and durations, which may not fall below 0.
LONG Clamp(LONGLONG v, LONGLONG lo = 0, LONGLONG hi = 2147483647) { return static_cast<LONG>(std::clamp(v, lo, hi)); }

// Moves old toward target by strength percent: old 700, target 480 and strength 50 give 700 - 110
// = 590. The result may be negative, so callers narrow it to the range of their value.
LONG Mix(LONG target, LONG old, LONG strength) {
    if (strength == 0) return old;
    if (strength == 100) return target;
    return Clamp(static_cast<LONGLONG>(old) + MulDivTrunc(target - old, strength, 100), -2147483647 - 1);
}

// Two steps are the least that give a target and a closing step. One nonzero length is what lets
// the search loop in MapToGroove end, since each cycle then moves it forward.
BOOL Usable(const GROOVE_PATTERN& g) {
    if (g.steps.size() < 2) return FALSE;
    for (const GROOVE_STEP& s : g.steps)
        if (s.length) return TRUE;
    return FALSE;
}

}  // namespace

GrooveQuantizeOptions& GetGrooveQuantizeOptions() {
    static GrooveQuantizeOptions options;
    return options;
}

BOOL MapToGroove(LONG* anchor, const CMeterMap* meters, const GROOVE_PATTERN& g, LONG* time, LONG* duration,
                 LONG* velocity) {
    if (!anchor || !time || !Usable(g)) return FALSE;
    // The cycle counts in whole measures: 8/4 gives 2, while 3/4 divides to 0 and is raised to 1.
    // A denominator of 0 is read as 4.
    const DWORD denominator = g.denominator ? g.denominator : 4;
    const DWORD cycle = std::max<DWORD>(1, g.numerator / denominator);
    if (*anchor == -1) {
        LONG m = 1, beat = 1, tick = 0, start = 0;
        if (meters) {
            meters->TicksToMbt(*time, &m, &beat, &tick);
            // Measures count from 1, so with a cycle of 2 a time in measure 4 anchors at ((4 - 1)
            // / 2) * 2 + 1 = 3.
            meters->MbtToTicks(&start, static_cast<LONG>(((m - 1) / static_cast<LONG>(cycle)) * cycle + 1), 1, 0);
        } else {
            // Without a meter map a measure is 3840 ticks: time 9000 with a cycle of 2 anchors at
            // 7680.
            start = (*time / (3840 * static_cast<LONG>(cycle))) * 3840 * static_cast<LONG>(cycle);
        }
        *anchor = start;
    }
    const size_t n = g.steps.size();
    auto length = [&g](size_t i) { return static_cast<LONGLONG>(g.steps[i].length); };
    // Candidate points in pairs: the point of step n-2 of the cycle before, then step 0's.
    LONGLONG previous = *anchor - length(n - 1), current = *anchor + length(0);
    size_t previousStep = n - 2, currentStep = 0;
    // With lengths 0, 480, 480 and anchor 0 the targets are 0 and 480, then 960 as the next
    // cycle's first. Time 700 stops between previous 480 and current 960.
    while (*time > current) {
        previous = current;
        previousStep = currentStep;
        if (++currentStep == n - 1) {
            // The point that closes a cycle is the next one's start, never a target.
            current += length(n - 1) + length(0);
            currentStep = 0;
        } else {
            current += length(currentStep);
        }
    }
    // Time 700 is 220 from 480 and 260 from 960, so it goes back; a tie, such as 720, goes to the
    // later point.
    const bool early = std::llabs(*time - previous) < std::llabs(*time - current);
    const size_t step = early ? previousStep : currentStep;
    *time = Clamp(early ? previous : current);
    if (duration) {
        LONGLONG d = g.steps[step].duration;
        // A point without a duration gets one from the spacing. currentStep is at most n - 2 here,
        // so the step after it exists.
        if (d == 0) d = early ? current - previous : length(currentStep + 1) - 1;
        *duration = Clamp(d);
    }
    if (velocity) {
        LONG v = g.steps[step + 1].velocity;
        // Relative velocities add to the note's own in full, clamped later.
        if (g.flags & kGrooveRelativeVelocity) v += *velocity;
        *velocity = v;
    }
    return TRUE;
}

CStream* FindNoteStream(CSeq* project, LONG* length) {
    if (!project) return nullptr;
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (FAILED(project->GetTrack(i, &t)) || !t) continue;
        for (LONG c = 0; c < t->GetClipCount(); ++c) {
            CStream* s = t->GetClipAt(c);
            if (!s || s->GetStreamKind() != 0) continue;
            bool note = false;
            LONGLONG end = 0;
            for (LONG j = 0; j < s->GetEventCount(); ++j) {
                LONGLONG at = 0;
                const CEvent* ev = s->GetEventAt(j, &at);
                if (!ev) continue;
                if (ev->GetKind() == EventKind::NOTE && ev->GetDurationTicks() >= 1) note = true;
                // Events of every kind extend the end, although only a note qualifies the stream.
                end = std::max<LONGLONG>(end, WholeTicks(at) + static_cast<LONGLONG>(ev->GetDurationTicks()));
            }
            if (!note) continue;
            const LONGLONG start = WholeTicks(s->GetStart().GetFixedTicks());
            // The end tick is counted in: an event ending 1919 ticks after the start gives a
            // length of 1920.
            if (length) *length = Clamp(end - start + 1, 1);
            return s;
        }
    }
    return nullptr;
}

GroovePtr BuildGrooveFromStream(CStream* stream, LONG length, LONG r, LPCWSTR name) {
    if (!stream) return nullptr;
    if (r < 1) r = 1;
    const LONG start = WholeTicks(stream->GetStart().GetFixedTicks());
    // Length 1900 with r 240 rounds up to 1920, which is stored as 8 over 3840 / 240 = 16.
    const LONGLONG whole = ((static_cast<LONGLONG>(length) + r - 1) / r) * r;
    const LONG numerator = Clamp(whole / r);
    std::vector<LONG> times;
    LONG count = 0;
    for (LONG j = 0; j < stream->GetEventCount(); ++j) {
        LONGLONG at = 0;
        if (!stream->GetEventAt(j, &at)) continue;
        const LONG t = WholeTicks(at) - start;
        // Only the last entry is compared, so equal times must stand next to each other: the
        // events have to come in time order.
        if (times.empty() || t != times.back()) times.push_back(t);
    }
    count = static_cast<LONG>(times.size());
    // One more step is needed to fill the cycle when the last point lies before its end.
    if (times.empty() || times.back() < whole) ++count;
    GroovePtr g = CreateGroovePattern(960, static_cast<DWORD>(numerator), static_cast<DWORD>(3840 / r),
                                      static_cast<DWORD>(count), name, nullptr);
    if (!g) return nullptr;
    LONG i = 0, p = 0, v = 0;
    bool first = true;
    for (LONG j = 0; j < stream->GetEventCount(); ++j) {
        LONGLONG at = 0;
        const CEvent* ev = stream->GetEventAt(j, &at);
        if (!ev) continue;
        const LONG t = WholeTicks(at) - start;
        const bool note = ev->GetKind() == EventKind::NOTE;
        // A new time opens a step. Notes at 0, 480 and 1440 with velocities 100, 80 and 90 give
        // lengths 0, 480, 960 and velocities 0, 100, 80; the closing step adds 480 and 90 for a
        // whole of 1920.
        if (first || t != p) {
            if (i < count) {
                g->steps[static_cast<size_t>(i)] = {static_cast<DWORD>(Clamp(t - p)),
                                                    note ? ev->GetDurationTicks() : 0, static_cast<BYTE>(v)};
                ++i;
            }
            v = note ? ev->GetVelocity() : 0;
            p = t;
            // Further notes at the same time only fill in a duration the point still lacks; the
            // velocity stays that of the first event there.
            first = false;
        } else if (note && i > 0 && g->steps[static_cast<size_t>(i - 1)].duration == 0) {
            g->steps[static_cast<size_t>(i - 1)].duration = ev->GetDurationTicks();
        }
    }
    if (p < whole && i < count) g->steps[static_cast<size_t>(i)] = {static_cast<DWORD>(whole - p), 0, static_cast<BYTE>(v)};
    return g;
}

GroovePtr BuildGrooveFromClipboard(LONG resolution, LPCWSTR name) {
    LONG length = 0;
    CStream* s = FindNoteStream(GetClipboardHolder().GetProject(), &length);
    return s ? BuildGrooveFromStream(s, length, resolution, name) : nullptr;
}

// Uses the same search as BuildGrooveFromClipboard, so both agree on whether there is a stream to
// build from.
BOOL ClipboardHasNoteStream() { return FindNoteStream(GetClipboardHolder().GetProject(), nullptr) ? TRUE : FALSE; }

CCmdGrooveQuantize::CCmdGrooveQuantize(const GrooveQuantizeOptions& options, const GROOVE_PATTERN& groove)
    : m_options(options), m_groove(groove) {}

BOOL CCmdGrooveQuantize::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    if (!Usable(m_groove)) {
        m_warning = GetGrooveErrorTextId(kGrooveBadRecord);
        return FALSE;
    }
    // This refers to the command's own copy, so the fallback to mode 0 does not reach the shared
    // options. Mode 1 needs a resolution because it falls back to a grid.
    LONG& mode = m_options.windowMode;
    if (mode != 0 && mode != 2 && mode != 3 && !(mode == 1 && m_options.resolution > 0)) mode = 0;
    if (m_options.timeStrength == 0 && m_options.durationStrength == 0 && m_options.velocityStrength == 0) return TRUE;
    m_meters = work->GetProject() ? work->GetProject()->GetMeterMap() : nullptr;
    // Resolution 240 gives a window of 120 ticks at 100 percent and 60 at 50. Resolution 0 leaves
    // only events already on a point inside.
    m_windowTicks = MulDivTrunc(m_options.resolution / 2, m_options.window, 100);
    m_from = WholeTicks(work->GetFrom());
    m_thru = WholeTicks(work->GetThru());
    m_anchor = -1;
    const BOOL result = work->ForEachStream(this, FALSE, kStreamsNoShapes);
    m_anchor = -1;
    return result;
}

int CCmdGrooveQuantize::OnStream(CTrkEvtSelection* selection, CStream* stream) {
    // Streams passed over here do not stop the walk; the next one still gets its turn.
    if (stream->GetPatternCount() != 0 || stream->GetStreamKind() == 1) return kWalkContinue;
    const GrooveQuantizeOptions& o = m_options;
    bool changed = false;
    for (LONG index = 0; index < stream->GetEventCount(); ++index) {
        CEvent ev;
        if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
        const LONG ticks = WholeTicks(ev.GetFixedTicks());
        if (ticks < m_from) continue;
        if (ticks > m_thru) break;
        const BYTE kind = ev.GetKind();
        if (!selection->IsEventInSelection(stream, index)) continue;
        if (!o.allKinds && kind != EventKind::NOTE && kind != 2 && kind != EventKind::WAVE) continue;
        const bool timed = kind == EventKind::NOTE || kind == EventKind::HAIRPIN;
        const LONG dur = static_cast<LONG>(ev.GetDurationTicks());
        // The note's own velocity goes in because a relative groove adds to it.
        LONG t = ticks, gdur = timed ? dur : 0, gvel = kind == EventKind::NOTE ? ev.GetVelocity() : 0;
        if (!MapToGroove(&m_anchor, m_meters, m_groove, &t, &gdur, &gvel)) return kWalkAbort;
        // Without a usable groove duration the note's end is snapped as well: a note at 700
        // lasting 300 moves to 480, its end at 1000 goes to 960, and the duration becomes 480.
        if (o.durationStrength && timed && dur > 0 && (!(m_groove.flags & kGrooveDurations) || gdur == 0)) {
            LONG end = Clamp(static_cast<LONGLONG>(ticks) + dur);
            MapToGroove(&m_anchor, m_meters, m_groove, &end, nullptr, nullptr);
            if (t < end) gdur = Clamp(static_cast<LONGLONG>(end) - t);
        }
        if (std::llabs(static_cast<LONGLONG>(t) - ticks) > m_windowTicks) {
            // Mode 0 leaves the whole event alone, duration and velocity included. Modes 2 and 3
            // match neither branch, so the groove's values apply at any distance.
            if (o.windowMode == 0) continue;
            if (o.windowMode == 1) {
                // The regular grid at full strength; the time strength below scales the move once.
                LONG next = 0;
                t = ticks;
                QuantizeTicks(&t, o.resolution, 100, 50, o.window, 0, &next, m_meters);
                gdur = Clamp(static_cast<LONGLONG>(next) - t);
                if (o.durationStrength && timed && dur > 0) {
                    LONG end = Clamp(static_cast<LONGLONG>(ticks) + dur);
                    // An end landing on the start would leave no length, so the distance to next
                    // is kept then.
                    if (QuantizeTicks(&end, o.resolution, 100, 50, o.window, 0, nullptr, m_meters) && end != t)
                        gdur = Clamp(static_cast<LONGLONG>(end) - t);
                }
                // Zero makes the velocity step below pass over the note.
                gvel = 0;
            }
        }
        if (o.timeStrength) ev.SetTicks(Clamp(Mix(t, ticks, o.timeStrength)));
        if (o.durationStrength && timed && dur > 0 && gdur != 0)
            ev.SetDuration(static_cast<DWORD>(Clamp(Mix(gdur, dur, o.durationStrength))));
        // A groove velocity of 0 means none, so the note keeps its own. The bound comes after
        // blending: 100 with a relative 40 aims at 140, giving 120 at strength 50 and 127 at 100.
        if (o.velocityStrength && kind == EventKind::NOTE && ev.GetVelocity() > 0 && gvel != 0)
            ev.SetData2(Clamp(Mix(gvel, ev.GetVelocity(), o.velocityStrength), 0, 127));
        // A failed write-back fails the run: the swap then leaves the project as it was.
        if (!stream->ReplaceEventAt(index, &ev)) return kWalkAbort;
        changed = true;
    }
    if (changed) stream->CommitEdit();
    return kWalkContinue;
}
