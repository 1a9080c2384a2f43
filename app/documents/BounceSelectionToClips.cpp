/*
 * Renders the selected audio clips of each track into one new clip per track, as a single undoable
 * command. Create does all the work: Execute walks the selection, OnTrack and OnEvent collect
 * clips, channel counts and a time range by track id, and BounceTrack then renders those ranges.
 * The edits go into m_group, on which Undo and Redo act, while m_state keeps the two alternating.
 * Collecting ends before the first render, so new clips don't enter the walk.
 */
#include "app/documents/BounceSelectionToClips.h"

#include <algorithm>
#include <new>
#include <vector>

#include "app/EditGuards.h"
#include "app/documents/TrackFreeze.h"
#include "commands/EditDocument.h"
#include "commands/WaitCursor.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

constexpr UINT kBounceClipsUndoName = 18522, kBounceClipsGroupName = 33493;

// An ordinary audio clip: no recording take or working copy.
bool IsBounceableClip(CStream* stream) {
    if (!stream || stream->GetCreationKind() != CStream::kListedClip || stream->GetStreamKind() != 1) return false;
    GUID id = GUID_NULL;
    stream->GetClipId(&id);
    return id != GUID_NULL;
}

// The track's clips that take no part, kept silent while the track renders alone.
std::vector<CStream*> ClipsNotBounced(CTrack* track, const std::set<CStream*>& bounced) {
    std::vector<CStream*> clips;
    for (LONG c = 0; c < track->GetClipCount(); ++c)
        if (CStream* clip = track->GetClipAt(c); clip && !bounced.count(clip)) clips.push_back(clip);
    return clips;
}

}  // namespace

CCmdBounceSelectionToClips::CCmdBounceSelectionToClips(CTrkEvtSelection* selection, IFreezeRenderer* renderer,
                                                       LONG channelMode)
    : m_project(selection->GetProject()), m_document(selection->GetDocument()), m_renderer(renderer),
      m_channelMode(channelMode), m_group(new (std::nothrow) CUndoComposite(kBounceClipsGroupName)) {}

CCmdBounceSelectionToClips::~CCmdBounceSelectionToClips() = default;

std::unique_ptr<CCmdBounceSelectionToClips> CCmdBounceSelectionToClips::Create(CTrkEvtSelection* selection,
                                                                               IFreezeRenderer* renderer,
                                                                               LONG channelMode, BOOL trackEffects) {
    if (!selection || !selection->GetProject() || !renderer) return nullptr;
    std::unique_ptr<CCmdBounceSelectionToClips> command(
        new (std::nothrow) CCmdBounceSelectionToClips(selection, renderer, channelMode));
    // The group is allocated without throwing, so it has to be checked here before Execute uses
    // it.
    if (!command || !command->m_group) return nullptr;
    command->m_trackEffects = trackEffects;
    CWaitCursorScope wait;
    CTransportStopForEdit stopped(command->m_project);
    if (command->Execute(selection)) {
        command->m_state = kDone;
        command->TellViews();
    } else {
        // The bounces already made go again.
        command->m_group->Revert();
        // The views are told while the command still exists, because TellViews takes the track ids
        // from m_ranges.
        command->TellViews();
        command.reset();
    }
    // The renderer is borrowed for the time of Create. Undo and Redo work through the group and
    // don't need it.
    if (command) command->m_renderer = nullptr;
    return command;
}

int CCmdBounceSelectionToClips::OnTrack(CTrkEvtSelection* selection, CTrack* track) {
    // OnEvent compares against m_current, so it must be set before the events are walked. Tracks
    // that aren't audio are passed over without ending the walk.
    m_current = track;
    if (!track->IsAudioTrack()) return kWalkContinue;
    return selection->ForEachEventInRange(this, TRUE, TRUE, kStreamsEvery) ? kWalkContinue : kWalkAbort;
}

