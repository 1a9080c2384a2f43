// Stretches of a file framed by a 32-bit little-endian length, so that a reader can check its
// reads against the stretch and skip what it does not understand. CFileSection's length counts
// itself; CFileBlock's counts the payload only.
#pragma once

#include "platform/win/Types.h"

class CFile;

class CFileSection {
public:
    enum : DWORD { modeRead = 0, modeWrite = 1 };

    // Read mode reads the length at the current position; write mode writes a placeholder.
    // A length shorter than the field itself or running past the end of the file marks the
    // section damaged: it then refuses every read.
    CFileSection(CFile* file, DWORD mode);
    ~CFileSection() {}
    CFileSection(const CFileSection&) = delete;
    CFileSection& operator=(const CFileSection&) = delete;

    // The bytes read, or 0 without reading in write mode, when the read would pass the
    // section's end, or when someone else moved the file since the last read.
    UINT Read(void* buffer, UINT count);
    // Closes the section; when it was not read to its end, moves to its end and sets
    // *wasComplete to 0, else leaves the position and sets 1. A damaged section moves to the end
    // of the file (nothing after it can be trusted) and gives STG_E_READFAULT.
    HRESULT SkipRest(BYTE* wasComplete);
    // Closes the section, writes its length at its start and returns to its end. S_OK, or the
    // error of the failed write or seek (STG_E_MEDIUMFULL for a full disk).
    HRESULT EndWrite();

    BOOL IsDamaged() const { return m_damaged; }

private:
    DWORD m_length = 0;
    DWORD m_consumed = 0;
    ULONGLONG m_start = 0;
    CFile* m_file;
    DWORD m_mode;
    BYTE m_open = 1;
    ULONGLONG m_expectedPosition = 0;
    // Read mode: the length did not fit the file. Write mode: the placeholder write failed.
    BOOL m_damaged = FALSE;
};

class CFileBlock {
public:
    explicit CFileBlock(CFile* file) : m_file(file) {}
    ~CFileBlock() {}
    CFileBlock(const CFileBlock&) = delete;
    CFileBlock& operator=(const CFileBlock&) = delete;

    // Writes a placeholder length; FALSE when that fails.
    BOOL BeginWrite();
    // Writes the payload's length before it and returns to its end; FALSE (with the file's
    // failure recorded) when not writing or a write or seek fails.
    BOOL EndWrite();
    // While writing: stops, and with rewind moves back to the length field so that the next
    // write overwrites the unfinished block.
    void Abandon(BOOL rewind);
    // Reads the length; the position is then at the payload. A length that runs past the end of
    // the file (or a short length field) gives 0 and leaves the block damaged, positioned at the
    // end of the file.
    DWORD BeginRead();
    ULONGLONG GetEnd() const { return m_start + m_length; }
    BOOL SkipToEnd();

    BOOL IsDamaged() const { return m_damaged; }

private:
    CFile* m_file;
    BOOL m_writing = FALSE;
    ULONGLONG m_start = 0;
    DWORD m_length = 0;
    BOOL m_damaged = FALSE;
};
