#include "commands/edit/SlideOrWipe.h"

#include <new>
#include <vector>

#include "commands/DuperSwapper.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

BOOL CCmdSlideOrWipe::AddTrack(LONG id) {
    try {
        m_tracks.insert(id);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CCmdSlideOrWipe::Prepare(CTrkEvtSelection*, CDuperSwapper* record) {
    CSeq* project = record->GetProject();
    for (LONG id : m_tracks) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track || !record->AddTrack(id, nullptr)) return FALSE;
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* clip = track->GetClipAt(i);
            if (!clip) continue;
            LONGLONG start = 0, end = 0;
            GetStreamWindow(clip, &start, &end);
            if (end < m_from) continue;
            // Clips are ordered by start: none after this one reaches into a wipe.
            if (m_slideBy == 0 && start > m_thru) break;
            if (!record->AddStream(clip, nullptr)) return FALSE;
        }
    }
    return TRUE;
}

BOOL CCmdSlideOrWipe::Execute(CTrkEvtSelection*) {
    CDuperSwapper* record = GetRecord();
    for (LONG id : m_tracks) {
        CTrack* track = nullptr;
        if (!record->AddTrack(id, &track) || !track) return FALSE;
        // The walk changes the list.
        std::vector<CStream*> clips;
        for (LONG i = 0; i < track->GetClipCount(); ++i)
            if (CStream* c = track->GetClipAt(i)) clips.push_back(c);
        for (CStream* c : clips)
            if (!OnStream(c)) return FALSE;
        track->SortClips();
    }
    return TRUE;
}

BOOL CCmdSlideOrWipe::OnStream(CStream* clip) {
    if (!m_eventsAndClips && clip->GetStreamKind() != 2) return TRUE;
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    if (end <= m_from) return TRUE;
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    if (m_slideBy == 0) {
        if (start >= m_thru) return TRUE;
        if (start >= m_from && end <= m_thru) {
            clip->RemoveAllEvents();
            clip->CommitEdit();
            return GetRecord()->RemoveStream(clip);
        }
        // A clip that reaches over a boundary loses what starts inside; a note sounding into the
        // range from before it ends at From.
        for (LONG i = clip->GetEventCount() - 1; i >= 0; --i) {
            LONGLONG at = 0;
            CEvent* ev = clip->GetEventAt(i, &at);
            if (!ev) continue;
            if (at >= m_from && at < m_thru) {
                clip->RemoveEvents(i, 1);
            } else if (at < m_from && ev->GetDurationTicks() > 0 &&
                       at + static_cast<LONGLONG>(ev->GetDurationTicks()) * xtime::kFixedPerTick > m_from) {
                ev->SetDuration(static_cast<DWORD>((m_from - at) / xtime::kFixedPerTick));
            }
        }
        clip->CommitEdit();
        return TRUE;
    }
    if (start < m_from) {
        // Straddling From: the clip keeps its start, its later events move and it grows.
        BOOL moved = FALSE;
        for (LONG i = clip->GetEventCount() - 1; i >= 0 && !moved; --i) {
            LONGLONG at = 0;
            if (clip->GetEventAt(i, &at) && at >= m_from) moved = TRUE;
        }
        if (moved) {
            clip->ShiftEventsFrom(m_from, m_slideBy);
            clip->SetLength(CXTime(conv, clip->GetLength().GetFixedTicks() + m_slideBy), 0);
            clip->CommitEdit();
        }
        return TRUE;
    }
    return SUCCEEDED(clip->MoveAbsStartTo(CXTime(conv, start + m_slideBy)));
}
