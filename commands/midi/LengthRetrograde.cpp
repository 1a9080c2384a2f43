/*
 * Rescales or mirrors events in time while keeping clip windows in step. Both edits walk the
 * working selection three times: a first stream pass notes window lengths, an event pass moves the
 * events, and a last stream pass sets the windows from the notes. The callbacks tell the passes
 * apart by m_firstPass and, for audio stretching, by m_audioRatio, so these must be set before
 * each walk. Derived commands supply the arithmetic through ScaleTime, ScaleDuration and
 * ScaleWindow.
 */
#include "commands/midi/LengthRetrograde.h"

#include <algorithm>

#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/engine/ClipAudioStretch.h"
#include "model/engine/ProjectServices.h"
#include "model/Stream.h"
#include "platform/win/MulDiv.h"

namespace {

constexpr LONGLONG kMaxFixed = 2147483647LL << 16;

LONGLONG ClampFixed(LONGLONG v) { return std::clamp<LONGLONG>(v, 0, kMaxFixed); }

BOOL IsMidiStream(CStream* s) { return s->GetStreamKind() == 0 ? TRUE : FALSE; }

void SetWindowLength(CStream* stream, LONGLONG fixed) {
    stream->SetLength(CXTime(stream->GetStart().PeekConverter(), std::max<LONGLONG>(0, fixed)), 0);
}

}  // namespace

// Also clears the warning of an earlier run, and has to be called before any edit so that a
// refusal leaves the project untouched.
BOOL CTimeScaleCommand::CheckAudioStretch(CTrkEvtSelection* work) {
    m_warning = 0;
    if (!m_stretchAudio) return TRUE;
    if (!work->HasSelectedAudioEvents()) return TRUE;
    // Without a stretch, audio asked to follow is refused, never left as it was and called done.
    CSeq* project = work->GetProject();
    if (project && ProjectServicesOf(project).clipStretch->CanStretchAudio()) return TRUE;
    m_warning = kWarnNoAudioStretch;
    return FALSE;
}

BOOL CTimeScaleCommand::StretchSelectedAudio(CTrkEvtSelection* work, double ratio) {
    if (!m_stretchAudio || !work->HasSelectedAudioEvents()) return TRUE;
    // A ratio above 0 switches OnEvent to stretching; it goes back to 0 afterwards, or the later
    // event pass would skip the MIDI clips.
    m_audioRatio = ratio;
    const BOOL ok = work->ForEachEvent(this, FALSE, FALSE, kStreamsAudio);
    m_audioRatio = 0;
    if (!ok && !m_warning) m_warning = kWarnNoAudioStretch;
    return ok;
}

// Window lengths are read before the events move, as moving them may alter a window. A failed pass
// stops the ones after it, and the caller gets FALSE.
BOOL CTimeScaleCommand::ScaleSelection(CTrkEvtSelection* work) {
    m_windows.clear();
    m_firstPass = TRUE;
    BOOL ok = work->ForEachStream(this, TRUE, kStreamsNoShapes);
    m_firstPass = FALSE;
    ok = ok && work->ForEachEvent(this, FALSE, FALSE, kStreamsNoShapes);
    ok = ok && work->ForEachStream(this, TRUE, kStreamsNoShapes);
    m_windows.clear();
    return ok;
}

int CTimeScaleCommand::OnStream(CTrkEvtSelection* selection, CStream* stream) {
    if (m_firstPass) {
        // Clips only partly in the range get no entry, so the last pass leaves their windows
        // alone. A stream met twice keeps its first measurement.
        if (!IsWholeClipInRange(selection, stream) || m_windows.count(stream)) return kWalkContinue;
        LONGLONG start = 0, end = 0;
        GetStreamWindow(stream, &start, &end);
        const LONGLONG covered = std::min(end, m_thru) - std::max(start, m_from);
        m_windows[stream] = {stream->GetLength().GetFixedTicks(), std::max<LONGLONG>(0, covered)};
        return kWalkContinue;
    }
    stream->CommitEdit();
    auto it = m_windows.find(stream);
    if (it == m_windows.end()) return kWalkContinue;
    const auto [length, covered] = it->second;
    m_windows.erase(it);
    // Audio windows follow only when their audio was stretched with them.
    const bool follows = (IsMidiStream(stream) || m_stretchAudio) && m_startTimes;
    // When start times stay put, the window is set back to its noted length.
    SetWindowLength(stream, follows ? ScaleWindow(length, covered) : length);
    return kWalkContinue;
}

