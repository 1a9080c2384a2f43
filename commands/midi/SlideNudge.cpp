/*
 * Works out a signed distance in 16.16 fixed-point ticks and moves the selected events, clips and
 * markers by it. ComputeSlideTime measures a slide from the selection's start, and
 * CCmdNudge::GetAmount takes a nudge from one of three shared settings. The command stores the
 * distance before the moving walks, so what moves keeps its spacing, while an item that would land
 * before zero stays put. Event walks rewrite events, and the stream walks after them commit the
 * edits or move clips. Nudging up or down changes keys instead.
 */
#include "commands/midi/SlideNudge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/DuperSwapper.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "foundation/RegKeyBase.h"
#include "model/Event.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/win/MulDiv.h"
#include "platform/win/Text.h"

namespace {

LONGLONG Whole(LONG ticks) { return static_cast<LONGLONG>(ticks) << 16; }

// The fixed-point ticks that lie seconds away from start (seconds may be negative); -1 when the
// result would be before zero.
LONGLONG SecondsAway(CSeq* project, LONGLONG start, double seconds) {
    // Going through seconds and back follows the tempo, so the same number of seconds can give
    // different distances from different starts.
    ITimeConvert* conv = project->GetTimeServer();
    const double at = CXTime(conv, start).GetSeconds() + seconds;
    if (at < 0) return -1;
    CXTime t;
    t.InitSeconds(conv, at);
    return t.GetFixedTicks() - start;
}

double FramesToSeconds(CSeq* project, LONG frames) {
    const CTempoMap* tempos = project->GetTempoMap();
    if (!tempos) return frames / 30.0;
    // The map gets a positive count and the sign is put back afterward. Reference time is divided
    // by 1e7, as units of 100 ns are.
    const LONGLONG ref = tempos->FramesToRefTime(std::llabs(frames));
    return (frames < 0 ? -1.0 : 1.0) * static_cast<double>(ref) / 1e7;
}

// start moved by delta measures, its beat and tick kept; measures below 1 stop at 1.
LONGLONG MeasuresAway(CSeq* project, LONGLONG start, LONG delta) {
    const CMeterMap* meters = project->GetMeterMap();
    const LONG ticks = static_cast<LONG>(start >> 16);
    if (!meters) return Whole(delta) * 3840;
    LONG m = 1, beat = 1, tick = 0, target = 0;
    meters->TicksToMbt(ticks, &m, &beat, &tick);
    const LONGLONG moved = static_cast<LONGLONG>(m) + delta;
    // Held at measure 1 at the earliest. In 4/4, from measure 3 beat 2 (tick 8640), a delta of -5
    // goes to measure 1 beat 2 (tick 960), a distance of -7680 ticks.
    meters->MbtToTicks(&target, static_cast<LONG>(std::clamp<LONGLONG>(moved, 1, 2147483647)), beat, tick);
    return Whole(target) - Whole(ticks);
}

// A nudge that would take the start before zero is no nudge at all.
LONGLONG StopAtZero(LONGLONG start, LONGLONG delta) { return start + delta < 0 ? 0 : delta; }

// The whole clip moved by delta; a move that would take it before zero is not made.
BOOL MoveClip(CStream* stream, LONGLONG delta) {
    CXTime start(stream->GetAbsStart());
    const LONGLONG moved = start.GetFixedTicks() + delta;
    // TRUE here means no failure: the clip stays and the walk goes on to the others.
    if (moved < 0) return TRUE;
    return SUCCEEDED(stream->MoveAbsStartTo(start.SetFixedTicks(moved))) ? TRUE : FALSE;
}

LONG ClampLong(LONG v, LONG lo, LONG hi) { return std::clamp(v, lo, hi); }

NudgeProps g_nudge[3];
// This variable exists for its initializer, which fills in the table: setting 1 becomes 10
// milliseconds, setting 2 one frame and setting 3 two frames.
BOOL g_nudgeDefaults = [] {
    g_nudge[0].milliseconds = 10;
    g_nudge[1].absoluteUnit = 2;
    g_nudge[2].absoluteUnit = 2;
    g_nudge[2].frames = 2;
    return TRUE;
}();

CString ValueName(const char16_t* name, int n) {
    CString s;
    s.Format(u"%s%d", name, n);
    return s;
}

}  // namespace

