// The audio files of a project's clips: their paths through the project's audio link and the
// consolidation of every audio clip. Kept apart from the other services so that programs which
// never touch audio files do not need the audio file layer.
#include <vector>

#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqAudioLink.h"
#include "model/Stream.h"
#include "model/Track.h"

void CSeq::CollectAudioFilePaths(std::vector<CString>* paths, CStream* clip) {
    CSeqAudioLink(this).CollectAudioFiles(paths, clip);
}

void CSeq::ReplaceAudioFilePaths(const std::vector<CString>& oldPaths, const std::vector<CString>& newPaths) {
    CSeqAudioLink(this).RelinkAudioFiles(oldPaths, newPaths);
}

BOOL CSeq::ConsolidateAllAudio() {
    BOOL any = FALSE;
    for (auto& [id, track] : m_tracks) {
        if (id == kSystemTrackId || track->IsSystemTrack()) continue;
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* clip = track->GetClipAt(i);
            if (clip && clip->IsStreamKind(1) && clip->ConsolidateAudioWithDescription()) any = TRUE;
        }
    }
    return any;
}

BOOL CSeq::HasAudioRemoved() { return m_audioBridge && m_audioBridge->HasAudioRemoved() ? TRUE : FALSE; }
