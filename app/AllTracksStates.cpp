/*
 * Switches a state on the tracks themselves and on the automation groups tied to it, which are
 * found by container and parameter type. Clearing and toggling share one path: the groups are
 * written first, then the tracks, then the views are notified and the document is marked modified.
 * The group helpers work through a common enumerator whose callback can end the search.
 */
#include "app/AllTracksStates.h"

#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "model/AutomationReparent.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/ParamConnection.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/WinApp.h"

namespace {

// Parameter type of a track's record-arm groups.
constexpr GUID kTrackRecordArm = {0x0220d78d, 0x8256, 0x4502, {0x83, 0x66, 0x91, 0x73, 0x4e, 0x75, 0xfc, 0x3f}};

// Null covers a missing document, a missing project and a failed query alike, so callers need a
// single test.
ComPtr<IParamConnectionGroups> GroupsOf(CFenwirthDoc* doc) {
    ComPtr<IParamConnectionGroups> groups;
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project || FAILED(project->GetAudioParamInterface(&groups))) groups = nullptr;
    return groups;
}

// Calls fn for every group matching one of the pairs; stops when fn answers false.
template <class Fn>
void ForEachGroup(IParamConnectionGroups* groups, const ConnectionPair* pairs, int count, Fn fn) {
    for (int i = 0; i < count; ++i) {
        GUID none = GUID_NULL, container = *pairs[i].container, parameter = *pairs[i].parameter;
        ComPtr<IEnumParamConnectionGroups> found;
        ULONG n = 0;
        // A pair whose search fails or yields no enumerator is skipped, and the remaining pairs
        // are still tried.
        if (groups->FindByAttribute(&none, &container, fwauto::kAnyContainer, &none, &none, &none, &parameter, fwauto::kAnyParameter,
                                    nullptr, &found, &n) != S_OK ||
            !found)
            continue;
        for (;;) {
            ComPtr<IParamConnectionGroup> group;
            ULONG fetched = 0;
            if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
            // Returning here ends the whole walk, later pairs included, not just the current
            // enumerator.
            if (!fn(group.Get())) return;
        }
    }
}

// The order matters: entries are picked by index, 0 for mute, 1 for solo and 2 for arm.
constexpr ConnectionPair kTrackPair[] = {
    {&CONTAINER_TRACK, &PROP_MUTE}, {&CONTAINER_TRACK, &PROP_SOLO}, {&CONTAINER_TRACK, &kTrackRecordArm}};

}  // namespace

LONG CountTracks(CSeq* project, TrackState state) {
    if (!project) return 0;
    // The counter numbers do not follow the enum order: arm is 1, mute 2 and solo 3.
    switch (state) {
    case TrackState::Mute: return project->GetCounter(2);
    case TrackState::Solo: return project->GetCounter(3);
    case TrackState::Arm: return project->GetCounter(1);
    }
    return 0;
}

BOOL SetConnectionGroupsValue(CFenwirthDoc* doc, const ConnectionPair* pairs, int count, double value) {
    ComPtr<IParamConnectionGroups> groups = GroupsOf(doc);
    if (!groups) return FALSE;
    ForEachGroup(groups.Get(), pairs, count, [&](IParamConnectionGroup* g) {
        g->Notify(nullptr, value, FALSE);
        return true;
    });
    // TRUE means the groups could be reached, even if no pair matched one.
    return TRUE;
}

BOOL AnyConnectionGroupSet(CFenwirthDoc* doc, const ConnectionPair* pairs, int count) {
    ComPtr<IParamConnectionGroups> groups = GroupsOf(doc);
    if (!groups) return FALSE;
    BOOL set = FALSE;
    ForEachGroup(groups.Get(), pairs, count, [&](IParamConnectionGroup* g) {
        double v = 0.0;
        // A group whose value cannot be read counts as not set. The first nonzero value makes the
        // callback return false and stops the search.
        if (SUCCEEDED(g->GetValue(&v)) && v != 0.0) set = TRUE;
        return !set;
    });
    return set;
}

