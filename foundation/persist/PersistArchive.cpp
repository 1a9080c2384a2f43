/*
 * Moves typed fields between memory and a stream in one fixed byte form, with the same calls for
 * saving and loading, and keeps loads inside a payload's end. The field operations check for an
 * open stream and a usable pointer, then hand the bytes to Transfer, which uses the session's
 * buffered stream or the plain IStream. Children go through RunChild, which compares the stream
 * position before and after a bounded load. The class of the last child seen is remembered per
 * thread, so that the next one of that class can skip the general path.
 */
#include "foundation/persist/PersistArchive.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/persist/Interfaces.h"
#include "foundation/persist/NullWriteStream.h"
#include "foundation/persist/PersistStream.h"
#include "foundation/persist/StreamIO.h"
#include "platform/win/Text.h"

static_assert(std::endian::native == std::endian::little, "wide text is transferred as it lies in memory");

// The counting stream is recorded after Open, because Open begins with Close, which clears
// m_pSizeStream.
HRESULT CPersistArchive::OpenForSize(CNullWriteStream* sizeStream) {
    HRESULT hr = Open(sizeStream, TRUE, FALSE);
    if (SUCCEEDED(hr)) m_pSizeStream = sizeStream;
    return hr;
}

// Covers the cases the inline SetReadLimit passes on: a closed archive, a storing one (accepted,
// with no bound set) and a stream that is not a session's, whose position must be asked for.
HRESULT CPersistArchive::SetReadLimitSlow(ULONGLONG payloadLength) {
    if (!m_pStream) return E_FAIL;
    if (m_bStoring) return S_OK;
    ULONGLONG pos = 0;
    HRESULT hr = m_buffered ? (pos = m_buffered->Position(), S_OK) : persistio::Tell(m_pStream, &pos);
    if (FAILED(hr)) return hr;
    // Compared by subtraction, since pos + payloadLength could wrap to a small end.
    if (payloadLength > UINT64_MAX - pos) return STG_E_INVALIDHEADER;
    m_bLimited = TRUE;
    m_position = pos;
    m_end = pos + payloadLength;
    return S_OK;
}

HRESULT CPersistArchive::Available(ULONGLONG* left) {
    if (!m_bLimited) return persistio::BytesLeft(m_pStream, left);
    // A body may have read through the stream itself: ask where it stands (beyond the payload's
    // end nothing is left, as at its end).
    ULONGLONG pos = 0;
    HRESULT hr = persistio::Tell(m_pStream, &pos);
    if (FAILED(hr)) return hr;
    // Clamping keeps m_position at or below m_end, so the subtraction here and the one in Transfer
    // cannot wrap.
    m_position = pos < m_end ? pos : m_end;
    *left = m_end - m_position;
    return S_OK;
}

HRESULT CPersistArchive::CheckRemaining(ULONGLONG count, ULONGLONG elementSize) {
    if (!m_pStream) return E_FAIL;
    if (m_bStoring) return S_OK;
    ULONGLONG left = 0;
    HRESULT hr = Available(&left);
    if (FAILED(hr)) return hr;
    // Dividing avoids an overflowing count * elementSize. With 10 bytes left and 4-byte elements,
    // 10 / 4 = 2, so a count of 3 is refused. An element size of 0 passes for any count.
    if (elementSize != 0 && count > left / elementSize) return STG_E_READFAULT;
    return S_OK;
}

// Moves raw bytes for the operations above and below; callers have already checked the stream and
// the pointer. A read that gives fewer bytes than asked is a failure, never a partial success.
HRESULT CPersistArchive::Transfer(DWORD count, void* data) {
    if (m_bStoring) return m_buffered ? m_buffered->WriteFast(data, count) : persistio::WriteExact(m_pStream, data, count);
    if (m_buffered) {
        if (count > PayloadLeft()) return STG_E_READFAULT;
        ULONG got = 0;
        HRESULT hr = m_buffered->ReadFast(data, count, &got);
        if (FAILED(hr)) return hr;
        return got == count ? S_OK : STG_E_READFAULT;
    }
    // Without a limit m_end is the largest ULONGLONG and m_position counts from 0, so the same
    // test serves unbounded loads.
    if (count > m_end - m_position) return STG_E_READFAULT;
    m_position += count;
    return persistio::ReadExact(m_pStream, data, count);
}

HRESULT CPersistArchive::FixedSlow(ULONG count, void* p) {
    if (!m_pStream) return E_FAIL;
    if (!p) return E_POINTER;
    return Transfer(count, p);
}

HRESULT CPersistArchive::SerializeBytesSlow(DWORD count, void* data) {
    if (!m_pStream) return E_FAIL;
    if (!data) return E_POINTER;
    return Transfer(count, data);
}

