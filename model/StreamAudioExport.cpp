// Writing a clip's audio to files: export to a chosen path, consolidation into a new file of the
// project's audio folder, and a loop clip's slice edits carried onto its other loops.
#include <memory>
#include <vector>

#include "model/engine/AudioExportDescription.h"
#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/LoopMarkerManager.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/engine/AudEventServices.h"
#include "model/Track.h"
#include "platform/mfc/String.h"

namespace {

// Renders the first audio event of an audio stream to a file, either at the caller's path or under
// a new name from the project's services, and can then point the event at that new file. Joining
// and re-pointing work on clones held by AudEventCopy, so a failed join or file lookup never
// reaches the stream's own event. Where audio is held, the bridge is paused and emptied of the
// stream's events before the change, and filled again from the events found afterwards.
// Separately, one loop slice's audio can be copied onto the slices at the same place in the other
// periods.
struct AudEventDeleter {
    void operator()(CAudEvent* e) const { DeleteAudEvent(e); }
};
using AudEventCopy = std::unique_ptr<CAudEvent, AudEventDeleter>;

// Null stands both for an index outside the event list and for an event without audio, so callers
// need a single test.
CAudEvent* AudioOf(CStream* stream, LONG i) {
    CEvent* e = i >= 0 && i < stream->GetEventCount() ? stream->GetEventAt(i) : nullptr;
    return e ? e->GetAudEvent() : nullptr;
}

}  // namespace

// Writes to the events whose index equals i modulo the period and returns how many were written.
// With a period of 4 and i = 6, the loop visits 2, 6, 10 and so on, and skips 6 itself.
LONG CStream::PropagatePatternAudio(LONG i) {
    if (GetPatternValue() == 0) return 0;
    const CAudEvent* source = AudioOf(this, i);
    const LONG period = m_loopRemix ? m_loopRemix->GetPeriod(1) : 0;
    // Has to come before the modulo below: a period of 0 would divide by zero, and a negative i
    // has already given a null source.
    if (!source || period < 1) return 0;
    LONG written = 0;
    for (LONG j = i % period; j < GetEventCount(); j += period) {
        if (j == i) continue;
        // An index without audio is passed over and not counted, so the result can be smaller than
        // the number of repeats.
        if (CAudEvent* repeat = AudioOf(this, j)) {
            *repeat = *source;
            ++written;
        }
    }
    return written;
}

// A loop clip is written as one period, slices 0 to period - 1 joined in order; another clip gives
// its first audio event alone.
BOOL CStream::ExportAudio(const WCHAR* path, BOOL withDescription) {
    if (!path || !IsStreamKind(1) || !AudioOf(this, 0)) return FALSE;
    // Both getters answer 0 without a remix object, so a true value also means that m_loopRemix
    // can be dereferenced below.
    const BOOL loop = GetPatternValue() != 0 && GetPatternCount() != 0;
    // The joins below lengthen the clip, so they are made on a clone and the stream's first slice
    // keeps its own length.
    AudEventCopy source(AudioOf(this, 0)->Clone());
    if (!source) return FALSE;
    std::vector<LONGLONG> markers;
    if (loop) {
        const LONG period = m_loopRemix->GetPeriod(1);
        for (LONG j = 1; j < period; ++j) {
            const CAudEvent* slice = AudioOf(this, j);
            // A loop with a hole or a failed join would write a wrong file: write none.
            if (!slice || !source->AppendClip(slice, source->GetLength())) return FALSE;
        }
        // Leaves out just the markers of kind 1 whose disabled field is set; markers of other
        // kinds are written whatever that field holds.
        for (const LoopMarker& m : m_loopRemix->GetMarkers().GetMarkers())
            if (m.kind != 1 || m.disabled == 0) markers.push_back(m.samplePosition);
    }
    CAudioExportDescription description;
    if (withDescription) DescribeAudioExport(&description);
    CSeq* project = GetProject();
    IFileSys* fileSys = AudEventServicesOf(project)->GetDocumentFileSys(project ? project->GetAudioDocument() : nullptr);
    if (!fileSys) return FALSE;
    return source->WriteToFile(fileSys, path, source->GetChannelCount(), markers.empty() ? nullptr : markers.data(),
                               static_cast<LONG>(markers.size()), withDescription ? &description : nullptr);
}

