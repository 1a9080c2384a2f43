// The cursor handed to IOVKPersist::Serialize: fixes the byte encoding of the common field types.
// One body serves saving, loading and measuring; m_bStoring tells them apart.
//
// Loading is bounded: an archive opened for one version's payload (SetReadLimit) refuses to read
// past that payload, and string, wide-string and byte counts are checked against the bytes that
// remain before anything is allocated. Every such refusal, and every short read, gives
// STG_E_READFAULT. Bodies that read a count of records check it with CheckRemaining first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/persist/PersistBuffer.h"
#include "foundation/persist/PersistStream.h"
#include "platform/com/Persist.h"

template <class CharT>
class CStringT;
typedef CStringT<WCHAR> CString;
class CNullWriteStream;

class CPersistArchive {
public:
    CPersistArchive() = default;
    CPersistArchive(IStream* stream, BOOL storing, BOOL clearDirty) { Open(stream, storing, clearDirty); }
    // Over the session's buffered stream, as its user found it (what Open would find).
    struct Session {};
    CPersistArchive(Session, CPersistBufferedStream* session, BOOL storing, BOOL clearDirty)
        : m_pStream(session), m_bStoring(storing), m_bClearDirty(clearDirty), m_buffered(session), m_reader(storing ? nullptr : session) {}
    // Loading over the session, clearing dirty flags, its reads bounded at `end` (LimitToEnd).
    CPersistArchive(Session, CPersistBufferedStream* session, ULONGLONG end)
        : m_pStream(session), m_bStoring(FALSE), m_bClearDirty(TRUE), m_buffered(session), m_reader(session), m_bLimited(TRUE), m_end(end) {}
    // Measuring: storing TRUE, clear-dirty FALSE, over a counting stream.
    explicit CPersistArchive(CNullWriteStream* sizeStream) { OpenForSize(sizeStream); }
    ~CPersistArchive() {
        if (HoldsReference()) m_pStream->Release();
    }
    CPersistArchive(const CPersistArchive&) = delete;
    CPersistArchive& operator=(const CPersistArchive&) = delete;

    HRESULT Open(IStream* stream, BOOL storing, BOOL clearDirty) {
        Close();
        if (!stream) return E_POINTER;
        m_pStream = stream;
        // A session's buffered stream outlives every archive opened over it.
        m_buffered = CPersistBufferedStream::Find(stream);
        if (!m_buffered) m_pStream->AddRef();
        m_bStoring = storing;
        m_bClearDirty = clearDirty;
        m_reader = storing ? nullptr : m_buffered;
        return S_OK;
    }
    HRESULT OpenForSize(CNullWriteStream* sizeStream);
    void Close() {
        if (HoldsReference()) m_pStream->Release();
        m_pStream = nullptr;
        m_buffered = nullptr;
        m_reader = nullptr;
        m_pSizeStream = nullptr;
        m_bLimited = FALSE;
        m_position = 0;
        m_end = kNoLimit;
    }

    // Bounds the reads of a loading archive to payloadLength bytes from the current position.
    HRESULT SetReadLimit(ULONGLONG payloadLength) {
        if (!m_buffered || m_bStoring) return SetReadLimitSlow(payloadLength);
        const ULONGLONG pos = m_buffered->Position();
        if (payloadLength > UINT64_MAX - pos) return STG_E_INVALIDHEADER;
        m_bLimited = TRUE;
        m_position = pos;
        m_end = pos + payloadLength;
        return S_OK;
    }
    // SetReadLimit for a loading archive over a session's buffered stream when the stream is known
    // to hold payloadLength bytes from the position (so the end cannot overflow).
    // (The payload's start is the stream's position: over a session's stream m_position is not read.)
    void LimitToHeld(ULONGLONG payloadLength) {
        m_bLimited = TRUE;
        m_end = m_buffered->Position() + payloadLength;
    }
    // The same with the payload's end given: a position the stream is known to hold bytes up to.
    void LimitToEnd(ULONGLONG end) {
        m_bLimited = TRUE;
        m_end = end;
    }
    // S_OK when count elements of elementSize bytes can still be read from the payload (or, without
    // a limit, from the stream); STG_E_READFAULT otherwise. Storing archives always pass.
    HRESULT CheckRemaining(ULONGLONG count, ULONGLONG elementSize);

