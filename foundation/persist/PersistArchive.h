// The cursor handed to IOVKPersist::Serialize: fixes the byte encoding of the common field types.
// One body serves saving, loading and measuring; m_bStoring tells them apart.
//
// Loading is bounded: an archive opened for one version's payload (SetReadLimit) refuses to read
// past that payload, and string, wide-string and byte counts are checked against the bytes that
// remain before anything is allocated. Every such refusal, and every short read, gives
// STG_E_READFAULT. Bodies that read a count of records check it with CheckRemaining first.
#pragma once

#include "platform/com/Persist.h"

template <class CharT>
class CStringT;
typedef CStringT<WCHAR> CString;
class CNullWriteStream;

class CPersistArchive {
public:
    CPersistArchive() = default;
    CPersistArchive(IStream* stream, BOOL storing, BOOL clearDirty) { Open(stream, storing, clearDirty); }
    // Measuring: storing TRUE, clear-dirty FALSE, over a counting stream.
    explicit CPersistArchive(CNullWriteStream* sizeStream) { OpenForSize(sizeStream); }
    ~CPersistArchive() { Close(); }
    CPersistArchive(const CPersistArchive&) = delete;
    CPersistArchive& operator=(const CPersistArchive&) = delete;

    HRESULT Open(IStream* stream, BOOL storing, BOOL clearDirty);
    HRESULT OpenForSize(CNullWriteStream* sizeStream);
    void Close();

    // Bounds the reads of a loading archive to payloadLength bytes from the current position.
    HRESULT SetReadLimit(ULONGLONG payloadLength);
    // S_OK when count elements of elementSize bytes can still be read from the payload (or, without
    // a limit, from the stream); STG_E_READFAULT otherwise. Storing archives always pass.
    HRESULT CheckRemaining(ULONGLONG count, ULONGLONG elementSize);

    IStream* GetStream() const { return m_pStream; }
    BOOL IsStoring() const { return m_bStoring; }
    BOOL IsMeasuring() const { return m_pSizeStream != nullptr; }

    // count raw bytes.
    HRESULT SerializeBytes(DWORD count, void* data);
    // Little-endian integers of 2, 4 and 8 bytes.
    HRESULT SerializeWord(WORD* p);
    HRESULT SerializeWord(SHORT* p) { return SerializeWord(reinterpret_cast<WORD*>(p)); }
    HRESULT SerializeDWord(DWORD* p);
    HRESULT SerializeDWord(LONG* p) { return SerializeDWord(reinterpret_cast<DWORD*>(p)); }
    HRESULT SerializeInt64(ULONGLONG* p);
    HRESULT SerializeInt64(LONGLONG* p) { return SerializeInt64(reinterpret_cast<ULONGLONG*>(p)); }
    // One byte: storing writes 1 for any nonzero value; loading stores the byte (0..255).
    HRESULT SerializeBool(BOOL* p);
    // u32 byte count N, then N bytes of ANSI text ending in one NUL (counted in N).
    // Storing a null pointer writes N = 0.
    HRESULT SerializeString(CString* s);
    // u32 byte count N = 2 x characters, then the UTF-16 text without terminator. Loading gives a
    // CoTaskMem buffer that the caller frees; it carries a terminator beyond the N bytes read.
    HRESULT SerializeWideString(WCHAR** p);
    // 16 bytes in the in-memory GUID layout: Data1, Data2, Data3 little-endian, then Data4.
    HRESULT SerializeGuid(GUID* g);
    // The child's own chunk, with its IOVKPersist hooks around the Save or Load.
    HRESULT SerializeChild(IPersistStreamInit* child);
    // The same without the hooks.
    HRESULT SerializeStream(IPersistStream* child);

    IStream* m_pStream = nullptr;            // held with a reference while open
    CNullWriteStream* m_pSizeStream = nullptr;  // the counting stream when measuring
    BOOL m_bStoring = FALSE;                 // saving or measuring
    BOOL m_bClearDirty = FALSE;              // passed to the Save of children

private:
    HRESULT Transfer(DWORD count, void* data);
    template <class T>
    HRESULT SerializeInteger(T* p);
    HRESULT Available(ULONGLONG* left);
    template <class Child, class Run>
    HRESULT RunChild(Child* child, Run run);

    BOOL m_bLimited = FALSE;
    ULONGLONG m_position = 0;  // where the archive believes the stream stands (loading, limited)
    ULONGLONG m_end = 0;       // end of the payload it may read
};
