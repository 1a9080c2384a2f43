/*
 * Empties tracks of their clips without deleting the tracks: Prepare collects a duplicate of each
 * clip on the target tracks, and Execute has the record remove them.
 */
#include "commands/edit/TrackWipe.h"

#include "commands/DuperSwapper.h"
#include "commands/edit/TrackTargets.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Track.h"

BOOL CCmdTrackWipe::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return FALSE;
    m_clips.clear();
    const BOOL selected = selection->HasSelectedTracks();
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        if (!IsTrackEditTarget(selection, track, selected, m_currentTrack)) continue;
        // One selected clip is enough to make its track a target, and then all the track's clips
        // go, not just the selected one.
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* duplicate = nullptr;
            if (!record->AddStream(track->GetClipAt(c), &duplicate) || !duplicate) return FALSE;
            m_clips.push_back(duplicate);
        }
    }
    // Target tracks without clips still count as success, with an empty list for Execute.
    return TRUE;
}

BOOL CCmdTrackWipe::Execute(CTrkEvtSelection*) {
    CDuperSwapper* record = GetRecord();
    if (!record) return FALSE;
    for (CStream* clip : m_clips)
        if (!record->RemoveStream(clip)) return FALSE;
    m_clips.clear();
    return TRUE;
}

CString CCmdTrackWipe::GetName() {
    CString name = CFenwCommand::GetName();
    if (!name.IsEmpty()) return name;
    constexpr UINT kTrackPaneMenu = 340;
    // Zeroed so that the name comes out empty if the menu can't be loaded or lacks the item.
    WCHAR buffer[257] = {};
    if (HMENU menu = LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kTrackPaneMenu))) {
        GetMenuStringW(menu, kCmdTrackWipe, buffer, 256, MF_BYCOMMAND);
        // The menu was loaded only for its text and belongs to no window, so it has to be
        // destroyed here.
        DestroyMenu(menu);
    }
    return StripMenuDecorations(CString(buffer));
}
