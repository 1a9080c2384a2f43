// A CFile whose bytes live in an IStream. Nothing throws: a failed operation returns its failure
// value (as CFile documents it) and records a CFileException cause, the stream's HRESULT mapped to
// the cause a file would give (a full medium: diskFull; a Win32 code: its file cause).
//
// Ownership: a stream given to the constructor or to Attach is borrowed (no AddRef); the file
// never releases it, and Detach hands the pointer back. A stream the file made itself
// (CreateMemoryStream, Open) holds one reference, released by Close, Abort or the destructor.
// IsOpen() here means "has a stream". Its transfers are the stream's own: they do not pass through
// CFile's open, transfer and close steps.
#pragma once

#include "platform/mfc/File.h"

struct IStream;

class COleStreamFile : public CFile {
public:
    explicit COleStreamFile(IStream* stream = nullptr);
    ~COleStreamFile() override;

    void Attach(IStream* stream);
    IStream* Detach();
    IStream* GetStream() const { return m_stream; }
    BOOL IsOpen() const { return m_stream != nullptr; }

    // A new, empty stream on global memory that the file owns.
    BOOL CreateMemoryStream(CFileException* error = nullptr);
    // A stream over a file on disk (CFile's mode flags, which have the STGM values), owned.
    BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr) override;

    UINT Read(void* buffer, UINT count) override;
    // A short write with a success code counts as a full medium, as a disk file's would.
    BOOL Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    BOOL SetLength(ULONGLONG newLength) override;
    // Commits the stream; a stream that has no commit (E_NOTIMPL) has nothing to write through.
    BOOL Flush() override;
    BOOL Close() override;
    void Abort() override;

    // The CFileException cause for a stream's failure code.
    static int HResultToCause(HRESULT hr, int fallbackCause);

private:
    BOOL RecordHResult(HRESULT hr, int fallbackCause) const;
    BOOL CheckStream() const;
    // Owns stream when hr succeeded; else records the failure and copies it to *error.
    BOOL TakeStream(HRESULT hr, IStream* stream, CFileException* error);
    void ReleaseOwned();

    IStream* m_stream = nullptr;
    bool m_owned = false;
};