void SetEveryTrack(CFenwirthDoc* doc, TrackState state, BOOL on, BOOL withReserved) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    std::vector<LONG> ids;
    if (!project || FAILED(project->GetTrackIds(&ids, withReserved))) return;
    for (LONG id : ids) {
        CTrack* track = doc->GetTrack(id);
        // Ids that no longer resolve to a track are passed over. The system track is checked here
        // as well as through the flag given to GetTrackIds.
        if (!track || (!withReserved && id == CSeq::kSystemTrackId)) continue;
        switch (state) {
        case TrackState::Mute: track->SetMute(on); break;
        case TrackState::Solo: track->SetSolo(on); break;
        case TrackState::Arm: track->SetRecordArm(on); break;
        }
    }
}

void ClearEveryTrack(CFenwirthDoc* doc, TrackState state) {
    if (!doc) return;
    switch (state) {
    case TrackState::Mute: {
        // Mute also reaches buses and hardware outputs, through their own parameter type. The
        // count passed below must match the number of pairs.
        static constexpr ConnectionPair pairs[] = {{&CONTAINER_TRACK, &PROP_MUTE},
                                                   {&CATID_Bus, &PARAM_TYPE_MUTE},
                                                   {&CATID_BusParams, &PARAM_TYPE_MUTE},
                                                   {&CATID_HwOutput, &PARAM_TYPE_MUTE}};
        SetConnectionGroupsValue(doc, pairs, 4, 0.0);
        SetEveryTrack(doc, state, FALSE, TRUE);
        doc->NotifyViews(nullptr, 6, 0);
        break;
    }
    case TrackState::Solo: {
        static constexpr ConnectionPair pairs[] = {{&CONTAINER_TRACK, &PROP_SOLO}, {&CATID_Bus, &PROP_SOLO}};
        SetConnectionGroupsValue(doc, pairs, 2, 0.0);
        SetEveryTrack(doc, state, FALSE, TRUE);
        doc->NotifyViews(nullptr, 6, 0);
        break;
    }
    case TrackState::Arm:
        SetConnectionGroupsValue(doc, &kTrackPair[2], 1, 0.0);
        // Tracks are visited only when the arm counter is above zero, while the groups above are
        // cleared regardless.
        if (CountTracks(doc->GetSeq(), state) > 0) SetEveryTrack(doc, state, FALSE, FALSE);
        // Disarming also switches automation recording off, before the views are told.
        if (doc->IsAutomationRecordEnabled()) doc->EnableAutomationRecord(FALSE);
        doc->NotifyViews(nullptr, 6, 0);
        doc->NotifyViews(nullptr, 8, 0);
        break;
    }
    doc->SetModifiedFlag(TRUE);
}

BOOL ToggleEveryTrack(CFenwirthDoc* doc, TrackState state) {
    if (!doc || !doc->GetSeq()) return FALSE;
    // The state is read from the project it is written to.
    const BOOL on = CountTracks(doc->GetSeq(), state) == 0;
    // Maps the state to its kTrackPair entry, so solo gives 1 and the track solo pair.
    const int which = state == TrackState::Mute ? 0 : state == TrackState::Solo ? 1 : 2;
    // A project without automation groups still has its tracks switched.
    SetConnectionGroupsValue(doc, &kTrackPair[which], 1, on ? 1.0 : 0.0);
    // The reserved track is left out here, whereas clearing mute or solo includes it.
    SetEveryTrack(doc, state, on, FALSE);
    if (state == TrackState::Arm) {
        // The wait cursor spans both notifications, and the application is looked up again to end
        // it.
        if (CWinApp* app = AfxGetApp()) app->BeginWaitCursor();
        doc->NotifyViews(nullptr, 6, 0);
        doc->NotifyViews(nullptr, 8, 0);
        if (CWinApp* app = AfxGetApp()) app->EndWaitCursor();
    } else {
        doc->NotifyViews(nullptr, 6, 0);
    }
    doc->SetModifiedFlag(TRUE);
    return on;
}
