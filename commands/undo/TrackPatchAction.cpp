/*
 * Swaps a track's bank and patch with the pair stored in the action, so one exchange serves do,
 * undo and redo.
 */
#include "commands/undo/TrackPatchAction.h"

#include "model/Seq.h"
#include "model/Track.h"

namespace {
constexpr UINT kTrackPatchName = 16892;
}  // namespace

CString CSetTrackPatch::GetName() {
    CString name;
    if (!name.LoadString(kTrackPatchName)) name = u"Bank/Patch Change";
    return name;
}

BOOL CSetTrackPatch::Do() { return m_state == kNew && Exchange(kDone); }

BOOL CSetTrackPatch::Exchange(LONG next) {
    CTrack* track = nullptr;
    if (!m_project || FAILED(m_project->GetTrackById(m_trackId, &track)) || !track) return FALSE;
    CStrip& strip = track->GetStrip();
    // With the strip at 1/5 and the action holding 2/9, the strip ends at 2/9 and the action keeps
    // 1/5.
    const LONG bank = strip.GetBank(), patch = strip.GetPatch();
    strip.SetBank(m_bank);
    strip.SetPatch(m_patch);
    m_bank = bank;
    m_patch = patch;
    m_state = next;
    return TRUE;
}
