// The state one project load shares between its readers (one load runs at a time, on the UI
// thread), and the steps every load runs before and after its reader: the warning set and the
// engine's last error emptied first; afterwards the warnings a reader left in the context, the
// cached current time, the clip order, the patches of the engine's project sent to its outputs,
// and the types that are never saved turned into the native one.
#pragma once

#include <map>
#include <memory>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;
class CTrack;
struct ILegacyMixerServices;
struct ILoadFinishingEngine;

struct ProjectLoadContext {
    CSeq* loadingSeq = nullptr;
    BOOL fromBundle = FALSE;  // set around a bundle's nested load
    CString sourcePath;       // legacy files: the base of their wave references
    LONG fileRevision = 0;
    LONG loopsCut = -1;  // a track's loop count was cut at the limit (warning 10)
    LONG engineStateIncomplete = -1;  // the legacy engine state loaded in part (warning 15)
    LONG velocityScaleCurrent = -1;   // the audio event velocities use the current scale
    std::unique_ptr<std::map<CTrack*, LONG>> trackLoopCounts;
    LONG songKey = 0;
    BYTE kindCodes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    LONG legacyTrackCount = 0;
    LONG legacyTopologyListCount = 0;  // entries of a legacy song's topology bus list
    LONG legacyAuxNameCount = 0;       // names of a legacy song's aux bus list
    // A native file's path and the audio folder text of its metrics, for the audio document.
    CString audioFolderFilePath;
    CString audioFolderText;
    // Set while the project keeps the folder it has: no native file's metrics were read yet, a
    // bundle's project (whose audio the bundle unpacks), or a template opened as a new project.
    BOOL keepAudioFolder = TRUE;
};

ProjectLoadContext& GetProjectLoadContext();
// The project under load; null outside a load.
CSeq* GetLoadingSeq();
// The project being loaded names a plug-in it could not make: load notice 11, a line of its
// report of what was not loaded, and the plug-in's name under its class id (none for GUID_NULL).
// FALSE, and nothing added, when project is not the one being loaded.
BOOL ReportPlugInNotLoaded(CSeq* project, const CString& line, const CString& plugInName, REFGUID classId);
// The path of the native file being read into project and the audio folder text of its metrics;
// FALSE outside that load and while the loader keeps the project's own folder.
BOOL GetLoadAudioFolderSource(CSeq* project, CString* filePath, CString* folderText);

// Start of a load: the context reset for the project and path, the engine's last error, the
// warning set and (outside a bundle) the last project metrics emptied.
void BeginProjectLoad(CSeq* project, LPCWSTR path);
// After the reader, with its status: the repairs older files need (track loops, audio velocities,
// an older song's mixer through mixer), the steps that follow every load (the engine link's load
// finishing through engine), then the context back at its idle values. Both faces may be null.
// Returns the final status.
LONG FinishProjectLoad(CSeq* project, LONG status, ILoadFinishingEngine* engine = nullptr,
                       ILegacyMixerServices* mixer = nullptr);
