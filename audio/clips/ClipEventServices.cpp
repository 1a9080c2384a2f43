#include "audio/clips/ClipEventServices.h"

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipChunk.h"
#include "audio/clips/ClipOleStream.h"
#include "audio/clips/Interfaces.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"
#include "platform/mfc/String.h"

CClipEventServices::CClipEventServices(CClipChunkArchive& archive, CFileRefTable& table, IClipDocuments* documents)
    : CAbsentAudEventServices("audio event services: no audio documents handed in"),
      m_archive(archive),
      m_table(table),
      m_documents(documents) {}

CAudEvent* CClipEventServices::CreateAudEvent() { return CreateAudClip(&m_archive); }

BOOL CClipEventServices::LoadAudEvent(IStream* stream, CAudEvent** out, BYTE* velocity) {
    if (velocity) *velocity = 103;
    if (!out) return EngineFail(E_INVALIDARG), FALSE;
    *out = nullptr;
    if (!stream) return EngineFail(E_INVALIDARG), FALSE;
    ClipOleStream s(stream);
    CAudClip* clip = nullptr;
    if (!m_archive.ReadAudEventRecord(&s, &clip, velocity)) return FALSE;
    *out = clip;
    return TRUE;
}

BOOL CClipEventServices::FindFileRefByName(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* name) {
    CAudClip* clip = dynamic_cast<CAudClip*>(audioEvent);
    if (!clip || !clip->GetImp() || !name) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_documents) return Absent(), FALSE;
    IFileRefDocument* files = m_documents->GetFileRefDocument(document);
    if (!files) return EngineFail(E_INVALIDARG), FALSE;
    CFileRef* ref = CFileRef::Open(m_table, files, name, FALSE);
    if (!ref || !ref->GetFile()) {
        if (ref) ref->Release();
        return EngineFail(AUDERR_FILE_103), FALSE;
    }
    ref->MarkExternalUnlessInProjectFolder(files);
    CAudSegment s;
    s.SetFileRef(ref);
    ref->Release();
    s.length = ref->GetFile()->GetLength();
    // The settings stay: only the audio changes.
    CAudEventImp* imp = clip->GetImp();
    if (!imp->SetSize(0) || !imp->InsertSegment(s, 0)) return EngineFail(E_OUTOFMEMORY), FALSE;
    return TRUE;
}

IFileSys* CClipEventServices::GetDocumentFileSys(CAudDocument*) { return &m_table.FileSys(); }

BOOL CClipEventServices::CreateAudioFileName(CAudDocument* document, CString* out, LONG kind, LONG trackId) {
    if (!out) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_documents) return Absent(), FALSE;
    std::u16string path;
    if (!m_documents->MakeAudioFileName(document, kind, trackId, &path) || path.empty()) return FALSE;
    *out = path.c_str();
    return TRUE;
}

LONG CClipEventServices::GetLastErrorClass() { return EngineErrorClass(PeekLastEngineErrorWord()); }

void CClipEventServices::ClearLastError() { SetLastEngineErrorWord(S_OK); }

void CClipEventServices::Absent() {
    SetLastEngineErrorWord(E_NOTIMPL);
    CAbsentAudEventServices::Absent();
}
