/*
 * Bounces the selected audio into new clips, gives them a pitch-editing plug-in that is told its
 * sample range, then cuts and mutes the source clips underneath. The undoable steps of Execute go
 * into m_group in the order they are done, and m_newClips carries the bounced clips from one step
 * to the next. If a step fails, Create reverts the group and returns null. Afterwards Undo and
 * Redo run the group as a whole, guarded by m_state so that they can only alternate.
 */
#include "app/documents/CreateTonfixRegion.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "app/EditGuards.h"
#include "app/documents/BounceSelectionToClips.h"
#include "app/documents/TrackFreeze.h"
#include "commands/WaitCursor.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TonfixRegion.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"

namespace {

constexpr UINT kNumberedName = 26833, kRegionTooShort = 18147, kRegionRefused = 18630;
// The plug-in cannot analyse less audio than this.
constexpr LONGLONG kShortestRegion = 9600;

// The reference from GetClip is given back before returning, so callers get a borrowed pointer
// that they must not release. Null covers a missing stream, a failed call and an object that is no
// CClip.
CClip* ClipObjectOf(CStream* stream) {
    IClip* object = nullptr;
    if (!stream || FAILED(stream->GetClip(&object)) || !object) return nullptr;
    CClip* clip = dynamic_cast<CClip*>(object);
    object->Release();
    return clip;
}

// Counts the clips that already have a region, over the whole project. Execute uses the result to
// number clips that have no name. Tracks that cannot be fetched are passed over.
LONG CountRegions(CSeq* project) {
    LONG count = 0;
    for (LONG i = 0, n = project->GetTrackCount(TRUE); i < n; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (TonfixRegionOf(track->GetClipAt(c))) ++count;
    }
    return count;
}

void FixedRange(CStream* clip, LONGLONG* from, LONGLONG* thru) {
    CXTime start, end;
    clip->GetTimeRange(&start, &end, 1);
    *from = start.GetFixedTicks();
    *thru = end.GetFixedTicks();
}

// The undo record of a plug-in the command made: its undo takes the plug-in out (its region and
// state kept), its redo puts an equivalent one back. The removal's own action, run backwards.
class CUndoCreateTonfixPlugIn final : public CUndoAction {
public:
    // The plug-in already exists when the record is made, so the record starts as done and its
    // first call must be Undo.
    explicit CUndoCreateTonfixPlugIn(std::unique_ptr<CCmdDeleteTonfixPlugin> removal) : m_removal(std::move(removal)) {
        m_state = kDone;
    }
    BOOL Undo() override {
        // The state moves only after the inner action has succeeded, so a failed undo leaves the
        // record done and can be tried again.
        if (m_state != kDone || !m_removal->Redo()) return FALSE;
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        if (m_state != kUndone || !m_removal->Undo()) return FALSE;
        m_state = kDone;
        return TRUE;
    }

private:
    // Prepared but not yet run, which is why its Redo is called before its Undo.
    std::unique_ptr<CCmdDeleteTonfixPlugin> m_removal;
};

}  // namespace

std::unique_ptr<CCmdCreateTonfixRegion> CCmdCreateTonfixRegion::Create(CTrkEvtSelection* selection,
                                                                       IFreezeRenderer* renderer, HRESULT* failure) {
    // Set first, so that the early returns below also report a failure. Once Execute has run, its
    // own result replaces this one.
    if (failure) *failure = E_FAIL;
    if (!selection || !selection->GetProject() || !renderer || !selection->HasSelectedAudioEvents()) return nullptr;
    std::unique_ptr<CCmdCreateTonfixRegion> command(new (std::nothrow) CCmdCreateTonfixRegion());
    if (!command) return nullptr;
    CWaitCursorScope wait;
    // Lives until the function returns, so it covers the revert after a failure as well as the
    // edit itself.
    CTransportStopForEdit stopped(selection->GetProject());
    const HRESULT hr = command->Execute(selection, renderer);
    if (failure) *failure = hr;
    if (FAILED(hr)) {
        // Everything made so far goes again: mutes, split, plug-ins and the bounced clips.
        command->m_group.Revert();
        return nullptr;
    }
    command->m_state = kDone;
    return command;
}