HRESULT CPersistArchive::SerializeGuid(GUID* g) {
    // Keeps the order of the other operations: a closed archive gives E_FAIL even when the pointer
    // is null too.
    if (!g) return m_pStream ? E_POINTER : E_FAIL;
    HRESULT hr = SerializeDWord(&g->Data1);
    if (SUCCEEDED(hr)) hr = SerializeWord(&g->Data2);
    if (SUCCEEDED(hr)) hr = SerializeWord(&g->Data3);
    if (SUCCEEDED(hr)) hr = SerializeBytes(8, g->Data4);
    return hr;
}

HRESULT CPersistArchive::SerializeBool(BOOL* p) {
    if (!m_pStream) return E_FAIL;
    if (!p) return E_POINTER;
    // When loading, b starts at 0 and is just a landing place; *p is set after the read succeeds,
    // so a failed load leaves the caller's value alone.
    BYTE b = (m_bStoring && *p) ? 1 : 0;
    HRESULT hr = Transfer(1, &b);
    if (SUCCEEDED(hr) && !m_bStoring) *p = b;
    return hr;
}

// A null pointer is stored as N = 0, which loads back as an empty allocated string, not as null.
// On a failed load *p is not touched and nothing is left for the caller to free.
HRESULT CPersistArchive::SerializeWideString(WCHAR** p) {
    if (!m_pStream) return E_FAIL;
    if (!p) return E_POINTER;
    if (m_bStoring) {
        size_t chars = *p ? wcslen(*p) : 0;
        // Keeps the byte count within a DWORD: 0x7FFFFFFF characters give 0xFFFFFFFE bytes.
        if (chars > 0x7FFFFFFFu) return E_INVALIDARG;
        DWORD n = static_cast<DWORD>(chars * 2);
        HRESULT hr = SerializeDWord(&n);
        if (SUCCEEDED(hr) && n) hr = Transfer(n, *p);
        return hr;
    }
    DWORD n = 0;
    HRESULT hr = SerializeDWord(&n);
    if (FAILED(hr)) return hr;
    // An odd byte count cannot be whole UTF-16 units.
    if (n % 2) return STG_E_READFAULT;
    // Tested before allocating, so a damaged count cannot ask for a buffer larger than the bytes
    // that remain.
    hr = CheckRemaining(n, 1);
    if (FAILED(hr)) return hr;
    // A terminator beyond the counted bytes, so that the text is also safe as a plain string.
    WCHAR* text = static_cast<WCHAR*>(CoTaskMemAlloc(static_cast<SIZE_T>(n) + sizeof(WCHAR)));
    if (!text) return E_OUTOFMEMORY;
    hr = n ? Transfer(n, text) : S_OK;
    if (FAILED(hr)) {
        CoTaskMemFree(text);
        return hr;
    }
    // For "abc", n is 6 and the terminator goes to index 3, just past the bytes read.
    text[n / 2] = 0;
    *p = text;
    return S_OK;
}

// Runs a child's Save or Load through the callable. A bounded load also demands that the child
// leaves the stream between where it started and this payload's end; a child that strays gives
// STG_E_INVALIDHEADER even if its own Load succeeded.
template <class Child, class Run>
HRESULT CPersistArchive::RunChild(Child* child, Run run) {
    if (m_bStoring || !m_bLimited) return run(child);
    // The child reads its own chunk; it must end inside this payload.
    if (CPersistBufferedStream* reader = m_reader) {
        // Over a session's stream its position serves (m_position is not read there).
        const ULONGLONG before = reader->Position();
        if (before > m_end) return STG_E_READFAULT;
        HRESULT hr = run(child);
        if (FAILED(hr)) return hr;
        const ULONGLONG after = reader->Position();
        if (after < before || after > m_end) return STG_E_INVALIDHEADER;
        return hr;
    }
    ULONGLONG before = 0, after = 0;
    HRESULT hr = persistio::Tell(m_pStream, &before);
    if (FAILED(hr)) return hr;
    if (before > m_end) return STG_E_READFAULT;
    hr = run(child);
    if (FAILED(hr)) return hr;
    HRESULT where = persistio::Tell(m_pStream, &after);
    if (FAILED(where)) return where;
    if (after < before || after > m_end) return STG_E_INVALIDHEADER;
    // The child moved the stream without going through Transfer, so the archive's own count has to
    // catch up before the next field is checked.
    m_position = after;
    return hr;
}

constinit thread_local CPersistArchive::ChildKinds CPersistArchive::t_childKinds;

