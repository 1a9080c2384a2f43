/*
 * Walks the audio clips of a project's regular tracks to list the files they play, to point them
 * at other files, or to copy audio from outside the project's audio folder into new files. The two
 * walkers, ForEachAudioClip and ForEachAudioEvent, feed the listing and relinking; consolidation
 * uses the first and then works clip by clip. Changes to segments come last: the files they need
 * are opened and checked first, and the stream's audio is held while its segments are switched.
 * Regions already copied are remembered for the length of one consolidation run, so that clips
 * playing the same audio can share a new file.
 */
#include "model/SeqAudioLink.h"

#include <map>
#include <memory>

#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "model/engine/AudioExportDescription.h"

// Pairs a stretch of an existing file with the path of the new file that holds its copy. The
// replacement stays empty until that copy is written or an earlier one is taken over.
struct CSeqAudioLink::Region {
    AudSegmentFile source;
    CString replacement;
};

namespace {

// Null stands both for an index past the end and for an event that carries no audio, so callers
// can walk a mixed event list with one test.
CAudEvent* AudioAt(CStream* stream, LONG i) {
    CEvent* e = i < stream->GetEventCount() ? stream->GetEventAt(i) : nullptr;
    return e ? e->GetAudEvent() : nullptr;
}

// Looks at the first event only: a stream whose first event is not audio gives null even if audio
// follows.
CAudEvent* FirstAudio(CStream* stream) {
    CEvent* e = stream->GetEventCount() > 0 ? stream->GetEventAt(0) : nullptr;
    return e ? e->GetAudEvent() : nullptr;
}

// Calls visit for every audio clip of the regular tracks (only the given one when not null);
// FALSE when a track cannot be had.
template <typename Visit>
BOOL ForEachAudioClip(CSeq* project, CStream* only, Visit visit) {
    // FALSE does not mean that nothing happened: clips of the tracks before the failing one have
    // already been visited. A visitor that changes clips must allow for that, or collect first and
    // act after the walk as RelinkAudioFiles does.
    if (!project) return FALSE;
    const LONG count = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) return FALSE;
        if (track->IsSystemTrack()) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            if (clip && (!only || clip == only) && clip->IsStreamKind(1)) visit(clip);
        }
    }
    return TRUE;
}

// Calls visit (clip, audio event, its file segments) for every audio event of the clip.
template <typename Visit>
void ForEachAudioEvent(IAudEventServices* services, CStream* clip, Visit visit) {
    // One vector serves all events, so the list a visitor receives holds only during that call;
    // whatever is needed later must be copied. Events whose segment files cannot be had are passed
    // over silently.
    std::vector<AudSegmentFile> files;
    for (LONG e = 0; e < clip->GetEventCount(); ++e) {
        CEvent* event = clip->GetEventAt(e);
        CAudEvent* audio = event ? event->GetAudEvent() : nullptr;
        if (audio && services->GetSegmentFiles(audio, &files)) visit(audio, files);
    }
}

BOOL SameFile(const AudSegmentFile& a, const AudSegmentFile& b) {
    // Only a file that cannot be found falls back on its name.
    if (a.identified && b.identified) return a.device == b.device && a.inode == b.inode;
    return a.path.CompareNoCase(b.path.GetString()) == 0;
}

// The start must match as well as the file window, because a shared copy replaces the clip's audio
// as a whole. The same samples placed later in their event are a different region.
BOOL SameRegion(const AudSegmentFile& a, const AudSegmentFile& b) {
    return a.start == b.start && a.fileOffset == b.fileOffset && a.length == b.length && SameFile(a, b);
}

BOOL IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// "a/b/c.wav" gives "a/b", "/c.wav" keeps "/" and a bare "c.wav" gives an empty folder. Both kinds
// of slash count as separators.
CString FolderOf(const CString& path) {
    int at = path.GetLength();
    while (at > 0 && !IsSeparator(path[at - 1])) --at;
    while (at > 1 && IsSeparator(path[at - 1])) --at;
    return path.Left(at);
}

// Brings a folder to the form FolderOf returns, so the two can be compared: "a/b/" becomes "a/b",
// while a lone "/" stays.
CString WithoutTrailingSeparators(CString folder) {
    int n = folder.GetLength();
    while (n > 1 && IsSeparator(folder[n - 1])) --n;
    return folder.Left(n);
}

}  // namespace

