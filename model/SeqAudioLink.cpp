#include "model/SeqAudioLink.h"

#include <map>

#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "model/engine/AudioExportDescription.h"

struct CSeqAudioLink::Region {
    AudSegmentFile source;
    CString replacement;
};

namespace {

CAudEvent* FirstAudio(CStream* stream) {
    CEvent* e = stream->GetEventCount() > 0 ? stream->GetEventAt(0) : nullptr;
    return e ? e->GetAudEvent() : nullptr;
}

// Calls visit for every audio clip of the regular tracks (only the given one when not null);
// FALSE when a track cannot be had.
template <typename Visit>
BOOL ForEachAudioClip(CSeq* project, CStream* only, Visit visit) {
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

BOOL SameRegion(const AudSegmentFile& a, const AudSegmentFile& b) {
    return a.start == b.start && a.fileOffset == b.fileOffset && a.length == b.length && SameFile(a, b);
}

BOOL IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

CString FolderOf(const CString& path) {
    int at = path.GetLength();
    while (at > 0 && !IsSeparator(path[at - 1])) --at;
    while (at > 1 && IsSeparator(path[at - 1])) --at;
    return path.Left(at);
}

CString WithoutTrailingSeparators(CString folder) {
    int n = folder.GetLength();
    while (n > 1 && IsSeparator(folder[n - 1])) --n;
    return folder.Left(n);
}

}  // namespace

LONG CSeqAudioLink::EngineTrackFlags(CTrack* track, LONG flags, BOOL engineAttached) {
    const BOOL audio = track && track->IsAudioTrack();
    CSeq* project = track ? track->GetProject() : nullptr;
    if (!audio || !engineAttached || !track || track->GetId() == CSeq::kSystemTrackId ||
        (project && project->IsBeingLoaded()))
        flags &= ~1L;
    if (!audio) flags |= 4;
    return flags;
}

BOOL CSeqAudioLink::CollectAudioFiles(std::vector<CString>* paths, CStream* only) {
    if (!paths) return FALSE;
    IAudEventServices* services = AudEventServicesOf(m_project);
    std::vector<AudSegmentFile> listed;
    const BOOL walked = ForEachAudioClip(m_project, only, [&](CStream* clip) {
        ForEachAudioEvent(services, clip, [&](CAudEvent*, const std::vector<AudSegmentFile>& files) {
            for (const AudSegmentFile& f : files) {
                BOOL known = FALSE;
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

BOOL CSeqAudioLink::RelinkAudioFiles(const std::vector<CString>& oldPaths, const std::vector<CString>& newPaths) {
    if (oldPaths.size() != newPaths.size()) return FALSE;
    IAudEventServices* services = AudEventServicesOf(m_project);
    struct Match {
        CStream* clip;
        CAudEvent* audio;
        LONG segment;
        size_t path;
        LONGLONG end;
    };
    std::vector<Match> matches;
    const BOOL walked = ForEachAudioClip(m_project, nullptr, [&](CStream* clip) {
        ForEachAudioEvent(services, clip, [&](CAudEvent* audio, const std::vector<AudSegmentFile>& files) {
            for (const AudSegmentFile& f : files)
                for (size_t i = 0; i < oldPaths.size(); ++i)
                    if (newPaths[i].GetLength() != 0 && f.path.CompareNoCase(oldPaths[i].GetString()) == 0) {
                        matches.push_back({clip, audio, f.index, i, LONGLONG(f.fileOffset) + f.length});
                        break;
                    }
        });
    });
    if (!walked) return FALSE;

    // Every file the segments will play is opened, and must hold their windows, before one changes.
    std::map<size_t, IAudFileHold*> holds;
    auto releaseAll = [&] {
        for (auto& [i, hold] : holds) hold->Release();
    };
    CAudDocument* document = m_project->GetAudioDocument();
    for (const Match& m : matches) {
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
        for (; at < matches.size() && matches[at].clip == clip; ++at) {
            const Match& m = matches[at];
            if (!services->SetSegmentFile(m.audio, m.segment, holds[m.path])) all = FALSE;
        }
        HoldStreamAudio(clip, FALSE);
    }
    releaseAll();
    return all;
}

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
    std::vector<Region> copied;
    BOOL any = FALSE;
    const BOOL walked = ForEachAudioClip(m_project, nullptr, [&](CStream* clip) {
        if (ConsolidateStream(clip, exportBwf, &copied)) any = TRUE;
    });
    return walked && any ? TRUE : FALSE;
}

BOOL CSeqAudioLink::ConsolidateStream(CStream* stream, BOOL exportBwf, std::vector<Region>* copied) {
    // Slices of a loop clip each play their own window: they are not rewritten here.
    if (stream->GetPatternCount() != 0 || !StreamUsesExternalAudio(stream)) return FALSE;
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
    if (!WriteStreamAudioToNewFile(stream, exportBwf ? &description : nullptr, &path) ||
        !PointStreamAudioAtFile(stream, path.GetString()))
        return FALSE;
    if (shareable) copied->push_back({files[0], path});
    return TRUE;
}
