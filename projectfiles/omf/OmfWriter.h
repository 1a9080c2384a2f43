// Writes OMF files in the form the program's OMF toolkit reads back (OmfFixtureForm.txt beside
// it): one composition with a track per exported track, its clips in a sequence with fillers
// between them, and a master mob with its sound media for each clip. No outside toolkit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct OmfWriteMedia {
    CString name;  // the master mob's name (the clip's name on import)
    LONG rate = 44100;
    LONG bits = 16;  // 8, 16, 24 or 32, little-endian interleaved PCM (8-bit unsigned)
    LONG channels = 1;
    LONG frames = 0;
    // Frames [first, first + count) into out in the layout above; false when they cannot be read.
    std::function<bool(LONG first, LONG count, BYTE* out)> read;
};

struct OmfWriteClip {
    size_t media = 0;           // into OmfWriteProject::media
    LONGLONG position = 0;      // in samples of the project rate, where the clip starts
    LONGLONG mediaStart = 0;    // the first frame of the media it plays
    LONGLONG length = 0;        // in samples
};

struct OmfWriteTrack {
    CString name;
    std::vector<OmfWriteClip> clips;
};

struct OmfWriteProject {
    CString title;  // the composition's name
    LONG rate = 44100;
    std::vector<OmfWriteTrack> tracks;
    std::vector<OmfWriteMedia> media;
};

struct OmfWriteOptions {
    // Media inside the file; else each media in a file of its own beside it, which the file's
    // locators name and the import finds there.
    BOOL packagedAudio = TRUE;
};

enum : LONG {
    kOmfWriteOk = 0,
    kOmfWriteFailed = 1,     // a file could not be made or written (the disk, the folder)
    kOmfWriteBadMedia = 2,   // a media that cannot be read or described
};

// Writes the file at path (and, without packaged audio, its media files beside it). A failure
// leaves no new file behind and whatever was at path untouched; *failedPath (may be null) names
// the file that failed.
LONG WriteOmfFile(LPCWSTR path, const OmfWriteProject& project, const OmfWriteOptions& options,
                  CString* failedPath = nullptr);

// The name a media file of path gets when the audio is not packaged: the OMF's title, the media's
// number from 1 and ".omf" ("Mix, 2.omf").
CString OmfMediaFileName(LPCWSTR path, size_t media);
