// Opening and saving a project file: the readers and writers of the file formats belong to the
// project-files library, above the model. The program hands them in through the project's
// services (projectFiles); the absent ones read and write nothing (the file result 2).
#pragma once

#include "platform/win/Types.h"

class CFile;
class CSeq;

// What one read is asked to do besides reading.
struct ProjectReadOptions {
    // A bundle's audio is taken out of the bundle into the project's audio (else a bundle whose
    // project names audio fails).
    BOOL unpackBundle = FALSE;
    // The sample size an OMF file's media is brought to when it has another.
    LONG omfBitDepth = 16;
};

struct ISeqProjectFiles {
    // The open sequence: format detection, the reader, the repairs; the project keeps the type of
    // the file read as its file type. path may be null.
    virtual LONG ReadFile(CSeq* project, CFile* file, LPCWSTR path, BOOL metricsFlag,
                          const ProjectReadOptions& options) = 0;
    // A Standard MIDI File only.
    virtual LONG LoadMidiFile(CSeq* project, CFile* file) = 0;
    // In the format of the project's file type.
    virtual LONG SaveFile(CSeq* project, CFile* file) = 0;

protected:
    ~ISeqProjectFiles() = default;
};
