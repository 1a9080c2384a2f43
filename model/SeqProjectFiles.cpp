#include "model/SeqProjectFiles.h"

#include "model/Seq.h"

LONG CSeq::ReadFile(CFile* file, LPCWSTR path, BOOL metricsFlag, BOOL unpackBundle) {
    return m_services.projectFiles->ReadFile(this, file, path, metricsFlag, unpackBundle);
}

// The model has no parameter connections to make after a load yet: a load is the read.
LONG CSeq::LoadFile(CFile* file, LPCWSTR path, BOOL metricsFlag, BOOL unpackBundle) {
    return ReadFile(file, path, metricsFlag, unpackBundle);
}

LONG CSeq::LoadMidiFile(CFile* file) { return m_services.projectFiles->LoadMidiFile(this, file); }

LONG CSeq::SaveFile(CFile* file) { return m_services.projectFiles->SaveFile(this, file); }