// Runs the steps in an order they depend on: unselected clips are noted and regions counted before
// the bounce adds clips, plug-ins exist before their ranges are set, and muting comes last. It
// cleans up nothing itself; a failing result makes Create revert the group.
HRESULT CCmdCreateTonfixRegion::Execute(CTrkEvtSelection* selection, IFreezeRenderer* renderer) {
    CSeq* project = selection->GetProject();
    // A selection that starts before the project does is pulled up to 0, before the times are read
    // and the bounce runs.
    if (selection->GetFrom() < 0) selection->SetTimes(0, selection->GetThru(), TRUE);
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    // Clips of the selected tracks that the selection does not hold keep sounding.
    for (CStream* s : selection->GetSelectedStreams())
        if (CTrack* track = s->GetTrack(); track && !m_unselected.count(track)) {
            // Looking the track up creates its entry even when no clip goes in, so further
            // selected streams of the same track skip this work.
            std::set<CStream*>& others = m_unselected[track];
            for (LONG c = 0; c < track->GetClipCount(); ++c)
                if (CStream* clip = track->GetClipAt(c); clip && !selection->IsStreamSelected(clip)) others.insert(clip);
        }
    // Taken before the bounce so that the new clips do not count themselves. With two regions in
    // the project the first unnamed clip gets number 3 and the next one 4; named clips use up no
    // number.
    LONG counter = CountRegions(project) + 1;

    auto bounce = CCmdBounceSelectionToClips::Create(selection, renderer, 2);
    if (!bounce) return E_ABORT;
    std::vector<CStream*> made;
    // The clip pointers are copied out now because the next statement moves the bounce command
    // into the group.
    for (const auto& entry : bounce->CreatedClips()) made.push_back(entry.second);
    if (!m_group.Add(std::move(bounce))) return E_OUTOFMEMORY;

    CString prefix;
    prefix.LoadString(kTonfixPlugInName);
    for (CStream* s : made) {
        CClip* clip = ClipObjectOf(s);
        if (!clip || !m_group.Add(std::unique_ptr<CUndoAction>(CCmdSetClipTonfixProperty::Create(clip, TRUE))))
            return E_FAIL;
        CString name;
        // A source named Verse gives the prefix in angle brackets followed by Verse. The name has
        // no undo record of its own, since the clip carrying it was made by the bounce.
        if (s->GetName() && s->GetName()[0]) name.Format(u"<%s> %s", prefix.GetString(), s->GetName());
        else {
            CString format;
            format.LoadString(kNumberedName);
            name.Format(format.GetString(), int(counter++));
        }
        s->SetName(name.GetString());
        m_newClips.push_back(s);
    }
    HRESULT hr = MakePlugIns();
    if (SUCCEEDED(hr)) hr = SetRegions();
    if (SUCCEEDED(hr)) hr = SplitAndMute(selection, from, thru);
    return hr;
}

// Creates a plug-in in the effect host of each new clip and records it for undo. The record can be
// prepared only once the plug-in exists; as long as there is no record, a failure removes the
// plug-in directly through the host.
HRESULT CCmdCreateTonfixRegion::MakePlugIns() {
    for (CStream* s : m_newClips) {
        CClip* clip = ClipObjectOf(s);
        CClipFxHost* host = clip ? clip->GetFxHost() : nullptr;
        if (!host) return E_FAIL;
        const HRESULT hr = host->CreatePlugIn();
        if (FAILED(hr)) return hr;
        GUID id = GUID_NULL;
        clip->GetId(&id);
        std::unique_ptr<CCmdDeleteTonfixPlugin> removal(CCmdDeleteTonfixPlugin::Prepare(s->GetProject(), host, id));
        if (!removal) {
            host->RemovePlugIn();
            return E_OUTOFMEMORY;
        }
        auto* record = new (std::nothrow) CUndoCreateTonfixPlugIn(std::move(removal));
        if (!record) {
            host->RemovePlugIn();
            return E_OUTOFMEMORY;
        }
        if (!m_group.Add(std::unique_ptr<CUndoAction>(record))) return E_FAIL;
    }
    return S_OK;
}

