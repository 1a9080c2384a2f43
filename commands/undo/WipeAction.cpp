/*
 * Cuts time ranges out of a project's clips and hands the result back as one finished undo action.
 * CUndoWipe::Create walks the tracks, asks a CDuperSwapper for a duplicate of each clip that a
 * range applies to and that is not in the recorded set, and has WipeStreamRange edit the
 * duplicate. WipeStreamRange chooses event removal or audio trimming by the stream's kind, and its
 * result tells Create to go on, to stop or to note a change. Swap comes last, when all the edits
 * have succeeded.
 */
#include "commands/undo/WipeAction.h"

#include <new>

#include "commands/DuperSwapper.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/SlideOrWipe.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

constexpr UINT kWipeName = 17202;

// The clip's window is compared with the wipe to pick the case. For a clip from 100 to 200, a wipe
// of 120 to 150 splits it, 150 to 250 sets its end to 150, 50 to 150 moves its content start to
// 150, and 100 to 200 empties it.
LONG WipeClipWindow(CDuperSwapper* record, CStream* clip, LONGLONG start, LONGLONG end) {
    LONGLONG from = 0, to = 0;
    GetStreamWindow(clip, &from, &to);
    // Ranges that just touch do not overlap: a wipe ending at 100 leaves a clip that starts at 100
    // alone.
    if (end <= from || start >= to) return kWipeUnchanged;
    // A pitch-editing region is never cut: its plug-in analysed the whole of it.
    if (TonfixRegionOf(clip)) return kWipeUnchanged;
    if (start <= from && end >= to) {
        // The envelopes are streams of their own and are taken out here; the clip itself is
        // removed by WipeStreamRange when it sees kWipeEmptied.
        for (CStream* e : ClipEnvelopesOf(clip))
            if (!record->RemoveStream(e)) return -1;
        return kWipeEmptied;
    }
    if (start > from && end < to) return SplitAudioClipAt(record, clip, start, end) ? kWipeChanged : -1;
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    for (CStream* e : ClipEnvelopesOf(clip)) {
        e->EraseEnvelopeRange(CXTime(conv, start), CXTime(conv, end));
        e->CommitEdit();
    }
    const HRESULT hr = start > from ? clip->SetAbsoluteEnd(ClipWindowTime(clip, start))
                                    : clip->SetAbsoluteContentStart(ClipWindowTime(clip, end));
    if (FAILED(hr)) return -1;
    // A new content start can change the clip's place among its neighbours, so the track's clips
    // are sorted again.
    if (CTrack* track = clip->GetTrack()) track->SortClips();
    return kWipeChanged;
}

// Events are in time order: the wipe is the index range from the first event at or after start to
// the first at or after end.
LONG WipeEvents(CStream* stream, LONGLONG start, LONGLONG end) {
    const LONG count = stream->GetEventCount();
    // Both start at count, meaning not found. With events at 10, 20, 30 and 40 and a wipe of 20 to
    // 40, first becomes 1 and last 3, so two events go. When the first event at or after start
    // also lies at or after end, both get the same index and nothing is removed.
    LONG first = count, last = count;
    for (LONG i = 0; i < count; ++i) {
        LONGLONG at = 0;
        if (!stream->GetEventAt(i, &at)) continue;
        if (first == count && at >= start) first = i;
        if (at >= end) {
            last = i;
            break;
        }
    }
    if (last <= first) return kWipeUnchanged;
    if (!stream->DetachSharedEvents()) return -1;
    stream->RemoveEvents(first, last - first);
    stream->CommitEdit();
    return stream->GetEventCount() == 0 ? kWipeEmptied : kWipeChanged;
}

}  // namespace

LONG WipeStreamRange(CDuperSwapper* record, CStream* stream, LONGLONG start, LONGLONG end) {
    if (!record || !stream) return -1;
    LONG result = kWipeUnchanged;
    switch (stream->GetStreamKind()) {
        case 0: result = WipeEvents(stream, start, end); break;
        case 1: result = WipeClipWindow(record, stream, start, end); break;
        default: return kWipeUnchanged;  // envelopes keep what they automate
    }
    if (result == kWipeEmptied && !record->RemoveStream(stream)) return -1;
    return result;
}

std::unique_ptr<CUndoWipe> CUndoWipe::Create(CTrkEvtSelection* selection, const std::vector<CWipeRecRange>& ranges,
                                             const std::set<CStream*>& recorded,
                                             const std::vector<LONG>* recordingTracks, BOOL* failed) {
    *failed = TRUE;
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return nullptr;
    // The holding project's making can throw for want of memory, as well as fail.
    CDuperSwapper* record = nullptr;
    try {
        record = CDuperSwapper::Create(project, selection, selection->GetDocument());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!record) return nullptr;
    // Until the action exists the record has to be released by hand; the returns further down
    // leave it to the action that was given it.
    std::unique_ptr<CUndoWipe> action(new (std::nothrow) CUndoWipe(record));
    if (!action) {
        CDuperSwapper::Release(record);
        return nullptr;
    }
    BOOL changed = FALSE;
    try {
        const LONG tracks = project->GetTrackCount(TRUE);
        for (LONG t = 0; t < tracks; ++t) {
            CTrack* track = nullptr;
            if (FAILED(project->GetTrack(t, &track)) || !track) continue;
            const LONG id = track->GetId();
            BOOL records = FALSE;
            if (recordingTracks) {
                for (LONG r : *recordingTracks) records = records || r == id;
                if (!records) continue;
            }
            // The walk changes the duplicate's clip list: the live list is read.
            std::vector<CStream*> clips;
            for (LONG i = 0; i < track->GetClipCount(); ++i)
                if (CStream* c = track->GetClipAt(i); c && !recorded.count(c)) clips.push_back(c);
            for (CStream* live : clips) {
                CStream* duplicate = nullptr;
                for (const CWipeRecRange& range : ranges) {
                    if (!recordingTracks && range.trackId != id) continue;
                    // The duplicate is made when the first range applies to the clip, and later
                    // ranges cut the same duplicate, so their effects add up.
                    if (!duplicate && !record->AddStream(live, &duplicate)) return nullptr;
                    if (!duplicate) return nullptr;
                    const LONG result = WipeStreamRange(record, duplicate, range.start, range.end);
                    if (result < 0) return nullptr;
                    if (result != kWipeUnchanged) changed = TRUE;
                    // The emptied duplicate has already been removed from the record, so the
                    // remaining ranges have nothing left to cut.
                    if (result == kWipeEmptied) break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    *failed = FALSE;
    if (!changed) return nullptr;
    if (!record->Swap(FALSE, TRUE, TRUE)) {
        *failed = TRUE;
        return nullptr;
    }
    // The swap above was the first run, so the action is handed over as done and its next step is
    // an undo.
    action->m_state = kDone;
    return action;
}

CString CUndoWipe::GetName() { return LoadName(kWipeName, u"Replace Recorded Range"); }