    IStream* GetStream() const { return m_pStream; }
    BOOL IsStoring() const { return m_bStoring; }
    BOOL IsMeasuring() const { return m_pSizeStream != nullptr; }

    // count raw bytes.
    HRESULT SerializeBytes(DWORD count, void* data) {
        switch (count) {  // the sizes of plain fields move as one load or store (Fixed tests the rest)
        case 1: return Fixed<1>(data);
        case 2: return Fixed<2>(data);
        case 4: return Fixed<4>(data);
        case 8: return Fixed<8>(data);
        default: return SerializeBytesSlow(count, data);
        }
    }
    // Little-endian integers of 2, 4 and 8 bytes.
    HRESULT SerializeWord(WORD* p) { return Fixed<sizeof(WORD)>(p); }
    HRESULT SerializeWord(SHORT* p) { return SerializeWord(reinterpret_cast<WORD*>(p)); }
    HRESULT SerializeDWord(DWORD* p) { return Fixed<sizeof(DWORD)>(p); }
    HRESULT SerializeDWord(LONG* p) { return SerializeDWord(reinterpret_cast<DWORD*>(p)); }
    HRESULT SerializeInt64(ULONGLONG* p) { return Fixed<sizeof(ULONGLONG)>(p); }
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
    // Loading over a session's buffered stream: bytes of the payload that are already at hand,
    // to be parsed in place (null with *avail 0 otherwise: read them through the operations
    // above); Consume passes over n of them (n at most *avail).
    const BYTE* PeekRead(ULONG* avail) {
        *avail = 0;
        if (!m_buffered || m_bStoring) return nullptr;
        const BYTE* p = m_buffered->Peek(avail);
        if (m_bLimited) {
            const ULONGLONG left = PayloadLeft();
            if (*avail > left) *avail = static_cast<ULONG>(left);
        }
        return *avail ? p : nullptr;
    }
    void Consume(ULONG n) { m_buffered->Consume(n); }
    // The child's own chunk, with its IOVKPersist hooks around the Save or Load.
    HRESULT SerializeChild(IPersistStreamInit* child) {
        // A child over the current session whose class is known to run the base's Load or Save
        // and no hooks of its own (ChildKinds): what SerializeChildGeneral would run, called at
        // once where the caller's loop calls for it (the hooks would do nothing, and the chunk
        // reader tests the archive's bounds on the chunk's header). An archive over a session
        // holds its stream in m_buffered (m_pStream is the same stream).
        CPersistBufferedStream* const session = m_buffered;
        if (session && child && session == CPersistBufferedStream::Current()) {
            const ChildKinds& kinds = t_childKinds;
            const void* table;
            std::memcpy(&table, static_cast<const void*>(child), sizeof(table));
            if (table == kinds.table) {
                COVKPersistStream* object = static_cast<COVKPersistStream*>(child);
                if (m_bStoring) {
                    if (kinds.savesAtOnce) return static_cast<COVKPersistCOMObject*>(object)->SaveBuffered(session, m_bClearDirty);
                } else if (kinds.readsAtOnce && !object->m_pLock && session->KnownToHaveNoToc()) {
                    return static_cast<COVKPersistCOMObject*>(object)->ReadChildBuffered(session, m_end, m_bLimited);
                } else if (kinds.loadsPlain) {
                    return object->LoadChildChecked(session, m_end, m_bLimited);
                }
            }
        }
        return SerializeChildGeneral(child);
    }
    // The same without the hooks.
    HRESULT SerializeStream(IPersistStream* child);

