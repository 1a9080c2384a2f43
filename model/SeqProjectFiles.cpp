#include "model/SeqProjectFiles.h"

#include "model/Seq.h"

LONG CSeq::ReadFile(CFile* file, LPCWSTR path, BOOL metricsFlag) {
    return m_services.projectFiles->ReadFile(this, file, path, metricsFlag);
}

// The model has no parameter connections to make after a load yet: a load is the read.
LONG CSeq::LoadFile(CFile* file, LPCWSTR path, BOOL metricsFlag) { return ReadFile(file, path, metricsFlag); }

LONG CSeq::LoadMidiFile(CFile* file) { return m_services.projectFiles->LoadMidiFile(this, file); }

LONG CSeq::SaveFile(CFile* file) { return m_services.projectFiles->SaveFile(this, file); }