// Bit 0 survives only for an audio track with the engine attached that is not the system track and
// whose project is not being loaded. Bit 2 is added for anything that is not an audio track, a
// null track included: flags 1 with a null track gives 4. Other bits pass through, and a bit 2
// already set is not cleared.
LONG CSeqAudioLink::EngineTrackFlags(CTrack* track, LONG flags, BOOL engineAttached) {
    const BOOL audio = track && track->IsAudioTrack();
    CSeq* project = track ? track->GetProject() : nullptr;
    if (!audio || !engineAttached || !track || track->GetId() == CSeq::kSystemTrackId ||
        (project && project->IsBeingLoaded()))
        flags &= ~1L;
    if (!audio) flags |= 4;
    return flags;
}

// Adds to the caller's list without emptying it first, so paths already there are not repeated and
// also count towards a TRUE result.
BOOL CSeqAudioLink::CollectAudioFiles(std::vector<CString>* paths, CStream* only) {
    if (!paths) return FALSE;
    IAudEventServices* services = AudEventServicesOf(m_project);
    std::vector<AudSegmentFile> listed;
    const BOOL walked = ForEachAudioClip(m_project, only, [&](CStream* clip) {
        ForEachAudioEvent(services, clip, [&](CAudEvent*, const std::vector<AudSegmentFile>& files) {
            for (const AudSegmentFile& f : files) {
                BOOL known = FALSE;
                // An identified file reached under two names is listed once, under the first name
                // met. Entries the caller brought along have no identity here and are compared by
                // exact text in the next loop.
                for (const AudSegmentFile& l : listed) known = known || (f.identified && l.identified ? SameFile(f, l) : FALSE);
                for (const CString& p : *paths) known = known || p == f.path;
                if (known) continue;
                listed.push_back(f);
                paths->push_back(f.path);
            }
        });
    });
    return walked && !paths->empty() ? TRUE : FALSE;
}

// Works in three passes: collect the segments that play an old path, open and check every new
// file, then switch the segments. A failure in the first two leaves the project as it was. The two
// lists run in parallel, and an empty new path means that its old path is left alone. With no
// matching segment the result is still TRUE.
BOOL CSeqAudioLink::RelinkAudioFiles(const std::vector<CString>& oldPaths, const std::vector<CString>& newPaths) {
    if (oldPaths.size() != newPaths.size()) return FALSE;
    IAudEventServices* services = AudEventServicesOf(m_project);
    struct Match {
        CStream* clip;
        CAudEvent* audio;
        LONG segment;
        size_t path;
        LONG offset;
        // The end is kept in 64 bits because offset plus length may not fit a LONG.
        LONGLONG end;
    };
    std::vector<Match> matches;
    const BOOL walked = ForEachAudioClip(m_project, nullptr, [&](CStream* clip) {
        ForEachAudioEvent(services, clip, [&](CAudEvent* audio, const std::vector<AudSegmentFile>& files) {
            for (const AudSegmentFile& f : files)
                for (size_t i = 0; i < oldPaths.size(); ++i)
                    if (newPaths[i].GetLength() != 0 && f.path.CompareNoCase(oldPaths[i].GetString()) == 0) {
                        matches.push_back({clip, audio, f.index, i, f.fileOffset, LONGLONG(f.fileOffset) + f.length});
                        break;
                    }
        });
    });
    // A null project also ends here, before m_project is used below.
    if (!walked) return FALSE;

    // Every file the segments will play is opened, and must hold their windows, before one changes.
    std::map<size_t, IAudFileHold*> holds;
    auto releaseAll = [&] {
        for (auto& [i, hold] : holds) hold->Release();
    };
    CAudDocument* document = m_project->GetAudioDocument();
    for (const Match& m : matches) {
        // One hold per path index serves all matches of that path. The lookup creates a null
        // entry, which has to be erased when the open fails, since releaseAll calls Release on
        // every entry in the map.
        IAudFileHold*& hold = holds[m.path];
        if (!hold) hold = services->OpenAudioFile(document, newPaths[m.path].GetString());
        if (!hold || m.end > hold->GetLength()) {
            if (!hold) holds.erase(m.path);
            releaseAll();
            return FALSE;
        }
    }
    BOOL all = TRUE;
    for (size_t at = 0; at < matches.size();) {
        CStream* clip = matches[at].clip;
        HoldStreamAudio(clip, TRUE);
        // The walk collected matches clip by clip, so those of one clip lie next to each other and
        // a single hold covers them all. Reordering the matches would hold and release the same
        // clip repeatedly.
        for (; at < matches.size() && matches[at].clip == clip; ++at) {
            const Match& m = matches[at];
            // A failed switch makes the result FALSE but neither stops nor undoes the others.
            if (!services->SetSegmentFile(m.audio, m.segment, holds[m.path], m.offset)) all = FALSE;
        }
        HoldStreamAudio(clip, FALSE);
    }
    releaseAll();
    return all;
}