LONGLONG ComputeSlideTime(CSeq* project, LONGLONG start, LONG amount, LONG units) {
    if (!project) return 0;
    LONGLONG slide = 0;
    switch (units) {
    case 0:
        slide = MeasuresAway(project, start, amount);
        break;
    case 1: {
        // Project ticks are scaled to 960 a quarter: at a timebase of 480, an amount of 240
        // becomes 480.
        const int t = MulDiv(amount, 960, project->GetTimebase() > 0 ? project->GetTimebase() : 960);
        slide = Whole(t);
        break;
    }
    case 2:
    case 3: {
        const double seconds = units == 2 ? amount : FramesToSeconds(project, amount);
        slide = SecondsAway(project, start, seconds);
        // -1 means the time would fall before zero, so the slide goes exactly back to zero;
        // GetAmount gives no nudge in the same case.
        if (slide == -1) return -start;
        break;
    }
    default:
        return 0;
    }
    // A slide past zero takes the start to zero.
    return std::max(slide, -start);
}

SlideOptions& GetSlideOptions() {
    static SlideOptions options;
    return options;
}

BOOL CCmdSlide::Prepare(CTrkEvtSelection*, CDuperSwapper* record) {
    return m_options.markers ? record->AddMarkers() : TRUE;
}

BOOL CCmdSlide::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    if (!m_options.events && !m_options.markers) return TRUE;
    m_slide = ComputeSlideTime(work->GetProject(), work->GetFrom(), m_options.amount, m_options.units);
    if (m_slide == 0) return TRUE;
    // Events go before streams: OnStream commits what OnEvent replaced, and a clip moved first
    // could leave the range, so that OnEvent would no longer see it as whole and would move its
    // events too.
    if (m_options.events &&
        (!work->ForEachEvent(this, FALSE, FALSE, kStreamsAll) || !work->ForEachStream(this, TRUE, kStreamsAll)))
        return FALSE;
    if (m_options.markers) {
        if (!work->ForEachMarker(this)) return FALSE;
        // Sorting waits for the end of the walk, because OnMarker works by index and a sort in
        // between would change which marker an index names.
        if (CMarkerMap* markers = work->GetProject()->GetMarkerMap()) markers->Sort();
    }
    return TRUE;
}

// Clips selected whole and clips with audio are left to OnStream, which moves the clip itself;
// moving their events here as well would shift them twice.
int CCmdSlide::OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) {
    if (IsWholeClipInRange(selection, stream) || stream->GetAudioEventCount() > 0) return kWalkNextStream;
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    const LONGLONG t = ev.GetFixedTicks() + m_slide;
    if (t < 0) return kWalkContinue;
    ev.SetFixedTicks(t);
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}

int CCmdSlide::OnStream(CTrkEvtSelection* selection, CStream* stream) {
    if (IsWholeClipInRange(selection, stream) || stream->GetAudioEventCount() > 0) {
        CClip* region = TonfixRegionOf(stream);
        // Taken before the move, as the action below needs both the old and the new content start.
        // When MoveClip leaves the clip in place the two are equal and no action is added.
        const LONGLONG was = region ? ContentStartSamples(stream) : 0;
        if (!MoveClip(stream, m_slide)) return kWalkAbort;
        // The region's plug-in follows once the move is in place.
        const LONGLONG now = region ? ContentStartSamples(stream) : 0;
        if (HoldsTonfixPlugIn(region) && now != was &&
            !AddOwnedAction(CCmdSetTonfixRegion::Prepare(region, now, -1, was, -1, 0)))
            return kWalkAbort;
    }
    stream->CommitEdit();
    return kWalkContinue;
}

int CCmdSlide::OnMarker(CTrkEvtSelection* selection, LONG index) {
    CMarkerMap* markers = selection->GetProject()->GetMarkerMap();
    if (!markers || index < 0 || index >= markers->GetCount()) return kWalkContinue;
    MarkerEntry entry = markers->GetMarker(index);
    if (entry.timeKind != MARKER_MUSICAL && !m_options.moveLockedMarkers) return kWalkContinue;
    const LONGLONG t = markers->GetMarkerTicks(entry) + m_slide;
    if (t < 0) return kWalkContinue;
    markers->SetMarkerTime(&entry, t);
    return markers->SetAt(index, entry, FALSE) ? kWalkContinue : kWalkAbort;
}

NudgeProps* GetNudgeSettings() { return g_nudge; }

