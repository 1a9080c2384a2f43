// A file in memory. With growBytes > 0 the buffer grows in steps of growBytes (rounded up to the
// next multiple) as writes, seeks-then-writes or SetLength need; with 0 it is fixed and a write or
// SetLength past its size fails (genericException, ERROR_NOT_ENOUGH_MEMORY) without changing it,
// where the framework would raise an out-of-memory exception. Bytes between the old end and a
// later write or length are zero. IsOpen() is always true; the CFile test hooks do not apply.
#pragma once

#include "platform/mfc/File.h"

class CMemFile : public CFile {
public:
    explicit CMemFile(UINT growBytes = 1024);
    // As Attach.
    CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    ~CMemFile() override;

    // Uses the caller's block. With growBytes 0 the file is the block's bytes (length bufferSize)
    // and the block stays the caller's. With growBytes > 0 its contents are ignored (length 0),
    // the block must come from malloc and the file owns it (realloc as it grows, free on Close)
    // until Detach. A block the file held before is freed first.
    void Attach(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    // Gives up the buffer (the caller frees a grown or owned one with free) and empties the file;
    // the grow step stays.
    BYTE* Detach();

    BOOL IsOpen() const { return TRUE; }
    UINT GetBufferSize() const { return m_bufferSize; }

    UINT Read(void* buffer, UINT count) override;
    BOOL Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_position; }
    ULONGLONG GetLength() const override { return m_length; }
    BOOL SetLength(ULONGLONG newLength) override;
    BOOL Flush() override { return TRUE; }
    // Frees an owned buffer; the file is then empty and still usable.
    BOOL Close() override;
    void Abort() override { Close(); }

private:
    BOOL Grow(ULONGLONG newLength);
    void Zero(ULONGLONG from, ULONGLONG to);

    BYTE* m_buffer = nullptr;
    UINT m_bufferSize = 0;
    UINT m_length = 0;
    UINT m_position = 0;
    UINT m_growBytes = 1024;
    bool m_owned = true;
};
