#include "commands/midi/FitToTime.h"

#include <algorithm>
#include <cmath>

#include "commands/DuperSwapper.h"
#include "commands/midi/InsertControllers.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"

namespace {

constexpr LONG kFitMinTempo = 800, kFitMaxTempo = 100000;
constexpr LONGLONG kFitMaxFixed = 2147483647LL << 16;

LONG FitWholeTick(LONGLONG fixed) { return static_cast<LONG>(std::clamp<LONGLONG>((fixed + 0x8000) >> 16, 0, 2147483647)); }

double FitSecondsAt(ITimeConvert* converter, LONGLONG fixed) { return CXTime(converter, fixed).GetSeconds(); }

LONGLONG FitFixedAt(ITimeConvert* converter, double seconds) {
    CXTime t;
    t.InitSeconds(converter, std::max(0.0, seconds));
    return t.GetFixedTicks();
}

}  // namespace

BOOL CCmdFitToTime::Prepare(CTrkEvtSelection*, CDuperSwapper* record) {
    // Event mode edits the clips the record duplicated; tempo mode the record's copy of the maps.
    return m_moveEvents ? TRUE : record->AddTempoMeterMaps();
}

BOOL CCmdFitToTime::Execute(CTrkEvtSelection* work) {
    CSeq* project = work ? work->GetProject() : nullptr;
    if (!project || !CheckAudioStretch(work)) return FALSE;
    m_from = work->GetFrom();
    m_thru = work->GetThru();
    if (m_thru - m_from <= 0 || m_newEnd - m_from <= 0) {
        m_warning = kWarnFitLengthNotPositive;
        return FALSE;
    }
    if (m_newEnd == m_thru) return TRUE;
    m_converter = project->GetTimeServer();
    const double from = FitSecondsAt(m_converter, m_from);
    const double oldLength = FitSecondsAt(m_converter, m_thru) - from;
    const double newLength = FitSecondsAt(m_converter, m_newEnd) - from;
    if (!(oldLength > 0) || !(newLength > 0)) {
        m_warning = kWarnFitLengthNotPositive;
        return FALSE;
    }
    // Stretched audio keeps its place in the new seconds of the range.
    if (!StretchSelectedAudio(work, newLength / oldLength)) return FALSE;
    if (!m_moveEvents) return FitTempos(work, oldLength / newLength);
    m_ratio = newLength / oldLength;
    return ScaleSelection(work);
}

BOOL CCmdFitToTime::FitTempos(CTrkEvtSelection* work, double ratio) {
    CSeq* project = work->GetProject();
    CTempoMap* map = project->GetTempoMap();
    if (!map) return FALSE;
    const LONG from = FitWholeTick(m_from), thru = FitWholeTick(m_thru);
    auto scaled = [ratio](LONG tempo) { return static_cast<LONGLONG>(std::trunc(tempo * ratio)); };
    // The changes in force from the start of the range up to (not at) its end are scaled; every
    // one is checked before anything changes.
    for (LONG i = map->FindEntryAtTicks(from); i < map->GetCount() && map->GetEntry(i).tick < thru; ++i) {
        const LONGLONG t = scaled(map->GetEntry(i).tempo);
        if (t < kFitMinTempo || t > kFitMaxTempo) {
            m_warning = kWarnTempoOutOfRange;
            return FALSE;
        }
    }
    // The tempo in force at each end starts there, so that only the range changes.
    for (LONG at : {from, thru}) {
        const TempoEntry& in = map->GetEntry(map->FindEntryAtTicks(at));
        if (in.tick == at) continue;
        TempoEntry entry;
        MakeTempoEntry(&entry, at, in.tempo);
        if (!map->SetTempoEntry(project, entry, nullptr)) {
            m_warning = kWarnOutOfMemory;
            return FALSE;
        }
    }
    for (LONG i = map->FindEntryAtTicks(from); i < map->GetCount() && map->GetEntry(i).tick < thru; ++i) {
        TempoEntry entry = map->GetEntry(i);
        entry.tempo = static_cast<LONG>(scaled(entry.tempo));
        if (!map->ReplaceEntryAt(i, entry, project)) return FALSE;
    }
    map->Recompute(project, 0);
    return TRUE;
}

LONGLONG CCmdFitToTime::ScaleTime(LONGLONG fixed) const {
    if (fixed <= m_from) return fixed;
    // To the nearest fixed-point unit: a ratio such as 2/3 is not exact in a double, and a cut
    // would put a time that scales to a whole tick one unit before it.
    const double moved = std::round(static_cast<double>(fixed - m_from) * m_ratio);
    return std::clamp<LONGLONG>(m_from + static_cast<LONGLONG>(moved), 0, kFitMaxFixed);
}

DWORD CCmdFitToTime::ScaleDuration(DWORD ticks, LONGLONG newStart) const {
    // The duration as it sounds at the note's new place, scaled, and back to ticks.
    const LONGLONG end = std::min<LONGLONG>(newStart + (static_cast<LONGLONG>(ticks) << 16), kFitMaxFixed);
    const double start = FitSecondsAt(m_converter, newStart);
    const double seconds = (FitSecondsAt(m_converter, end) - start) * m_ratio;
    const LONGLONG scaled = FitFixedAt(m_converter, start + seconds) - newStart;
    return static_cast<DWORD>(std::clamp<LONGLONG>((scaled + 0x8000) >> 16, 0, 2147483647));
}

LONGLONG CCmdFitToTime::ScaleWindow(LONGLONG length, LONGLONG covered) const {
    return length + static_cast<LONGLONG>(std::round(static_cast<double>(covered) * m_ratio)) - covered;
}
