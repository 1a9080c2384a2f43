// Writing a project in the format of its file type, and the safe save of a document: the file
// is written beside the target under a temporary name, flushed, and renamed over the target only
// when every byte is there, so a failed save leaves the previous file as it was.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFile;
class CSeq;
struct IProjMetricsGatherer;

// The save behind CSeq::SaveFile, in the project's file type: 22 on success; 2 for a type that
// is not written; 5 for a failed write (or the native level's own code). A native save takes the
// project's metrics from the gatherer and fails without one.
LONG SaveProjectByFileType(CSeq* project, CFile* file, IProjMetricsGatherer* metrics);
// The safe save of a document through CSeq::SaveFile, in the given type.
LONG SaveProjectToPath(CSeq* project, LONG fileType, const CString& path);
// The same in the project's own file type.
LONG SaveProjectToPath(CSeq* project, const CString& path);