// The caller's path is assigned only after the write has succeeded, so on FALSE it still holds
// what it held before.
BOOL WriteAudioToNewFile(CStream* stream, CAudEvent* audio, const std::vector<LONGLONG>& markers,
                         const CAudioExportDescription* description, CString* path) {
    if (!stream || !audio || !path) return FALSE;
    CSeq* project = stream->GetProject();
    CAudDocument* document = project ? project->GetAudioDocument() : nullptr;
    CTrack* track = stream->GetTrack();
    // The project's own clips name, write and find the file.
    IAudEventServices* services = AudEventServicesOf(project);
    CString name;
    // A stream without a track passes -1 as the track id. An empty name counts as a failure even
    // if the call reports success.
    if (!services->CreateAudioFileName(document, &name, 3, track ? track->GetId() : -1) || name.GetLength() == 0) return FALSE;
    IFileSys* fileSys = services->GetDocumentFileSys(document);
    if (!fileSys || !audio->WriteToFile(fileSys, name.GetString(), audio->GetChannelCount(),
                                        markers.empty() ? nullptr : markers.data(), LONG(markers.size()), description))
        return FALSE;
    *path = name;
    return TRUE;
}

// A null stream becomes null audio, which the callee refuses. No markers are passed.
BOOL WriteStreamAudioToNewFile(CStream* stream, const CAudioExportDescription* description, CString* path) {
    return WriteAudioToNewFile(stream, stream ? AudioOf(stream, 0) : nullptr, {}, description, path);
}

namespace {

// The event only changes once the file is found again, so a failure loses nothing.
BOOL PointFirstAudio(CStream* stream, const WCHAR* path) {
    CAudEvent* audio = AudioOf(stream, 0);
    CSeq* project = stream->GetProject();
    if (!audio || !path) return FALSE;
    AudEventCopy pointed(audio->Clone());
    if (!pointed) return FALSE;
    // Emptied before the lookup, so that no segment of the old audio remains beside the file found
    // for the path.
    pointed->RemoveAllSegments();
    if (!AudEventServicesOf(project)->FindFileRefByName(pointed.get(), project ? project->GetAudioDocument() : nullptr, path))
        return FALSE;
    *audio = *pointed;
    return TRUE;
}

// Renders the stream's first audio event into a new file and points it there.
BOOL ConsolidateFirstAudio(CStream* stream, const CAudioExportDescription* description) {
    CString path;
    return WriteStreamAudioToNewFile(stream, description, &path) && PointFirstAudio(stream, path.GetString());
}

// The second hold call runs whatever the change returned, so a failed change also gets its audio
// registered again and the pause ended.
template <typename Change>
BOOL WithAudioHeld(CStream* stream, Change change) {
    HoldStreamAudio(stream, TRUE);
    const BOOL done = change();
    HoldStreamAudio(stream, FALSE);
    return done;
}

}  // namespace

// Calls come in pairs, TRUE before an edit and FALSE after it; without a bridge neither does
// anything.
void HoldStreamAudio(CStream* stream, BOOL hold) {
    CSeqAudBridge* bridge = stream ? stream->GetAudioBridge() : nullptr;
    if (!bridge) return;
    if (hold) {
        // The pause begins before the removal and ends after the last event is added back, so the
        // bridge doesn't run with half of the stream's audio registered.
        bridge->SetPaused(TRUE);
        if (stream->GetAudioEventCount() > 0) bridge->RemoveAllAudio(stream);
        return;
    }
    // Walks the events as they are now, so what gets registered is the result of the edit and not
    // a remembered list.
    for (LONG i = 0; i < stream->GetEventCount(); ++i)
        if (CEvent* e = stream->GetEventAt(i); e && e->GetAudEvent()) bridge->AddAudioEvent(stream, e);
    bridge->SetPaused(FALSE);
}

BOOL PointStreamAudioAtFile(CStream* stream, const WCHAR* path) {
    if (!stream || !path) return FALSE;
    return WithAudioHeld(stream, [&] { return PointFirstAudio(stream, path); });
}

BOOL CStream::ConsolidateAudio() {
    // Only the first event would be rendered, which for a loop clip is a single slice, so loop
    // clips are refused.
    if (GetPatternCount() != 0) return FALSE;
    return ConsolidateFirstAudio(this, nullptr);
}

BOOL CStream::ConsolidateAudioWithDescription() {
    if (!IsStreamKind(1)) return FALSE;
    if (GetPatternCount() != 0) {
        // A loop clip's slices stay registered as they are.
        if (CSeqAudBridge* bridge = GetAudioBridge()) {
            bridge->SetPaused(TRUE);
            bridge->SetPaused(FALSE);
        }
        return FALSE;
    }
    CAudioExportDescription description;
    DescribeAudioExport(&description);
    return WithAudioHeld(this, [&] { return ConsolidateFirstAudio(this, &description); });
}