// Judges by the files of the stream's first event. Only files directly in the audio folder count
// as inside: with the folder "p/audio", "p/audio/x.wav" is inside, while "p/audio/sub/x.wav" is
// external. If the folder or the segment files cannot be had, the answer is FALSE and
// consolidation leaves the stream alone.
BOOL CSeqAudioLink::StreamUsesExternalAudio(CStream* stream) {
    CAudEvent* audio = stream ? FirstAudio(stream) : nullptr;
    if (!audio || !m_project) return FALSE;
    IAudEventServices* services = AudEventServicesOf(m_project);
    CString folder;
    std::vector<AudSegmentFile> files;
    if (!services->GetAudioFolder(m_project->GetAudioDocument(), &folder) || !services->GetSegmentFiles(audio, &files))
        return FALSE;
    folder = WithoutTrailingSeparators(folder);
    for (const AudSegmentFile& f : files)
        if (FolderOf(f.path).CompareNoCase(folder.GetString()) != 0) return TRUE;
    return FALSE;
}

BOOL CSeqAudioLink::ConsolidateExternalAudio(BOOL exportBwf) {
    // Both lists live across the whole walk, which is what lets a later clip reuse an earlier
    // clip's copy.
    std::vector<Region> copied, layouts;
    BOOL any = FALSE;
    const BOOL walked = ForEachAudioClip(m_project, nullptr, [&](CStream* clip) {
        if (ConsolidateStream(clip, exportBwf, &copied, &layouts)) any = TRUE;
    });
    // FALSE can also follow a walk that broke off after some clips were already consolidated.
    return walked && any ? TRUE : FALSE;
}

// Copies the file stretches behind one pass of the loop and then points the pieces of all passes
// at the copies. Keeping the slices as separate events is the reason this does not go through the
// single-file path of ConsolidateStream.
BOOL CSeqAudioLink::ConsolidateSlicedLoop(CStream* stream, BOOL exportBwf, std::vector<Region>* layouts) {
    IAudEventServices* services = AudEventServicesOf(m_project);
    CAudDocument* document = m_project->GetAudioDocument();
    const LONG perLoop = stream->GetPatternCount();
    // The stretches of one file the first loop's slices play, in order.
    std::vector<Region> stretches;
    std::vector<AudSegmentFile> files;
    LONG slices = 0;
    for (LONG i = 0; i < stream->GetEventCount() && slices < perLoop; ++i) {
        CAudEvent* audio = AudioAt(stream, i);
        if (!audio) continue;
        ++slices;
        // A silent piece has no file to copy from: such a loop stays as it is.
        if (!services->GetSegmentFiles(audio, &files) || files.empty() || LONG(files.size()) != audio->GetSegmentCount())
            return FALSE;
        for (const AudSegmentFile& f : files) {
            AudSegmentFile* last = stretches.empty() ? nullptr : &stretches.back().source;
            // Slices that follow on without a gap in the same file merge: offset 0 with length
            // 100, then offset 100 with length 50, make one stretch of 150. A slice at offset 120
            // instead would begin a new stretch.
            if (last && SameFile(*last, f) && LONGLONG(last->fileOffset) + last->length == f.fileOffset)
                last->length += f.length;
            else
                stretches.push_back({f, CString()});
        }
    }
    if (stretches.empty()) return FALSE;

    // The slices keep their own cut points; the new files carry no marker list (the audio file
    // layer writes none yet).
    const std::vector<LONGLONG> markers;
    CAudioExportDescription description;
    if (exportBwf) stream->DescribeAudioExport(&description);
    for (Region& s : stretches) {
        // A copy made for an earlier loop is taken over only if file, offset and length all agree.
        // With exportBwf every stretch is written anew, as the file carries this stream's own
        // description.
        if (!exportBwf)
            for (const Region& l : *layouts)
                if (SameFile(l.source, s.source) && l.source.fileOffset == s.source.fileOffset &&
                    l.source.length == s.source.length)
                    s.replacement = l.replacement;
        if (!s.replacement.IsEmpty()) continue;
        // The stretch as an event of its own: the whole file, cut down to the stretch.
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> piece(services->CreateAudEvent(), DeleteAudEvent);
        if (!piece || !services->FindFileRefByName(piece.get(), document, s.source.path.GetString())) return FALSE;
        const LONG fileLength = piece->GetLength();
        const LONG begin = s.source.fileOffset, end = s.source.fileOffset + s.source.length;
        // The tail goes before the head, because removing the head first would shift the end
        // position. For a file of 1000 and a stretch from 200 to 500, 500 to 1000 is removed, then
        // 0 to 200, which leaves 300. The final length check catches a cut that did not come out
        // exactly.
        if (end > fileLength || (end < fileLength && !piece->RemoveRange(end, fileLength)) ||
            (begin > 0 && !piece->RemoveRange(0, begin)) || piece->GetLength() != s.source.length)
            return FALSE;
        if (!WriteAudioToNewFile(stream, piece.get(), markers, exportBwf ? &description : nullptr, &s.replacement))
            return FALSE;
        // Remembered as soon as the file is written, so a later loop can use the copy even if this
        // one fails further down.
        if (!exportBwf) layouts->push_back(s);
    }

    // Every file is held and every piece of every loop found in its copy before one changes.
    std::vector<IAudFileHold*> holds;
    auto releaseAll = [&] {
        for (IAudFileHold* h : holds) h->Release();
    };
    // Holds are added in stretch order and any failure returns, so holds[k] belongs to
    // stretches[k]; the moves below rely on that.
    for (const Region& s : stretches) {
        IAudFileHold* hold = services->OpenAudioFile(document, s.replacement.GetString());
        if (hold) holds.push_back(hold);
        if (!hold || hold->GetLength() < s.source.length) {
            releaseAll();
            return FALSE;
        }
    }
    struct Move {
        CAudEvent* audio;
        LONG index;
        size_t stretch;
        LONG offset;
    };
    std::vector<Move> moves;
    for (LONG i = 0; i < stream->GetEventCount(); ++i) {
        CAudEvent* audio = AudioAt(stream, i);
        if (!audio || !services->GetSegmentFiles(audio, &files)) continue;
        for (const AudSegmentFile& f : files)
            for (size_t k = 0; k < stretches.size(); ++k) {
                const AudSegmentFile& s = stretches[k].source;
                if (SameFile(f, s) && f.fileOffset >= s.fileOffset &&
                    LONGLONG(f.fileOffset) + f.length <= LONGLONG(s.fileOffset) + s.length) {
                    // The new file begins where the stretch began, so the offset becomes relative:
                    // a piece at 300 in a stretch from 200 plays from 100.
                    moves.push_back({audio, f.index, k, f.fileOffset - s.fileOffset});
                    break;
                }
            }
    }
    HoldStreamAudio(stream, TRUE);
    BOOL all = TRUE;
    for (const Move& m : moves)
        if (!services->SetSegmentFile(m.audio, m.index, holds[m.stretch], m.offset)) all = FALSE;
    HoldStreamAudio(stream, FALSE);
    releaseAll();
    return all;
}

