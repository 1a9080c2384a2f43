// An IStream over an open framework file, and the same carrying a table of contents: the stream a
// project file is written and read through.
#pragma once

#include "foundation/persist/PersistTOC.h"
#include "platform/com/Stream.h"

class CFile;

// The file is not owned: the stream neither closes nor frees it. The stream lives on its user's
// stack: AddRef returns 1, Release 0, and QueryInterface hands out the stream without AddRef.
class CFileStream : public IStream {
public:
    explicit CFileStream(CFile* file) : m_pFile(file) {}
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;
    virtual ~CFileStream() = default;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // A failing read gives E_UNEXPECTED; a write on a full disk STG_E_MEDIUMFULL, other failing
    // writes E_FAIL; seeks take the full 64-bit range, a failing one gives E_UNEXPECTED.
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    STDMETHOD(SetSize)(ULARGE_INTEGER newSize) override;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    STDMETHOD(Commit)(DWORD flags) override;
    STDMETHOD(Revert)() override;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    // Name "FileStream"; cbSize is the file's current position, not its length.
    STDMETHOD(Stat)(STATSTG* statstg, DWORD flags) override;
    STDMETHOD(Clone)(IStream** stream) override;

    CFile* GetFile() const { return m_pFile; }

protected:
    CFile* m_pFile;
};

class CFileStreamTOC : public CFileStream {
public:
    // Reading (writing FALSE): finds the table among the top-level chunks, whose first must carry
    // firstIdentifier, loads it and returns to the starting position. *result is S_OK; S_FALSE when
    // the file has no table (it then loads sequentially); STG_E_INVALIDFUNCTION when the first
    // chunk is another's; or the failure of the table's load. Writing: *result untouched.
    CFileStreamTOC(CFile* file, BOOL writing, WORD firstIdentifier, HRESULT* result);
    // Writes the table when that has not been done (its result is lost here: call WriteTOC first).
    ~CFileStreamTOC() override;

    // IPersistTOC from the embedded table (with AddRef); IUnknown and IStream as the file stream.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;

    // Appends the table chunk at the current position, once; returns the result of that write.
    HRESULT WriteTOC();
    // After a body that failed: no table is written, so the file never reads as a whole one.
    void AbandonTOC() { m_bTableWritten = TRUE; }
    // From the current position, walks the top-level chunks to the table's chunk and leaves the
    // stream at its start; STG_E_INVALIDFUNCTION at the end of the file or when the first chunk is
    // not firstIdentifier's, STG_E_READFAULT for a damaged chunk header.
    HRESULT FindTOC(WORD firstIdentifier);

    COVKPersistTOC& GetTable() { return m_table; }

private:
    HRESULT WalkToTOC(WORD firstIdentifier, BOOL* wrongFirst);

    COVKPersistTOC m_table;
    BOOL m_bWriting;
    BOOL m_bTableWritten = FALSE;
};