// Tells each plug-in which samples of the clip's content it covers, from the content's start to
// its end, and then has it update. The first failure ends the loop, and the clips after it are not
// set.
HRESULT CCmdCreateTonfixRegion::SetRegions() {
    for (CStream* s : m_newClips) {
        CClip* clip = ClipObjectOf(s);
        CStream* content = s->GetClipContentStream();
        IUnknown* plugIn = nullptr;
        if (!clip || !s->GetTrack() || !content || content->GetStreamKind() != 1 ||
            FAILED(clip->GetTonfixPlugin(&plugIn)))
            return E_FAIL;
        ITonfixRegion* region = TonfixFaceOf<ITonfixRegion>(plugIn, IID_ITonfixRegion);
        plugIn->Release();
        // A plug-in without this interface gets no range, and that does not count as a failure.
        if (!region) continue;
        // The range cannot begin below sample 0: a content start of -480 becomes 0.
        const LONGLONG start = std::max<LONGLONG>(0, ContentStartSamples(content));
        CXTime endTime;
        // When the content has no end to give, the range is empty. Its length of 0 is below
        // kShortestRegion, so a refusal is then reported as too short.
        const LONGLONG end = s->GetClipContentEnd(&endTime) ? endTime.GetSamples() : start;
        // A throw is no refusal of the region: it fails without the refusal's message.
        HRESULT hr = GuardedTonfixCall([&] { return region->SetRange(start, end); }, E_FAIL);
        if (SUCCEEDED(hr)) hr = GuardedTonfixCall([&] { return region->Update(15); }, E_FAIL);
        region->Release();
        // E_UNEXPECTED is the one result treated as a refusal and shown to the user; others are
        // passed up silently. A refused range of 9599 samples gets the message about length, one
        // of 9600 the general message.
        if (hr == E_UNEXPECTED)
            AfxMessageBox(end - start < kShortestRegion ? kRegionTooShort : kRegionRefused, MB_OK | MB_ICONEXCLAMATION);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Cuts the source clips at the selection's edges, then mutes those that lie wholly under a new
// clip. The cut has to come first: a source from 0 to 4000 does not fit under a new clip from 1000
// to 3000, but its middle piece does once it is cut.
HRESULT CCmdCreateTonfixRegion::SplitAndMute(CTrkEvtSelection* selection, LONGLONG from, LONGLONG thru) {
    if (thru > from) {
        CFenwCommand* split = nullptr;
        // Nothing to cut (the selection holds its clips whole) is no failure.
        if (CCmdSplitClips::SplitAt(selection, 0, nullptr, TRUE, GetSplitClipsOptions().keepLinked, &split) && split &&
            !m_group.Add(std::unique_ptr<CUndoAction>(split)))
            return E_FAIL;
    }
    // A new clip would pass its own range test below and be muted, so the new clips are kept
    // apart.
    const std::set<CStream*> fresh(m_newClips.begin(), m_newClips.end());
    for (CStream* made : m_newClips) {
        LONGLONG a = 0, b = 0;
        FixedRange(made, &a, &b);
        // Not tested for null here, because SetRegions has already failed for a new clip that is
        // on no track.
        CTrack* track = made->GetTrack();
        const std::set<CStream*>& keep = m_unselected[track];
        // Gathered first and muted afterwards, so the track's clips are not walked while the mute
        // actions run.
        std::vector<CStream*> under;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            if (!clip || fresh.count(clip) || keep.count(clip) || clip->GetStreamKind() != 1) continue;
            LONGLONG ca = 0, cb = 0;
            FixedRange(clip, &ca, &cb);
            // Clips that share an edge with the new clip count as under it; empty ones do not.
            if (cb > ca && ca >= a && cb <= b) under.push_back(clip);
        }
        for (CStream* clip : under)
            if (!m_group.Add(std::unique_ptr<CUndoAction>(CCmdClipMute::Create(clip, TRUE)))) return E_FAIL;
    }
    return S_OK;
}

BOOL CCmdCreateTonfixRegion::Undo() {
    if (m_state != kDone) return FALSE;
    CWaitCursorScope wait;
    CTransportStopForEdit stopped(m_newClips.empty() ? nullptr : m_newClips.front()->GetProject());
    if (!m_group.Undo()) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdCreateTonfixRegion::Redo() {
    if (m_state != kUndone) return FALSE;
    // The project is reached through the first new clip even while the command is undone, so the
    // clips must stay alive as long as this object does.
    CTransportStopForEdit stopped(m_newClips.empty() ? nullptr : m_newClips.front()->GetProject());
    if (!m_group.Redo()) return FALSE;
    m_state = kDone;
    return TRUE;
}
