// Names of the new audio files a project writes (recordings, consolidated and processed clips):
// readable names built from the project, the track and the purpose, numbered until free, in the
// project's audio folder.
#pragma once

#include <string>

#include "platform/win/Types.h"

class CAudDocument;

struct AudioFileNameRequest {
    LPCWSTR projectName = nullptr;  // null or empty: the document's own (when kind is not 0)
    // 2 recording, 3 consolidated clip, 4 processed clip, 5 bounce; 0 names only the project.
    LONG kind = 0;
    LPCWSTR trackName = nullptr;
    LPCWSTR folder = nullptr;  // null or empty: the document's data folder
    LONG fileType = 1;         // 1: a wave file
    BOOL strict = FALSE;       // only ASCII letters, digits and "-_." in the name
};

// The path of a file that does not exist yet. counter: the document's file-name counter, raised
// once for every candidate. Empty when the string table has no template for the file type.
std::u16string MakeAudioFileName(const CAudDocument& document, const AudioFileNameRequest& request, LONG* counter);