int CCmdBounceSelectionToClips::OnEvent(CTrkEvtSelection*, CStream* stream, LONG) {
    if (!m_current || stream->GetTrack() != m_current || !IsBounceableClip(stream)) return kWalkContinue;
    const LONG id = m_current->GetId();
    // A clip reported more than once counts once; the set also tells BounceTrack which clips to
    // leave audible.
    if (!m_selectedClips[id].insert(stream).second) return kWalkContinue;
    // This comes before the range test, so the first accepted clip names the result even if it
    // lies outside the selected time.
    if (!m_firstClip.count(id)) m_firstClip[id] = stream;
    LONG& channels = m_channels.try_emplace(id, 1).first->second;
    // Only a clip's first event is examined. The track's count starts at 1 and can rise to 2 but
    // doesn't fall back, so one stereo clip makes the track stereo.
    if (const CEvent* first = stream->GetEventAt(0))
        if (const CAudEvent* audio = first->GetAudEvent(); audio && audio->GetChannelCount() >= 2) channels = 2;
    CXTime start, end;
    stream->GetTimeRange(&start, &end, 1);
    LONGLONG a = std::max<LONGLONG>(start.GetFixedTicks(), 0), b = end.GetFixedTicks();
    // A selection without a time range takes the clips whole.
    if (m_thru > m_from) {
        a = std::max(a, m_from);
        b = std::min(b, m_thru);
    }
    if (b <= a) return kWalkContinue;
    // The track gets one range spanning its clips. With a selection of 1000 to 5000, clips at 0 to
    // 2000 and 4000 to 9000 are cut to 1000-2000 and 4000-5000 and merge into 1000-5000, gap
    // included.
    auto [entry, made] = m_ranges.try_emplace(id, a, b);
    if (!made) {
        entry->second.first = std::min(entry->second.first, a);
        entry->second.second = std::max(entry->second.second, b);
    }
    return kWalkContinue;
}

BOOL CCmdBounceSelectionToClips::Execute(CTrkEvtSelection* selection) {
    m_from = selection->GetFrom();
    m_thru = selection->GetThru();
    if (!selection->ForEachTrack(this) || m_ranges.empty()) return FALSE;
    for (const auto& [id, range] : m_ranges) {
        CTrack* track = nullptr;
        // A track that can't be found is skipped, whereas a failed render ends the command and
        // makes Create revert the group.
        if (FAILED(m_project->GetTrackById(id, &track)) || !track) continue;
        if (!BounceTrack(track)) return FALSE;
    }
    // Without any new clip there is nothing to undo, so this counts as failure and Create returns
    // null.
    return m_created.empty() ? FALSE : TRUE;
}

BOOL CCmdBounceSelectionToClips::BounceTrack(CTrack* track) {
    const LONG id = track->GetId();
    const auto& [from, thru] = m_ranges[id];
    // Mode 2 follows the count found in OnEvent, mode 1 gives stereo and other values give mono.
    const LONG channels = m_channelMode == 2 ? m_channels[id] : (m_channelMode == 1 ? 2 : 1);
    CStream* made = nullptr;
    {
        // The inner block limits the lifetime of quiet to the render, so it is gone before the new
        // clip is touched.
        CRenderMutedClips quiet(ClipsNotBounced(track, m_selectedClips[id]));
        if (FAILED(m_renderer->RenderTrackRange(track, from, thru, channels, TRUE, m_trackEffects, m_group.get(), &made))) return FALSE;
    }
    // A render that succeeds without a clip isn't an error; the remaining tracks still get their
    // turn.
    if (!made) return TRUE;
    // The new clip is named after the first selected clip; its id is its own.
    if (CStream* first = m_firstClip[id]; first && first->GetName()) made->SetName(first->GetName());
    m_created[id] = made;
    return TRUE;
}

void CCmdBounceSelectionToClips::TellViews() {
    if (!m_document) return;
    for (const auto& entry : m_ranges) m_document->OnEditHint(kEditHintTrackChanged, entry.first);
}

CString CCmdBounceSelectionToClips::GetName() {
    CString name;
    name.LoadString(kBounceClipsUndoName);
    return name;
}

BOOL CCmdBounceSelectionToClips::Undo() {
    // The state changes only after the group has succeeded, so a failed undo can be tried again,
    // and a second undo in a row is refused.
    if (m_state != kDone || !m_group->Undo()) return FALSE;
    m_state = kUndone;
    TellViews();
    return TRUE;
}

BOOL CCmdBounceSelectionToClips::Redo() {
    if (m_state != kUndone || !m_group->Redo()) return FALSE;
    m_state = kDone;
    TellViews();
    return TRUE;
}
