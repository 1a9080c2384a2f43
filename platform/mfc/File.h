// The framework's binary file and its failure record. Nothing throws: each operation returns its
// result, and a failed one records a CFileException cause in the file (GetLastException), which
// stays until ClearError so a caller may check once after several operations.
//
// Small reads and writes of a regular file go through a 64 KB buffer (large ones, and those of
// devices, straight to the file). A write that the system refuses when the buffer goes out fails
// the call that sent it out: a later Write, a Seek, GetLength, SetLength, Flush or Close, with the
// cause recorded as usual.
#pragma once

#include <memory>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFileException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException() = default;
    CFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);

    // The cause for a Win32 error code, and the Win32 error code and cause for an errno value.
    static int OsErrorToException(LONG osError);
    static LONG ErrnoToOsError(int errnoValue);
    static int ErrnoToException(int errnoValue);

    int m_cause = none;
    LONG m_lOsError = -1;
    CString m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0x0, current = 0x1, end = 0x2 };
    static constexpr int hFileNull = -1;

    CFile();
    // Opens at once; check IsOpen() or Failed().
    CFile(LPCTSTR fileName, UINT openFlags);
    // Closes an open file (a failure of that close is not reported).
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeCreate creates or truncates (keeps the contents with modeNoTruncate); without it the file
    // must exist. Sharing: the share modes hold against every other open of the file (this class,
    // CreateFileW, other processes of the program) as the platform's share rule has them
    // (sharingViolation); deletion is always shared. typeText is accepted: the file is always binary.
    // On failure FALSE, the cause recorded in the file and copied to *error when given.
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    BOOL IsOpen() const { return m_fd != hFileNull; }

    // The bytes read: fewer than count at the end of the file, 0 there (not a failure) or on failure.
    virtual UINT Read(void* buffer, UINT count);
    // TRUE when all count bytes were written; a full disk records diskFull.
    virtual BOOL Write(const void* buffer, UINT count);
    // The new position, or (ULONGLONG)-1 on failure (badSeek before the start). Past the end is allowed.
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual BOOL SetLength(ULONGLONG newLength);
    // Writes the file's data through to the disk.
    virtual BOOL Flush();
    virtual BOOL Close();
    // Closes without reporting anything.
    virtual void Abort();

    // The path as opened, its last component, and that without its extension.
    CString GetFilePath() const { return m_path; }
    CString GetFileName() const;
    CString GetFileTitle() const;
    virtual void SetFilePath(LPCTSTR path);
    int GetDescriptor() const { return m_fd; }

    static BOOL Remove(LPCTSTR fileName, CFileException* error = nullptr);
    static BOOL Rename(LPCTSTR oldName, LPCTSTR newName, CFileException* error = nullptr);

    // The failure record.
    BOOL Failed() const { return m_error.m_cause != CFileException::none; }
    int GetLastCause() const { return m_error.m_cause; }
    LONG GetLastOsError() const { return m_error.m_lOsError; }
    const CFileException& GetLastException() const { return m_error; }
    void ClearError() { m_error = CFileException(); }


protected:
    // Records a failure (cause and Win32 code) in the file and in the thread's last error.
    void RecordFailure(int cause, LONG osError) const;
    void RecordErrno(int errnoValue) const;

    int m_fd = hFileNull;
    // The share this open holds (the platform's share rule), until the descriptor closes.
    std::shared_ptr<void> m_shareClaim;
    CString m_path;
    mutable CFileException m_error;

private:
    static LONG OsErrorForCause(int cause);
    // Sends out buffered writes, or gives up read-ahead; after it the descriptor stands at the
    // file's position. FALSE (recorded) when the writes fail.
    BOOL Settle() const;
    UINT ReadDirect(BYTE* buffer, UINT count) const;
    BOOL WriteDirect(const BYTE* buffer, UINT count) const;
    enum BufferMode : unsigned char { kIdle, kReading, kWriting };
    mutable std::unique_ptr<BYTE[]> m_buffer;
    mutable BufferMode m_bufferMode = kIdle;
    mutable ULONGLONG m_bufferStart = 0;  // file offset of m_buffer[0]
    mutable UINT m_bufferLength = 0;      // bytes read ahead, or written and not yet sent out
    mutable UINT m_bufferCursor = 0;      // reading: where the file stands in the buffer
    bool m_canBuffer = false;             // a regular file

    // The steps every open, transfer and close of a file goes through, out of line so that a
    // test program may stand in its own definitions for them (FileFaults in the tests).
    // Makes `fd` the open file's descriptor: a fresh buffer and failure record.
    void Adopt(int fd, bool regular, LPCTSTR fileName);
    // FALSE (recorded) when a transfer cannot start; else *want is count (a test's stand-in may
    // lower it and set *cause for the rest).
    BOOL PrepareTransfer(const void* buffer, UINT count, bool write, UINT* want, int* cause) const;
    // After a transfer of `count` bytes of which `want` were tried and `done` moved: a transfer
    // cut short that moved all it tried, and failed on nothing else, fails with `cause`.
    void EndTransfer(bool write, UINT count, UINT want, UINT done, int cause, bool failed) const;
    // Gives up the descriptor (the file is then closed); 0, or the errno of a close that failed.
    int ReleaseDescriptor();
};