    IStream* m_pStream = nullptr;            // held with a reference while open
    CNullWriteStream* m_pSizeStream = nullptr;  // the counting stream when measuring
    BOOL m_bStoring = FALSE;                 // saving or measuring
    BOOL m_bClearDirty = FALSE;              // passed to the Save of children

    // What a child's class does, remembered for the last face table SerializeChildGeneral saw: a
    // tree's children are mostly of one class, and the cross cast to the IOVKPersist face is
    // costly. The cast's answer depends on the face's table alone (the dynamic type and where
    // the face sits in the whole object are read from it), so the face's table pointer is the key.
    struct ChildKinds {
        const void* table = nullptr;  // the face's table pointer (null: nothing remembered)
        std::ptrdiff_t hooks = 0;     // the IOVKPersist face, from the IPersistStreamInit face
        bool present = false;
        // The class runs COVKPersistStream's own Load (Save) and no hooks but the base's, which
        // do nothing: over the current session the child's chunk is read (written) at once.
        bool loadsPlain = false;
        bool savesPlain = false;
        // The same, and the class's objects carry the version operations (m_comVersions, which
        // the constructors of a class set alike for all its objects): the chunk is read (written)
        // by them in place.
        bool readsAtOnce = false;
        bool savesAtOnce = false;
    };

private:
    static constinit thread_local ChildKinds t_childKinds;

    // A field of N bytes as it lies in memory (little-endian, PersistBuffer.h): straight into or
    // out of the session's buffered stream when the archive is over it, else through the stream.
    template <ULONG N>
    HRESULT Fixed(void* p) {
        if (CPersistBufferedStream* reader = m_reader; reader && p) {
            // Inside the payload and held: one test for both bounds, the field straight out of the window.
            if (reader->TakeHeld<N>(p, m_end)) return S_OK;
            if (N > PayloadLeft()) return STG_E_READFAULT;  // past the payload (none: never)
            // The field keeps its value when the read fails.
            BYTE bytes[N];
            HRESULT hr = reader->ReadFixed<N>(bytes);
            if (SUCCEEDED(hr)) std::memcpy(p, bytes, N);
            return hr;
        }
        if (!m_buffered || !p) return FixedSlow(N, p);
        return m_buffered->WriteFixed<N>(p);  // storing: a loading one over a session is the reader
    }
    // Loading over a session's buffered stream: the bytes of the payload from where the stream
    // stands (the stream's own position: kept once, not beside it in the archive as well).
    ULONGLONG PayloadLeft() const {
        const ULONGLONG pos = m_buffered->Position();
        return m_end > pos ? m_end - pos : 0;
    }
    // A stream not a session's is referenced while open. m_buffered is either null or the stream
    // itself, so one comparison tells (and none is held with no stream).
    bool HoldsReference() const { return m_pStream != static_cast<IStream*>(m_buffered); }
    HRESULT SerializeChildGeneral(IPersistStreamInit* child);
    static IOVKPersist* HooksOf(IPersistStreamInit* child);
    HRESULT SetReadLimitSlow(ULONGLONG payloadLength);
    HRESULT FixedSlow(ULONG count, void* p);
    HRESULT SerializeBytesSlow(DWORD count, void* data);
    HRESULT Transfer(DWORD count, void* data);
    HRESULT Available(ULONGLONG* left);
    template <class Child, class Run>
    HRESULT RunChild(Child* child, Run run);

    // Without a limit the end is the largest position, so a read tests one bound either way.
    static constexpr ULONGLONG kNoLimit = UINT64_MAX;

    CPersistBufferedStream* m_buffered = nullptr;  // the stream, when it is a session's buffered one (no reference)
    CPersistBufferedStream* m_reader = nullptr;    // m_buffered when loading: the fields' one test
    BOOL m_bLimited = FALSE;
    // Loading: where the archive believes the stream stands, never beyond m_end (counted from
    // 0 without a limit; over a session's buffered stream its position serves instead), and the
    // end of the payload it may read.
    ULONGLONG m_position = 0;
    ULONGLONG m_end = kNoLimit;
};