// Returns TRUE only if the stream was changed successfully; a stream whose first event is already
// in the audio folder gives FALSE. Patterned streams with more than one audio event go to
// ConsolidateSlicedLoop, the others are written to a single new file or share one.
BOOL CSeqAudioLink::ConsolidateStream(CStream* stream, BOOL exportBwf, std::vector<Region>* copied,
                                      std::vector<Region>* layouts) {
    if (!StreamUsesExternalAudio(stream)) return FALSE;
    if (stream->GetPatternCount() != 0 && stream->GetAudioEventCount() > 1)
        return ConsolidateSlicedLoop(stream, exportBwf, layouts);
    IAudEventServices* services = AudEventServicesOf(m_project);
    std::vector<AudSegmentFile> files;
    if (!services->GetSegmentFiles(FirstAudio(stream), &files) || files.empty()) return FALSE;
    // Only a clip that plays one region can take another's copy of it: the copy of a clip of
    // several pieces holds them all.
    const BOOL shareable = !exportBwf && files.size() == 1 && FirstAudio(stream)->GetSegmentCount() == 1;
    if (shareable)
        for (const Region& r : *copied)
            if (SameRegion(r.source, files[0])) return PointStreamAudioAtFile(stream, r.replacement.GetString());
    CAudioExportDescription description;
    if (exportBwf) stream->DescribeAudioExport(&description);
    CString path;
    // The order matters: the new file has to exist, and its path be filled in, before the stream
    // is pointed at it. If writing fails, the stream keeps its old files.
    if (!WriteStreamAudioToNewFile(stream, exportBwf ? &description : nullptr, &path) ||
        !PointStreamAudioAtFile(stream, path.GetString()))
        return FALSE;
    // files was read before the stream was switched, so files[0] still names the original region,
    // which is what later clips are compared with.
    if (shareable) copied->push_back({files[0], path});
    return TRUE;
}
