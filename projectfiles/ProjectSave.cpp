#include "projectfiles/ProjectSave.h"

#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistIds.h"
#include "model/PlugInSaveFault.h"
#include "model/Seq.h"
#include "model/StreamImp.h"
#include "platform/mfc/File.h"
#include "platform/win/File.h"
#include "projectfiles/ProjectFile.h"
#include "projectfiles/ProjectOpen.h"
#include "projectfiles/SmfWriteStream.h"
#include "projectfiles/SmfWriter.h"

namespace {

LONG SaveNative(CSeq* project, CFile* file, IProjMetricsGatherer* metrics) {
    // Each file numbers its shared event stores afresh.
    CStreamImp::ClearLoadRegistries();
    HRESULT hr = S_OK;
    CFileStreamTOC stream(file, TRUE, PERSIST_CTalvoFile.id, &hr);
    {
        CTalvoFile header(project, metrics);
        // The audio folder is stored relative to the folder the file is written in.
        header.SetProjectPath(file->GetFilePath());
        hr = header.Save(&stream, TRUE);
    }
    CStreamImp::ClearLoadRegistries();
    // The table goes last, and only after a whole body: a table over a body cut short would let
    // the file open as if it held the project.
    if (SUCCEEDED(hr)) hr = stream.WriteTOC();
    else stream.AbandonTOC();
    if (SUCCEEDED(hr) && file->Failed()) hr = E_FAIL;
    if (SUCCEEDED(hr)) return 22;
    return IsFileResultHr(hr) ? static_cast<LONG>(hr & 0xFFFF) : 5;
}

// Through one buffered stream into the file.
LONG SaveMidi(CSeq* project, CFile* file, LONG fileType) {
    LONG status = 22;
    CSmfWriteStream stream(file);
    SaveSmfFileType(&stream, project, fileType, &status);
    return status;
}

}  // namespace

LONG SaveProjectByFileType(CSeq* project, CFile* file, IProjMetricsGatherer* metrics) {
    if (!project || !file) return 2;
    const LONG fileType = project->GetFileType();
    SetSeqLastError(S_OK);
    project->ClearFileResults();
    ClearPlugInSaveFault();
    switch (fileType) {
    case kFileTypeNative: return SaveNative(project, file, metrics);
    case kFileTypeSmf0:
    case kFileTypeSmf1:
    case kFileTypeSmf1Loops:
    case kFileTypeRiffMidi0:
    case kFileTypeRiffMidi1: return SaveMidi(project, file, fileType);
    default: return 2;  // legacy song, OMF and the DirectMusic forms are not written here
    }
}

LONG SaveProjectToPath(CSeq* project, LONG fileType, const CString& path) {
    if (!project || path.IsEmpty()) return 2;
    if (fileType != kFileTypeNative && (fileType < kFileTypeSmf0 || fileType > kFileTypeRiffMidi1)) return 2;
    const CString temp = path + CString(u".saving");
    LONG status = 5;
    {
        CFile file;
        if (!file.Open(temp.GetString(), CFile::modeCreate | CFile::modeWrite)) return 5;
        // The project's own save in the type asked for; its type is left as it was.
        const LONG type = project->GetFileType();
        project->SetFileType(fileType);
        status = project->SaveFile(&file);
        project->SetFileType(type);
        if (status == 22 && (file.Failed() || !file.Flush())) status = 5;
        if (!file.Close() && status == 22) status = 5;
    }
    if (status == 22 && !MoveFileExW(temp.GetString(), path.GetString(), MOVEFILE_REPLACE_EXISTING)) status = 5;
    if (status != 22) CFile::Remove(temp.GetString());
    return status;
}

LONG SaveProjectToPath(CSeq* project, const CString& path) {
    return project ? SaveProjectToPath(project, project->GetFileType(), path) : 2;
}
