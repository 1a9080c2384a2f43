// Opening a file at a path into a new project, the way the project document does it.
#pragma once

#include "model/Seq.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"

// A file opened as a document opens it: a new project loads it, and only on success does it
// replace *project and set *fileType.
inline LONG OpenProjectAt(const ProjectServices& services, const CString& path, CSeq** project, LONG* fileType) {
    CFile file;
    if (!file.Open(path.GetString(), CFile::modeRead)) return 2;
    CSeq* fresh = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!fresh) return 0;
    const LONG status = fresh->LoadFile(&file, path.GetString(), FALSE);
    if (status < 9) {
        CSeq::Close(fresh);
        return status;
    }
    *project = fresh;
    *fileType = fresh->GetFileType();
    return status;
}
