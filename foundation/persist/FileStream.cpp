#include "foundation/persist/FileStream.h"

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/StreamIO.h"
#include "platform/com/StreamBase.h"
#include "platform/mfc/File.h"

// ---- CFileStream ---------------------------------------------------------------------------

STDMETHODIMP CFileStream::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // Batchable too: the file's calls act on its bytes alone.
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_IBatchableStream) {
        *object = static_cast<IStream*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFileStream::AddRef() { return 1; }
STDMETHODIMP_(ULONG) CFileStream::Release() { return 0; }

STDMETHODIMP CFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!m_pFile) return E_UNEXPECTED;
    m_pFile->ClearError();
    UINT got = m_pFile->Read(pv, cb);
    if (m_pFile->Failed()) return E_UNEXPECTED;
    if (pcbRead) *pcbRead = got;
    return S_OK;
}

STDMETHODIMP CFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!m_pFile) return E_FAIL;
    m_pFile->ClearError();
    if (!m_pFile->Write(pv, cb)) return m_pFile->GetLastCause() == CFileException::diskFull ? STG_E_MEDIUMFULL : E_FAIL;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

STDMETHODIMP CFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    UINT from;
    switch (origin) {
    case STREAM_SEEK_SET: from = CFile::begin; break;
    case STREAM_SEEK_CUR: from = CFile::current; break;
    case STREAM_SEEK_END: from = CFile::end; break;
    default: return STG_E_INVALIDFUNCTION;
    }
    if (!m_pFile) return E_UNEXPECTED;
    m_pFile->ClearError();
    ULONGLONG pos = m_pFile->Seek(move.QuadPart, from);
    if (pos == static_cast<ULONGLONG>(-1) || m_pFile->Failed()) return E_UNEXPECTED;
    if (newPosition) newPosition->QuadPart = pos;
    return S_OK;
}

STDMETHODIMP CFileStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
STDMETHODIMP CFileStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
STDMETHODIMP CFileStream::Commit(DWORD) { return E_NOTIMPL; }
STDMETHODIMP CFileStream::Revert() { return E_NOTIMPL; }
STDMETHODIMP CFileStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CFileStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CFileStream::Stat(STATSTG* statstg, DWORD flags) {
    return persistio::FillStat(statstg, flags, u"FileStream", m_pFile ? m_pFile->GetPosition() : 0);
}

STDMETHODIMP CFileStream::Clone(IStream** stream) {
    if (stream) *stream = nullptr;
    return E_NOTIMPL;
}

// ---- CFileStreamTOC ------------------------------------------------------------------------

CFileStreamTOC::CFileStreamTOC(CFile* file, BOOL writing, WORD firstIdentifier, HRESULT* result)
    : CFileStream(file), m_bWriting(writing) {
    if (writing) return;
    HRESULT hr = S_OK;
    ULONGLONG start = 0;
    hr = persistio::Tell(this, &start);
    if (FAILED(hr)) {
        if (result) *result = hr;
        return;
    }
    BOOL wrongFirst = FALSE;
    if (FAILED(WalkToTOC(firstIdentifier, &wrongFirst))) {
        hr = persistio::SeekTo(this, start);
        if (result) *result = FAILED(hr) ? hr : wrongFirst ? STG_E_INVALIDFUNCTION : S_FALSE;
        return;
    }
    CPersistArchive archive(this, FALSE, TRUE);
    HRESULT loaded = archive.SerializeChild(m_table.GetPersistStreamInitFace());
    archive.Close();
    hr = persistio::SeekTo(this, start);
    if (FAILED(loaded)) hr = loaded;
    if (result) *result = hr;
}

CFileStreamTOC::~CFileStreamTOC() { WriteTOC(); }

STDMETHODIMP CFileStreamTOC::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IPersistTOC) return m_table.QueryInterface(riid, object);
    return CFileStream::QueryInterface(riid, object);
}

HRESULT CFileStreamTOC::WriteTOC() {
    if (!m_bWriting || m_bTableWritten) return S_OK;
    CPersistArchive archive(this, TRUE, TRUE);
    HRESULT hr = archive.SerializeChild(m_table.GetPersistStreamInitFace());
    m_bTableWritten = TRUE;
    return hr;
}

HRESULT CFileStreamTOC::FindTOC(WORD firstIdentifier) {
    BOOL wrongFirst = FALSE;
    return WalkToTOC(firstIdentifier, &wrongFirst);
}

HRESULT CFileStreamTOC::WalkToTOC(WORD firstIdentifier, BOOL* wrongFirst) {
    ULONGLONG chunkStart = 0;
    HRESULT hr = persistio::Tell(this, &chunkStart);
    if (FAILED(hr)) return hr;
    for (bool first = true;; first = false) {
        BYTE header[12];
        ULONG got = 0;
        hr = Read(header, 8, &got);
        if (FAILED(hr)) return hr;
        if (got != 8) return STG_E_INVALIDFUNCTION;  // the end of the file
        const ULONGLONG length = persistio::GetU64(header);
        if (length < 12) {
            // A damaged length would not move the walk forward.
            persistio::SeekTo(this, chunkStart);
            return STG_E_READFAULT;
        }
        hr = persistio::ReadExact(this, header + 8, 4);
        if (FAILED(hr)) return hr;
        const WORD id = PersistTagId(persistio::GetU32(header + 8));
        if (first && id != firstIdentifier) {
            *wrongFirst = TRUE;
            persistio::SeekTo(this, chunkStart);
            return STG_E_INVALIDFUNCTION;
        }
        if (id == PERSIST_COVKPersistTOC.id) return persistio::SeekTo(this, chunkStart);
        hr = persistio::SeekForward(this, length - 12);
        if (FAILED(hr)) return hr;
        hr = persistio::Tell(this, &chunkStart);
        if (FAILED(hr)) return hr;
    }
}
