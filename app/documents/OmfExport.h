// The OMF export of a project: its audio tracks and clips as they play, each clip's audio as the
// media of its own master mob, written through the program's OMF writer.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"
#include "projectfiles/omf/OmfWriter.h"

class CSeq;

struct OmfExportChoices {
    LONG omfVersion = 2;
    BOOL packagedAudio = TRUE;
    BOOL splitTracks = FALSE;
    BOOL writeWave = TRUE;
    BOOL ignoreArchived = TRUE;
    BOOL separateBeatcells = FALSE;
};

// The project's audio tracks in order (archived ones left out when asked), each clip the part of
// its audio it plays, at its place in samples of the project's rate. The media read the audio
// when the file is written, so the project must outlive the result.
BOOL CollectOmfExport(CSeq* project, BOOL ignoreArchived, OmfWriteProject* out);

// The project written to path; kOmfWriteOk, or the writer's code with *failedPath the file that
// failed (nothing new left behind).
LONG ExportProjectToOmf(CSeq* project, LPCWSTR path, const OmfExportChoices& choices, CString* failedPath = nullptr);