void LoadNudgeSettings(CRegKeyBase& key) {
    for (int n = 1; n <= 3; ++n) {
        NudgeProps& p = g_nudge[n - 1];
        auto read = [&key, n](const char16_t* name, LONG value, LONG lo, LONG hi) {
            // The current value is the default. A large DWORD is capped before the cast so it
            // cannot turn negative: 0xFFFFFFFF becomes 2147483647, which TimeType then holds at 2.
            const DWORD v = key.ReadDWord(ValueName(name, n), static_cast<DWORD>(value));
            return ClampLong(static_cast<LONG>(std::min<DWORD>(v, 2147483647)), lo, hi);
        };
        p.timeType = read(u"TimeType", p.timeType, 0, 2);
        p.absoluteUnit = read(u"AbsUnit", p.absoluteUnit, 0, 4);
        p.musicalUnit = read(u"MusicalRes", p.musicalUnit, 0, 11);
        p.samples = read(u"Samples", p.samples, 0, 2147483647);
        p.frames = read(u"Frames", p.frames, 0, 2592000);
        p.ticks = read(u"Ticks", p.ticks, 0, 2147483647);
        p.milliseconds = read(u"Milliseconds", p.milliseconds, 0, 86400000);
        CString text;
        key.ReadString(ValueName(u"Seconds", n), u"", &text);
        const std::string narrow = Utf16ToUtf8(std::u16string_view(text.GetString(), text.GetLength()));
        char* end = nullptr;
        const double v = narrow.empty() ? 0.0 : std::strtod(narrow.c_str(), &end);
        // The whole text must be a finite number: "1.5" is taken, while "1.5x", "inf" or an empty
        // text leaves p.seconds as it was.
        if (!narrow.empty() && end && *end == 0 && std::isfinite(v)) p.seconds = std::clamp(v, 0.0, 86400.0);
    }
}

// The names must match those LoadNudgeSettings reads. Seconds can be fractional, so it is stored
// as text with up to ten significant digits.
void SaveNudgeSettings(CRegKeyBase& key) {
    for (int n = 1; n <= 3; ++n) {
        const NudgeProps& p = g_nudge[n - 1];
        key.WriteDWord(ValueName(u"TimeType", n), static_cast<DWORD>(p.timeType));
        key.WriteDWord(ValueName(u"AbsUnit", n), static_cast<DWORD>(p.absoluteUnit));
        key.WriteDWord(ValueName(u"MusicalRes", n), static_cast<DWORD>(p.musicalUnit));
        key.WriteDWord(ValueName(u"Samples", n), static_cast<DWORD>(p.samples));
        key.WriteDWord(ValueName(u"Frames", n), static_cast<DWORD>(p.frames));
        key.WriteDWord(ValueName(u"Ticks", n), static_cast<DWORD>(p.ticks));
        key.WriteDWord(ValueName(u"Milliseconds", n), static_cast<DWORD>(p.milliseconds));
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", p.seconds);
        key.WriteString(ValueName(u"Seconds", n), Utf8ToUtf16(text).c_str());
    }
}

// The members start out as earlier by setting 1, so each case sets only what differs.
// kCmdNudgeEarlier1 has no case and takes the default, which gives it the same id again.
CCmdNudge::CCmdNudge(UINT commandId, BOOL eventsMode) : m_commandId(commandId), m_eventsMode(eventsMode) {
    switch (commandId) {
    case kCmdNudgeLater1: m_direction = 1; break;
    case kCmdNudgeEarlier2: m_setting = 1; break;
    case kCmdNudgeLater2: m_setting = 1, m_direction = 1; break;
    case kCmdNudgeEarlier3: m_setting = 2; break;
    case kCmdNudgeLater3: m_setting = 2, m_direction = 1; break;
    case kCmdNudgeUp: m_direction = 2; break;
    case kCmdNudgeDown: m_direction = 3; break;
    default: m_commandId = kCmdNudgeEarlier1; break;
    }
}

