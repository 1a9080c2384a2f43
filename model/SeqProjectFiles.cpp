#include "model/SeqProjectFiles.h"

#include "model/Seq.h"
#include "model/Track.h"

LONG CSeq::ReadFile(CFile* file, LPCWSTR path, BOOL metricsFlag, const ProjectReadOptions& options) {
    return m_services.projectFiles->ReadFile(this, file, path, metricsFlag, options);
}

// Tracks bound while the file was read made no connections (a track's own settings were not all
// there yet): each audio track makes them now, in display order.
LONG CSeq::LoadFile(CFile* file, LPCWSTR path, BOOL metricsFlag, const ProjectReadOptions& options) {
    const LONG result = ReadFile(file, path, metricsFlag, options);
    if (result < 9) return result;
    const LONG count = GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(GetTrack(i, &track)) && track && track->IsAudioTrack()) track->CreateAudioConnections();
    }
    return result;
}

LONG CSeq::LoadMidiFile(CFile* file) { return m_services.projectFiles->LoadMidiFile(this, file); }

LONG CSeq::SaveFile(CFile* file) { return m_services.projectFiles->SaveFile(this, file); }
