#include "commands/edit/SlideOrWipe.h"

#include <new>
#include <vector>

#include "commands/DuperSwapper.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

CXTime ClipWindowTime(CStream* clip, LONGLONG fixed) {
    CXTime t(clip->GetAbsoluteStart().PeekConverter(), fixed);
    t.ConvertLike(clip->GetStart());
    return t;
}

BOOL SplitEventAt(CStream* stream, LONG index, LONGLONG time) {
    if (!stream || index < 0 || index >= stream->GetEventCount() || stream->GetEventClass(index) != 2) return FALSE;
    LONGLONG start = 0, end = 0;
    GetEventSpan(stream, index, &start, &end, TRUE);
    if (time <= start || time >= end || !stream->DetachSharedEvents()) return FALSE;
    const LONG count = stream->GetEventCount();
    // An empty range erased inside a segment cuts it there and takes nothing away.
    ITimeConvert* conv = stream->GetAbsoluteStart().PeekConverter();
    stream->EraseEnvelopeRange(CXTime(conv, time), CXTime(conv, time));
    return stream->GetEventCount() == count + 1 ? TRUE : FALSE;
}

BOOL SplitEnvelopeAt(CStream* envelope, LONGLONG time) {
    for (LONG i = envelope->GetEventCount() - 1; i >= 0; --i) {
        LONGLONG start = 0, end = 0;
        GetEventSpan(envelope, i, &start, &end, TRUE);
        if (start < time && time < end) return SplitEventAt(envelope, i, time);
    }
    return TRUE;
}

CStream* SplitAudioClipAt(CDuperSwapper* record, CStream* clip, LONGLONG headEnd, LONGLONG tailStart) {
    CStream* tail = clip->Duplicate(clip->GetTrack(), 2, 1, nullptr, 0);
    if (!tail || !record->AddNewStream(tail)) return nullptr;
    if (FAILED(tail->SetAbsoluteContentStart(ClipWindowTime(tail, tailStart)))) return nullptr;
    std::vector<CStream*> made, edited;
    if (!SplitClipEnvelopes(record, clip, tail, headEnd, tailStart, &made, &edited)) return nullptr;
    for (CStream* e : made) e->CommitEdit();
    for (CStream* e : edited) e->CommitEdit();
    return SUCCEEDED(clip->SetAbsoluteEnd(ClipWindowTime(clip, headEnd))) ? tail : nullptr;
}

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

BOOL CCmdSlideOrWipe::WipeAudioClip(CStream* clip, LONGLONG start, LONGLONG end) {
    CClip* region = TonfixRegionOf(clip);
    if (start >= m_from && end <= m_thru) {
        // A clip that goes takes its envelopes with it, and a region its plug-in once the removal
        // is in place.
        for (CStream* e : ClipEnvelopesOf(clip))
            if (!GetRecord()->RemoveStream(e)) return FALSE;
        if (HoldsTonfixPlugIn(region)) {
            GUID id = GUID_NULL;
            region->GetId(&id);
            if (!AddOwnedAction(CCmdDeleteTonfixPlugin::Prepare(GetRecord()->GetProject(), region->GetFxHost(), id)))
                return FALSE;
        }
        return GetRecord()->RemoveStream(clip);
    }
    // A pitch-editing region is never cut: its plug-in analysed the whole of it.
    if (region) return TRUE;
    if (start < m_from && end > m_thru) return SplitAudioClipAt(GetRecord(), clip, m_from, m_thru) ? TRUE : FALSE;
    // Over one boundary: the window gives up what lies inside, and so do the clip's envelopes.
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    for (CStream* e : ClipEnvelopesOf(clip)) {
        e->EraseEnvelopeRange(CXTime(conv, m_from), CXTime(conv, m_thru));
        e->CommitEdit();
    }
    const HRESULT hr = start < m_from ? clip->SetAbsoluteEnd(ClipWindowTime(clip, m_from))
                                      : clip->SetAbsoluteContentStart(ClipWindowTime(clip, m_thru));
    return SUCCEEDED(hr);
}

BOOL CCmdSlideOrWipe::OnStream(CStream* clip) {
    const LONG kind = clip->GetStreamKind();
    if (!m_eventsAndClips && kind != 2) return TRUE;
    // A clip's own envelopes are wiped, cut and moved with their clip.
    if (kind == 2 && CTrack::IsClipContainerEnvelope(clip)) return TRUE;
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    if (end <= m_from) return TRUE;
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    if (m_slideBy == 0) {
        if (start >= m_thru) return TRUE;
        if (kind == 1) return WipeAudioClip(clip, start, end);
        if (kind == 2) {
            // Segments over a boundary are cut there; the nodes inside go.
            clip->EraseEnvelopeRange(CXTime(conv, m_from), CXTime(conv, m_thru));
            clip->CommitEdit();
            return TRUE;
        }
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
        if (kind == 1) {
            // The audio from From on moves as a clip of its own; a region stays whole where it is.
            if (TonfixRegionOf(clip)) return TRUE;
            CStream* tail = SplitAudioClipAt(GetRecord(), clip, m_from, m_from);
            return tail && SUCCEEDED(tail->MoveAbsStartTo(ClipWindowTime(tail, m_from + m_slideBy)));
        }
        // An envelope segment over From is cut there, so that its later part moves with the rest.
        if (kind == 2 && !SplitEnvelopeAt(clip, m_from)) return FALSE;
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
    CClip* region = TonfixRegionOf(clip);
    const LONGLONG was = region ? ContentStartSamples(clip) : 0;
    if (FAILED(clip->MoveAbsStartTo(ClipWindowTime(clip, start + m_slideBy)))) return FALSE;
    // A moved region's plug-in follows once the move is in place.
    return !HoldsTonfixPlugIn(region) ||
           AddOwnedAction(CCmdSetTonfixRegion::Prepare(region, ContentStartSamples(clip), -1, was, -1, 0));
}
