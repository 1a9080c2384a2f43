#include "model/SeqProjectFiles.h"

#include "model/Seq.h"

namespace {

ISeqProjectFiles* g_projectFiles = nullptr;

}  // namespace

void SetSeqProjectFiles(ISeqProjectFiles* files) { g_projectFiles = files; }
ISeqProjectFiles* GetSeqProjectFiles() { return g_projectFiles; }

LONG CSeq::ReadFile(CFile* file, LPCWSTR path, BOOL metricsFlag) {
    return g_projectFiles ? g_projectFiles->ReadFile(this, file, path, metricsFlag) : 2;
}

// The model has no parameter connections to make after a load yet: a load is the read.
LONG CSeq::LoadFile(CFile* file, LPCWSTR path, BOOL metricsFlag) { return ReadFile(file, path, metricsFlag); }

LONG CSeq::LoadMidiFile(CFile* file) { return g_projectFiles ? g_projectFiles->LoadMidiFile(this, file) : 2; }

LONG CSeq::SaveFile(CFile* file) { return g_projectFiles ? g_projectFiles->SaveFile(this, file) : 2; }