LONGLONG CCmdNudge::GetAmount(CSeq* project, LONGLONG reference) const {
    if (!project) return 0;
    const NudgeProps& p = g_nudge[m_setting];
    const LONG sign = m_direction == 0 ? -1 : 1;
    LONGLONG amount = 0;
    if (p.timeType == 0) {
        if (p.musicalUnit == 0) return StopAtZero(reference, MeasuresAway(project, reference, sign));
        // Unit 1 is the list's first entry, hence the minus one: unit 4 gives divisor 4 and 960
        // ticks. The clamp keeps the index within the list, since a divisor of 0 would crash.
        amount = Whole(3840 / GetResolutionDivisor(std::clamp<LONG>(p.musicalUnit, 1, 11) - 1));
    } else if (p.timeType == 1) {
        if (p.absoluteUnit == 4) {
            amount = Whole(MulDiv(p.ticks, 960, project->GetTimebase() > 0 ? project->GetTimebase() : 960));
        } else {
            double seconds = p.seconds;
            if (p.absoluteUnit == 1) seconds = p.milliseconds * 0.001;
            else if (p.absoluteUnit == 2) seconds = FramesToSeconds(project, p.frames);
            else if (p.absoluteUnit == 3) {
                CXTime length;
                length.SetConverter(project->GetTimeServer());
                length.SetSeconds(0.0);
                seconds = length.SetSamples(p.samples).GetSeconds();
            }
            // The sign goes in before the conversion, so an earlier nudge is measured over the
            // tempo before the reference, not after it.
            const LONGLONG d = SecondsAway(project, reference, sign * seconds);
            return d == -1 ? 0 : d;
        }
    } else {
        // The grid belongs to a view: without its step there is nothing to nudge by.
        amount = m_snapStep ? m_snapStep(reference) : 0;
        if (amount <= 0) return 0;
    }
    return StopAtZero(reference, sign * amount);
}

BOOL CCmdNudge::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    if (work->IsEmpty()) return TRUE;
    if (m_direction >= 2) {
        if (!m_eventsMode) return TRUE;
        m_pass = 2;
        // Clips on one store (linked) have each of its events moved once.
        return work->ForEachEvent(this, FALSE, FALSE, kStreamsMidi) && work->ForEachStream(this, TRUE, kStreamsMidi);
    }
    LONGLONG reference = work->GetFrom();
    if (m_eventsMode) {
        m_pass = 1;
        // The largest LONGLONG stands for no event found, in which case the reference stays the
        // selection's start.
        m_earliest = 0x7FFFFFFFFFFFFFFFLL;
        if (!work->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll)) return FALSE;
        if (m_earliest != 0x7FFFFFFFFFFFFFFFLL) reference = m_earliest;
    }
    m_amount = GetAmount(work->GetProject(), reference);
    if (m_amount == 0) return TRUE;
    m_pass = 2;
    if (m_eventsMode && !work->ForEachEvent(this, FALSE, FALSE, kStreamsAll)) return FALSE;
    return work->ForEachStream(this, TRUE, kStreamsAll);
}

BOOL CCmdNudge::Included(CStream* stream) const {
    if (!m_limited) return TRUE;
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    return track && m_tracks.count(track->GetId()) != 0;
}

// Serves both walks: pass 1 only looks for the earliest time, pass 2 changes the event. The same
// streams are skipped in both, so events that will not move, such as those outside the track
// limit, have no say in the amount.
int CCmdNudge::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    if (!m_eventsMode || stream->GetAudioEventCount() > 0 || stream->GetStreamKind() != 0 || !Included(stream))
        return kWalkNextStream;
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    if (m_pass == 1) {
        m_earliest = std::min(m_earliest, ev.GetFixedTicks());
        return kWalkContinue;
    }
    if (m_direction >= 2) {
        if (ev.GetKind() != EventKind::NOTE) return kWalkContinue;
        // Keys stop at the ends of the range, so notes can merge there: 126 and 127 nudged up both
        // end at 127.
        ev.SetData1ClearFlag(std::clamp(ev.GetKey() + (m_direction == 2 ? 1 : -1), 0, 127));
    } else {
        const LONGLONG t = ev.GetFixedTicks() + m_amount;
        if (t < 0) return kWalkContinue;
        ev.SetFixedTicks(t);
    }
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}

// In events mode the events have already moved and only need committing. Otherwise a clip moves if
// it is selected whole or holds audio; a partly selected clip without audio stays.
int CCmdNudge::OnStream(CTrkEvtSelection* selection, CStream* stream) {
    if (m_eventsMode) {
        stream->CommitEdit();
        return kWalkContinue;
    }
    if (!Included(stream) || (!IsWholeClipInRange(selection, stream) && stream->GetAudioEventCount() == 0))
        return kWalkContinue;
    return MoveClip(stream, m_amount) ? kWalkContinue : kWalkAbort;
}
