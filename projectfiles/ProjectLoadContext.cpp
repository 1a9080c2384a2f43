/*
 * Brackets a project load with shared steps around one global record. BeginProjectLoad marks the
 * project and resets the record, a format's reader leaves counts, flags and paths in it, and
 * FinishProjectLoad turns those into repairs, warnings and a final status before it lets the
 * project go. A status of 9 or more means the project was loaded; several steps can change it, so
 * it is tested again between them.
 */
#include "projectfiles/ProjectLoadContext.h"

#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/PendingPlugInStates.h"
#include "model/ProjMetrics.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"
#include "projectfiles/LegacyMixerUpgrade.h"
#include "projectfiles/LegacyRepairs.h"
#include "projectfiles/ProjectOpen.h"
#include "seqengine/MidiDevices.h"

namespace {

ProjectLoadContext g_context;

void ForgetAudioFolder(ProjectLoadContext& c) {
    c.audioFolderFilePath.Empty();
    c.audioFolderText.Empty();
    c.keepAudioFolder = TRUE;
}

// The engine's project hears the patches of its tracks at once.
void SendTrackPatches(CSeq* project) {
    if (ProjectServicesOf(project).engineObjects->GetEngineSeq() != project) return;
    std::vector<LONG> ids;
    if (FAILED(project->GetTrackIds(&ids, FALSE))) return;
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track || track->IsSystemTrack()) continue;
        const CStrip& strip = track->GetStrip();
        // Patch 0 is a real patch, so -1 alone stands for none. A track with a negative output is
        // passed over too.
        if (strip.GetOutput() < 0 || strip.GetPatch() == -1) continue;
        CEvent patch(EventKind::PATCH, strip.GetBank(), strip.GetPatch());
        PreviewEventOnTrack(track, patch, 0, 0);
    }
}

}  // namespace

ProjectLoadContext& GetProjectLoadContext() { return g_context; }
CSeq* GetLoadingSeq() { return g_context.loadingSeq; }

BOOL ReportPlugInNotLoaded(CSeq* project, const CString& line, const CString& plugInName, REFGUID classId) {
    // The null test matters outside a load: loadingSeq is null then, and a null project would
    // compare equal to it and be used below.
    if (!project || project != g_context.loadingSeq) return FALSE;
    project->AddFileResult(11);
    project->AddMissingComponent(line);
    if (classId != GUID_NULL) project->AddMissingPlugIn(classId, plugInName);
    return TRUE;
}

BOOL GetLoadAudioFolderSource(CSeq* project, CString* filePath, CString* folderText) {
    const ProjectLoadContext& c = g_context;
    if (!project || project != c.loadingSeq || c.keepAudioFolder) return FALSE;
    if (filePath) *filePath = c.audioFolderFilePath;
    if (folderText) *folderText = c.audioFolderText;
    return TRUE;
}

void BeginProjectLoad(CSeq* project, LPCWSTR path) {
    ProjectLoadContext& c = g_context;
    // A project left over from a load that did not finish loses its mark before the pointer to it
    // is replaced.
    if (c.loadingSeq && c.loadingSeq != project) c.loadingSeq->SetBeingLoaded(FALSE);
    c.loadingSeq = project;
    if (project) project->SetBeingLoaded(TRUE);
    SetSeqLastError(S_OK);
    if (project) project->ClearFileResults();
    c.sourcePath = path ? CString(path) : CString();
    if (!c.fromBundle) c.fileRevision = 0;  // a bundle's song keeps the revision its pre-scan found
    c.loopsCut = 0;
    c.engineStateIncomplete = 0;
    c.velocityScaleCurrent = 0;
    c.trackLoopCounts.reset();
    c.songKey = 0;
    for (BYTE& code : c.kindCodes) code = 0xFF;
    if (!c.fromBundle) GetLastProjMetrics().Reset();
    // Read after the reset above, so an ordinary load starts from emptied metrics, while a
    // bundle's song takes over the count already there.
    c.legacyTrackCount = GetLastProjMetrics().m_nTrackCount;
    c.legacyTopologyListCount = 0;
    c.legacyAuxNameCount = 0;
    ForgetAudioFolder(c);
}

LONG FinishProjectLoad(CSeq* project, LONG status, ILoadFinishingEngine* engine, ILegacyMixerServices* mixer) {
    ProjectLoadContext& c = g_context;
    // Runs whatever the reader's status was and may change it, so it comes before the warnings are
    // chosen.
    if (project && c.trackLoopCounts && !c.trackLoopCounts->empty()) ExpandLegacyTrackLoops(project, &status);
    if (project && status >= 9) {
        // One warning replaces the reader's status, cut loops first: with 22 from the reader,
        // loopsCut 2 and engineStateIncomplete 1, the result is 10 and not 15.
        if (c.loopsCut > 0)
            status = 10;
        else if (c.engineStateIncomplete > 0)
            status = 15;
        if (status >= 9 && c.velocityScaleCurrent == 0) ConvertLegacyAudioVelocities(project, &status);
        status = project->AddFileResult(status);
    }
    const LONG revision = c.fileRevision;
    // At -1 these pass neither the tests for more than 0 nor the one for exactly 0, so outside a
    // load they raise no warning and start no velocity conversion.
    c.loopsCut = c.velocityScaleCurrent = c.engineStateIncomplete = -1;
    c.sourcePath.Empty();
    ForgetAudioFolder(c);

    if (project && status >= 9 && project->GetFileType() != kFileTypeNative && revision < 10)
        ResetAudioDocumentForImport(project, &status);
    if (project && status >= 9) {
        project->GetNowTime();  // the cached current time from the time server
        // An older song's mixer; declining its progress question ends the load with 2, what was
        // upgraded so far kept.
        if (project->GetFileType() == kFileTypeLegacySong && revision < 10) {
            SortTrackClipsAfterLoad(project, TRUE);
            UpgradeLegacyMixer(project, &status, mixer);
        }
    }
    if (project && status >= 9) {
        const LONG type = project->GetFileType();
        // A legacy song below revision 10 was already sorted ahead of its mixer upgrade, so it is
        // left out here.
        if (type == kFileTypeNative || c.fileRevision >= 10) SortTrackClipsAfterLoad(project, FALSE);
        const BOOL checkFormats = type == kFileTypeLegacySong && revision < 10;
        status = project->AddFileResult(CSeqAudioLink(project).FinishLoad(checkFormats, engine));
        SendTrackPatches(project);
        // Never written in their own format: saved as native projects from now on.
        if (type == kFileTypeLegacySong || type == kFileTypeOmf) project->SetFileType(kFileTypeNative);
    }

    c.trackLoopCounts.reset();
    // What a legacy pre-scan counted belongs to this load alone.
    c.legacyTrackCount = 0;
    c.legacyTopologyListCount = 0;
    c.legacyAuxNameCount = 0;
    // Clip envelopes that no upgrade took over.
    if (project) DropLegacyClipEnvelopes(project);
    DropPendingPlugInStates();  // a load that failed never finished them
    if (c.loadingSeq) c.loadingSeq->SetBeingLoaded(FALSE);
    c.loadingSeq = nullptr;
    return status;
}