namespace {

// Reads the first pointer of the face, which is where this ABI keeps a polymorphic object's table
// pointer.
const void* TableOf(const void* face) {
    const void* table;
    std::memcpy(&table, face, sizeof(table));
    return table;
}

// The function a face's table holds for a virtual member, or null where the member pointer is
// not laid out as the common C++ ABI of this platform lays it out (1 + the entry's byte offset
// in the table, no adjustment): then no class is taken for one that runs the base's members.
template <class Face, class Member>
const void* EntryOf(const Face* face, Member member) {
    struct Layout {
        std::uintptr_t entry;
        std::ptrdiff_t adjust;
    } layout;
    static_assert(sizeof(Member) == sizeof(Layout), "a member pointer is an entry and an adjustment");
    std::memcpy(&layout, &member, sizeof(layout));
    // The low bit marks a virtual member. With 8-byte entries, the third one lies at offset 16 and
    // is held as 17; subtracting 1 gives the offset back.
    if ((layout.entry & 1) == 0 || layout.adjust != 0) return nullptr;
    const void* fn;
    std::memcpy(&fn, static_cast<const char*>(TableOf(face)) + (layout.entry - 1), sizeof(fn));
    return fn;
}

// A class that overrides none of the members the archive runs: what its tables hold is what a
// child's must hold to be run directly.
class CPlainChild final : public COVKPersistObject {
public:
    CPlainChild() : COVKPersistObject(0) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive*) override { return S_OK; }
};

struct PlainEntries {
    const void* load;
    const void* save;
    const void* before;
    const void* after;
};

// A child without the hooks face gets null for both hook entries.
PlainEntries EntriesOf(IPersistStreamInit* face, IOVKPersist* hooks) {
    return {EntryOf(face, &IPersistStreamInit::Load), EntryOf(face, &IPersistStreamInit::Save),
            hooks ? EntryOf(hooks, &IOVKPersist::BeforeSerialize) : nullptr,
            hooks ? EntryOf(hooks, &IOVKPersist::AfterSerialize) : nullptr};
}

// Worked out once, on first use. The sample child dies at the end of the initializer, but the
// function addresses taken from its tables stay valid.
const PlainEntries& Plain() {
    static const PlainEntries plain = [] {
        CPlainChild child;
        return EntriesOf(child.GetPersistStreamInitFace(), static_cast<IOVKPersist*>(&child));
    }();
    return plain;
}

}  // namespace

// Finds the child's hooks face, or null, and refreshes the thread's remembered class when the
// table differs. SerializeChild reads that same record, so the first child of a class pays for the
// cast and comparison here, and following ones with the same table may be run directly.
IOVKPersist* CPersistArchive::HooksOf(IPersistStreamInit* child) {
    const void* table = TableOf(child);
    ChildKinds& cache = t_childKinds;
    if (table != cache.table) {
        IOVKPersist* hooks = dynamic_cast<IOVKPersist*>(child);
        const PlainEntries& plain = Plain();
        const PlainEntries own = EntriesOf(child, hooks);
        const bool plainHooks = !hooks || (own.before && own.before == plain.before && own.after && own.after == plain.after);
        cache.table = table;
        cache.present = hooks != nullptr;
        // The distance between the two faces is kept, not a pointer, because it holds for other
        // objects with the same table.
        cache.hooks = hooks ? reinterpret_cast<char*>(hooks) - reinterpret_cast<char*>(child) : 0;
        cache.loadsPlain = plainHooks && own.load && own.load == plain.load;
        cache.savesPlain = plainHooks && own.save && own.save == plain.save;
        // Either answer makes the child a COVKPersistStream (its Load or Save is that class's).
        const bool versions = (cache.loadsPlain || cache.savesPlain) && static_cast<COVKPersistStream*>(child)->m_comVersions;
        cache.readsAtOnce = cache.loadsPlain && versions;
        cache.savesAtOnce = cache.savesPlain && versions;
        return hooks;
    }
    return cache.present ? reinterpret_cast<IOVKPersist*>(reinterpret_cast<char*>(child) + cache.hooks) : nullptr;
}

// Order matters: BeforeSerialize, then the chunk, then AfterSerialize, and the first failure ends
// it, so AfterSerialize does not run for a chunk that failed. On success the child's own code is
// returned, not the hook's.
[[gnu::noinline]] HRESULT CPersistArchive::SerializeChildGeneral(IPersistStreamInit* child) {
    if (!m_pStream) return E_FAIL;
    if (!child) return E_POINTER;
    IOVKPersist* hooks = HooksOf(child);
    if (hooks) {
        HRESULT hr = hooks->BeforeSerialize(this);
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = RunChild(child, [this](IPersistStreamInit* c) {
        return m_bStoring ? c->Save(m_pStream, m_bClearDirty) : c->Load(m_pStream);
    });
    if (FAILED(hr)) return hr;
    if (hooks) {
        HRESULT after = hooks->AfterSerialize(this);
        if (FAILED(after)) return after;
    }
    return hr;
}

HRESULT CPersistArchive::SerializeStream(IPersistStream* child) {
    if (!m_pStream) return E_FAIL;
    if (!child) return E_POINTER;
    return RunChild(child, [this](IPersistStream* c) {
        return m_bStoring ? c->Save(m_pStream, m_bClearDirty) : c->Load(m_pStream);
    });
}