int CTimeScaleCommand::OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) {
    if (m_audioRatio > 0) {
        if (IsMidiStream(stream)) return kWalkContinue;
        CSeq* project = selection->GetProject();
        return project && ProjectServicesOf(project).clipStretch->StretchAudioClip(stream, index, m_audioRatio, 0.0)
                   ? kWalkContinue
                   : kWalkAbort;
    }
    // Audio events keep their times; their audio, when asked, was stretched in a pass of its own.
    if (!IsMidiStream(stream)) return kWalkContinue;
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    const LONGLONG t = ScaleTime(ev.GetFixedTicks());
    if (m_startTimes) ev.SetFixedTicks(t);
    if (m_durations && ev.GetKind() == EventKind::NOTE) ev.SetDuration(ScaleDuration(ev.GetDurationTicks(), t));
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}

void CCmdLength::Set(LONG percent, BOOL startTimes, BOOL durations) {
    m_percent = std::clamp<LONG>(percent, kLengthMinPercent, kLengthMaxPercent);
    m_startTimes = startTimes ? TRUE : FALSE;
    m_durations = durations ? TRUE : FALSE;
}

// Times at 100 in a range starting at 0 become 50 at 50 percent. The product is formed before the
// division to keep precision; at the largest time and 5000 percent it still fits in 64 bits.
LONGLONG CCmdLength::ScaleTime(LONGLONG fixed) const {
    if (fixed <= m_from) return fixed;
    return ClampFixed(m_from + (fixed - m_from) * m_percent / 100);
}

// MulDiv rounds to nearest, so 5 ticks at 50 percent give 3. It returns -1 on overflow, which
// becomes the longest duration.
DWORD CCmdLength::ScaleDuration(DWORD ticks, LONGLONG) const {
    const int d = MulDiv(static_cast<int>(std::min<DWORD>(ticks, 2147483647)), m_percent, 100);
    return d < 0 ? 2147483647u : static_cast<DWORD>(d);
}

// Only the covered part changes: length 1000 with 400 covered at 50 percent gives 800.
LONGLONG CCmdLength::ScaleWindow(LONGLONG length, LONGLONG covered) const {
    return length + covered * (m_percent - 100) / 100;
}

BOOL CCmdLength::Execute(CTrkEvtSelection* work) {
    if (!work || !CheckAudioStretch(work)) return FALSE;
    m_from = work->GetFrom();
    m_thru = work->GetThru();
    // Audio goes first, so a failed stretch ends the command before any MIDI event is scaled.
    return StretchSelectedAudio(work, m_percent / 100.0) && ScaleSelection(work);
}

BOOL CCmdRetrograde::Execute(CTrkEvtSelection* work) {
    if (!work) return FALSE;
    m_from = work->GetFrom();
    m_thru = work->GetThru();
    m_lengths.clear();
    m_firstPass = TRUE;
    BOOL ok = work->ForEachStream(this, TRUE, kStreamsMidi);
    m_firstPass = FALSE;
    ok = ok && work->ForEachEventInRange(this, FALSE, FALSE, kStreamsMidi);
    ok = ok && work->ForEachStream(this, TRUE, kStreamsMidi);
    m_lengths.clear();
    return ok;
}

int CCmdRetrograde::OnStream(CTrkEvtSelection*, CStream* stream) {
    if (!IsMidiStream(stream)) return kWalkContinue;
    if (m_firstPass) {
        m_lengths.emplace(stream, stream->GetLength().GetFixedTicks());
        return kWalkContinue;
    }
    stream->CommitEdit();
    auto it = m_lengths.find(stream);
    if (it == m_lengths.end()) return kWalkContinue;
    // A window grown to hold a mirrored note keeps it: shrinking it back would hide the note.
    if (stream->GetLength().GetFixedTicks() < it->second) SetWindowLength(stream, it->second);
    m_lengths.erase(it);
    return kWalkContinue;
}

int CCmdRetrograde::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    if (!IsMidiStream(stream)) return kWalkContinue;
    CEvent ev;
    if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
    const LONGLONG d = static_cast<LONGLONG>(ev.GetDurationTicks()) << 16;
    // The note's old end becomes its new start, mirrored: in a range of 0 to 1000, a note at 100
    // lasting 200 moves to 700 and ends at 900.
    const LONGLONG t = m_thru - (ev.GetFixedTicks() - m_from) - d;
    // A note that rings past the range end can mirror to before the range start; the clamp stops
    // it at 0.
    ev.SetFixedTicks(ClampFixed(t));
    return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
}
