/*
 * Writes and reads the audio part of a project stream: a four-byte flag, then the clip chunk when
 * the flag is not zero. Both directions wrap the stream in ClipOleStream and leave the chunk to
 * the archive. They clear the engine's error word just before, so that ArchiveFailure reports this
 * call's failure and not an older one.
 */
#include "audio/clips/ClipComposition.h"

#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipOleStream.h"
#include "audio/engine/EngineError.h"

namespace {

// The archive's failure as the engine's word left it, else a plain failure.
HRESULT ArchiveFailure() {
    const HRESULT word = PeekLastEngineErrorWord();
    return FAILED(word) ? word : E_FAIL;
}

}  // namespace

// m_events is handed m_archive and m_documents, so it is declared after them and destroyed before
// them.
CClipComposition::CClipComposition(CFileRefTable& table, IMissingFileHandler* missing, const IWaveDevOwner* devices)
    : m_archive(table), m_documents(missing), m_events(m_archive, table, &m_documents, devices) {}

HRESULT CClipComposition::SaveClipData(IStream* stream, CAudEvent* const* events, size_t count) {
    if (!stream || (count && !events)) return E_INVALIDARG;
    std::vector<CAudEventImp*> sets;
    sets.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        CAudClip* clip = dynamic_cast<CAudClip*>(events[i]);
        if (!clip || !clip->GetImp()) return E_INVALIDARG;
        sets.push_back(clip->GetImp());
    }
    ClipOleStream file(stream);
    const DWORD flag = sets.empty() ? 0 : 1;
    if (!file.Write(&flag, 4)) return AUDERR_FILE_106;
    if (sets.empty()) return S_OK;
    if (!m_archive.BeginCollect()) return E_UNEXPECTED;
    SetLastEngineErrorWord(S_OK);
    // The result can be passed over: the sets are not null and collecting has begun.
    for (CAudEventImp* set : sets) m_archive.Collect(set);
    return m_archive.Save(&file) ? S_OK : ArchiveFailure();
}

HRESULT CClipComposition::LoadClipData(IStream* stream, CAudDocument* document) {
    if (!stream) return E_INVALIDARG;
    ClipOleStream file(stream);
    DWORD flag = 0;
    if (file.Read(&flag, 4) != 4) return STG_E_READFAULT;
    if (flag == 0) return S_OK;
    IFileRefDocument* face = m_documents.GetFileRefDocument(document);
    // GetFileRefDocument gives null for a null document or when memory runs out, so the document
    // pointer tells which it was.
    if (!face) return document ? E_OUTOFMEMORY : E_INVALIDARG;
    SetLastEngineErrorWord(S_OK);
    return m_archive.Load(&file, face) ? S_OK : ArchiveFailure();
}
