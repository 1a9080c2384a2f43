// CArchive: a buffered binary stream over a CFile, loading or storing, little-endian. Nothing
// throws: a failed transfer (short read, write error, bad string length) sets a failure cause
// (CArchiveException's codes) that stays; later reads give zeros and later writes are dropped,
// so a caller checks IsFailed() once at the end.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFile;
class CDocument;

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };
    static constexpr UINT kDefaultBufSize = 4096;

    CArchive(CFile* pFile, UINT nMode, int nBufSize = static_cast<int>(kDefaultBufSize));
    // A storing archive still open is flushed (unless bNoFlushOnDelete).
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    CFile* GetFile() const { return m_pFile; }
    CDocument* m_pDocument = nullptr;

    // The bytes read (fewer at the end of the file).
    UINT Read(void* lpBuf, UINT nMax);
    void Write(const void* lpBuf, UINT nMax);
    // Writes the buffer out (storing) or drops what was read ahead (loading, the file is set back).
    BOOL Flush();
    // Flushes and detaches from the file; FALSE when anything failed.
    BOOL Close();
    // Detaches without writing what is buffered.
    void Abort();

    // A string as the framework stores it: a length prefix (1, 3 or 7 bytes) after the wide-text
    // marker FF FE FF, then UTF-16 units. Prefixes without the marker are read as Windows-1252.
    void WriteString(const CString& s);
    BOOL ReadString(CString& s);

    BOOL IsFailed() const { return m_nFailCause != 0; }
    int GetFailCause() const { return m_nFailCause; }
    void SetFailed(int cause) {
        if (!m_nFailCause) m_nFailCause = cause;
    }

    CArchive& operator<<(BYTE v) { return PutLE(v, 1); }
    CArchive& operator<<(WORD v) { return PutLE(v, 2); }
    CArchive& operator<<(DWORD v) { return PutLE(v, 4); }
    CArchive& operator<<(LONG v) { return PutLE(static_cast<DWORD>(v), 4); }
    CArchive& operator<<(short v) { return PutLE(static_cast<WORD>(v), 2); }
    CArchive& operator<<(char v) { return PutLE(static_cast<BYTE>(v), 1); }
    CArchive& operator<<(ULONGLONG v) { return PutLE(v, 8); }
    CArchive& operator<<(LONGLONG v) { return PutLE(static_cast<ULONGLONG>(v), 8); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const CString& s) {
        WriteString(s);
        return *this;
    }

    CArchive& operator>>(BYTE& v) { return GetLE(v); }
    CArchive& operator>>(WORD& v) { return GetLE(v); }
    CArchive& operator>>(DWORD& v) { return GetLE(v); }
    CArchive& operator>>(LONG& v);
    CArchive& operator>>(short& v);
    CArchive& operator>>(char& v);
    CArchive& operator>>(ULONGLONG& v) { return GetLE(v); }
    CArchive& operator>>(LONGLONG& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(CString& s) {
        ReadString(s);
        return *this;
    }

private:
    CArchive& PutLE(ULONGLONG v, int n);
    template <class T>
    CArchive& GetLE(T& v) {
        BYTE b[sizeof(T)] = {};
        if (Read(b, sizeof(T)) != sizeof(T)) SetFailed(3 /* endOfFile */);
        ULONGLONG x = 0;
        for (size_t i = sizeof(T); i-- > 0;) x = (x << 8) | b[i];
        v = static_cast<T>(x);
        return *this;
    }
    BOOL FillBuffer();

    CFile* m_pFile;
    UINT m_nMode;
    std::vector<BYTE> m_buf;
    size_t m_cur = 0;  // next byte of the buffer to read or write
    size_t m_lim = 0;  // loading: bytes in the buffer
    BOOL m_bEof = FALSE;
    int m_nFailCause = 0;
};
