#include "foundation/persist/PersistStream.h"

#include <atomic>

#include "foundation/persist/NullWriteStream.h"
#include "foundation/persist/PersistBuffer.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistChunkWriter.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistTOC.h"
#include "foundation/persist/StreamIO.h"

namespace {

std::atomic<BOOL> g_keepEmptyVersionChunks{TRUE};

// Chunks being read on this thread, nested through children and the table of contents: counted
// in the current session (or the thread's count without one), undone on the count it raised.
struct NestingGuard {
    int& count;
    bool ok;
    NestingGuard() : NestingGuard(CPersistBufferedStream::CurrentNesting()) {}
    explicit NestingGuard(CPersistBufferedStream* session) : NestingGuard(session->Nesting()) {}
    explicit NestingGuard(int& counter) : count(counter), ok(++counter <= kMaxPersistNesting) {}
    ~NestingGuard() { --count; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

class LockGuard {
public:
    explicit LockGuard(CRITICAL_SECTION* lock) : m_lock(lock) {
        if (m_lock) EnterCriticalSection(m_lock);
    }
    ~LockGuard() {
        if (m_lock) LeaveCriticalSection(m_lock);
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    CRITICAL_SECTION* m_lock;
};

// The stream's table of contents, released on scope exit.
class TocRef {
public:
    explicit TocRef(IStream* stream) {
        // A session's buffered stream asks its stream once and keeps the answer for the session.
        if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) {
            m_toc = b->Toc();
            m_owned = false;
            return;
        }
        void* p = nullptr;
        if (SUCCEEDED(stream->QueryInterface(IID_IPersistTOC, &p))) m_toc = static_cast<IPersistTOC*>(p);
    }
    ~TocRef() {
        if (m_toc && m_owned) m_toc->Release();
    }
    TocRef(const TocRef&) = delete;
    TocRef& operator=(const TocRef&) = delete;
    IPersistTOC* get() const { return m_toc; }
    bool ReadsIndexed() const {
        DWORD mode = 0;
        return m_toc && SUCCEEDED(m_toc->GetMode(&mode)) && mode == PERSIST_TOC_MODE_INDEXED;
    }

private:
    IPersistTOC* m_toc = nullptr;
    bool m_owned = true;
};

// Length and tag of a chunk, read at once: fewer than 12 bytes is a read fault.
HRESULT ReadHeader(IStream* stream, ULONGLONG* length, DWORD* tag) {
    BYTE header[12];
    CPersistBufferedStream* b = CPersistBufferedStream::Find(stream);
    HRESULT hr = b ? b->ReadFixed<12>(header) : persistio::ReadExact(stream, header, 12);
    if (FAILED(hr)) return hr;
    *length = persistio::GetU64(header);
    *tag = persistio::GetU32(header + 8);
    return S_OK;
}

}  // namespace

void SetKeepEmptyVersionChunks(BOOL keep) { g_keepEmptyVersionChunks = keep; }
BOOL GetKeepEmptyVersionChunks() { return g_keepEmptyVersionChunks; }

// ---- COVKPersistStream ---------------------------------------------------------------------

COVKPersistStream::COVKPersistStream(const COVKPersistStream& other)
    : IPersistStream(),
      IPersistStreamInit(),
      m_wCurrentVersion(other.m_wCurrentVersion),
      m_wPersistId(other.m_wPersistId),
      m_wOldestVersion(other.m_wOldestVersion),
      m_bDirty(other.m_bDirty),
      m_comVersions(other.m_comVersions),
      m_ownLoadInstance(other.m_ownLoadInstance),
      m_unusedBits(0),
      m_pLock(other.m_pLock) {}

COVKPersistStream::~COVKPersistStream() = default;

STDMETHODIMP COVKPersistStream::GetClassID(CLSID* classId) {
    if (!classId) return E_POINTER;
    *classId = CLSID_NULL;
    return S_FALSE;
}

STDMETHODIMP COVKPersistStream::IsDirty() {
    LockGuard lock(m_pLock);
    return m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP COVKPersistStream::InitNew() { return S_OK; }

BOOL COVKPersistStream::IsInlineOnly() { return TRUE; }

WORD COVKPersistStream::GetCurrentVersion() { return static_cast<WORD>(m_wCurrentVersion); }

STDMETHODIMP COVKPersistStream::Save(IStream* stream, BOOL clearDirty) {
    if (!stream) return STG_E_INVALIDPOINTER;
    // A child of a save in progress: the session's stream is already the one to use.
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream))
        return m_comVersions ? static_cast<COVKPersistCOMObject*>(this)->SaveBuffered(b, clearDirty) : SaveThrough(b, clearDirty);
    return SaveOutermost(stream, clearDirty);
}

// The outermost save and load hold the session's wrapper in their frame: kept out of Save and
// Load, so that a child's call, the common one, pays no such frame.
[[gnu::noinline]] HRESULT COVKPersistStream::SaveOutermost(IStream* stream, BOOL clearDirty) {
    CPersistBufferScope buffered(stream, CPersistBufferedStream::kWriting);
    return buffered.Close(SaveThrough(buffered.stream(), clearDirty));
}

[[gnu::noinline]] HRESULT COVKPersistStream::LoadOutermost(IStream* stream) {
    CPersistBufferScope buffered(stream, CPersistBufferedStream::kReading);
    return buffered.Close(LoadThrough(buffered.stream()));
}

HRESULT COVKPersistStream::SaveThrough(IStream* stream, BOOL clearDirty) {
    if (m_comVersions)
        if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream))
            return static_cast<COVKPersistCOMObject*>(this)->SaveBuffered(b, clearDirty);
    LockGuard lock(m_pLock);
    const WORD current = GetCurrentVersion();
    CPersistChunkWriter outer(stream);
    HRESULT hr = outer.Begin(current, m_wPersistId);
    if (FAILED(hr)) return hr;

    if (!IsInlineOnly()) {
        TocRef toc(stream);
        if (toc.get()) {
            hr = toc.get()->Add(m_wPersistId, outer.GetStart(), nullptr);
            if (FAILED(hr)) return hr;
        }
    }

    if (current == m_wOldestVersion) {
        ULONGLONG n = 0;
        hr = SaveVersion(MakePersistTag(m_wPersistId, current), stream, &n, clearDirty);
        if (FAILED(hr)) return hr;
        if (n == 0)
            outer.SetDiscard(TRUE);
        else
            outer.AddLength(n);
    } else {
        const BOOL keepEmpty = g_keepEmptyVersionChunks;
        for (DWORD v = m_wOldestVersion; v <= current; ++v) {
            CPersistChunkWriter inner(stream);
            hr = inner.Begin(static_cast<WORD>(v), m_wPersistId);
            if (FAILED(hr)) return hr;
            ULONGLONG n = 0;
            hr = SaveVersion(MakePersistTag(m_wPersistId, static_cast<WORD>(v)), stream, &n, clearDirty);
            if (FAILED(hr)) return hr;
            if (n == 0 && !keepEmpty) {
                inner.SetDiscard(TRUE);
            } else {
                inner.AddLength(n);
                outer.AddLength(inner.GetLength());
            }
            hr = inner.End();
            if (FAILED(hr)) return hr;
        }
    }

    hr = outer.End();
    if (FAILED(hr)) return hr;
    if (clearDirty == TRUE) m_bDirty = FALSE;
    return S_OK;
}

namespace {
// A loader that reads less than its version stored (optional trailing data, a child it does not
// know) must not shift everything after it: the stream goes on at the payload's end.
HRESULT LoadPayload(COVKPersistStream* object, DWORD tag, IStream* stream, ULONGLONG payload) {
    ULONGLONG start = 0;
    HRESULT hr = persistio::Tell(stream, &start);
    if (FAILED(hr)) return hr;
    hr = object->LoadVersion(tag, stream, payload);
    if (FAILED(hr)) return hr;
    ULONGLONG now = 0;
    HRESULT where = persistio::Tell(stream, &now);
    if (FAILED(where)) return where;
    if (now < start || now - start > payload) return STG_E_INVALIDHEADER;  // read into the next chunk
    if (now - start < payload) return persistio::SeekForward(stream, payload - (now - start));
    return hr;
}
}  // namespace

HRESULT COVKPersistStream::ReadChunk(IStream* stream) {
    if (m_comVersions)
        if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream))
            return static_cast<COVKPersistCOMObject*>(this)->ReadChunkBuffered(b);
    LockGuard lock(m_pLock);
    NestingGuard nesting;
    if (!nesting.ok) return STG_E_INVALIDHEADER;

    ULONGLONG length = 0;
    DWORD tag = 0;
    HRESULT hr = ReadHeader(stream, &length, &tag);
    if (FAILED(hr)) return hr;
    if (PersistTagId(tag) != m_wPersistId || length < 12) return STG_E_INVALIDHEADER;
    ULONGLONG left = 0;
    hr = persistio::BytesLeft(stream, &left);
    if (FAILED(hr)) return hr;
    ULONGLONG remaining = length - 12;
    if (remaining > left) return STG_E_INVALIDHEADER;

    const WORD fileVersion = PersistTagVersion(tag);
    if (fileVersion <= m_wOldestVersion) return LoadPayload(this, tag, stream, remaining);

    // Inner chunks, oldest first, up to the version the file was written with. An outer chunk
    // whose inner chunks were all left out is empty and ends the loop at once.
    while (remaining > 0) {
        if (remaining < 12) return STG_E_INVALIDHEADER;
        ULONGLONG innerLength = 0;
        DWORD innerTag = 0;
        hr = ReadHeader(stream, &innerLength, &innerTag);
        if (FAILED(hr)) return hr;
        if (innerLength < 12 || innerLength > remaining) return STG_E_INVALIDHEADER;
        remaining -= innerLength;
        const ULONGLONG payload = innerLength - 12;
        const WORD innerVersion = PersistTagVersion(innerTag);
        if (PersistTagId(innerTag) != m_wPersistId || innerVersion > fileVersion) return STG_E_INVALIDHEADER;
        if (innerVersion <= GetCurrentVersion())
            hr = LoadPayload(this, innerTag, stream, payload);
        else
            hr = persistio::SeekForward(stream, payload);  // newer than this build
        if (FAILED(hr)) return hr;
        if (innerVersion >= fileVersion) break;
    }
    if (remaining > 0) return STG_E_UNKNOWN;
    m_bDirty = FALSE;
    return S_OK;
}

HRESULT COVKPersistStream::PassOverChunk(IStream* stream) {
    LockGuard lock(m_pLock);
    ULONGLONG length = 0;
    HRESULT hr = persistio::ReadU64(stream, &length);
    if (FAILED(hr)) return hr;
    if (length < 12) return STG_E_INVALIDHEADER;
    ULONGLONG left = 0;
    hr = persistio::BytesLeft(stream, &left);
    if (FAILED(hr)) return hr;
    if (length - 8 > left) return STG_E_INVALIDHEADER;
    hr = persistio::SeekForward(stream, length - 8);
    if (FAILED(hr)) return hr;
    m_bDirty = FALSE;
    return S_OK;
}

HRESULT COVKPersistStream::SeekToIndexed(IStream* stream, IPersistTOC* toc, DWORD instance) {
    ULONGLONG offset = 0;
    CPersistBufferedStream* b = CPersistBufferedStream::Find(stream);
    COVKPersistTOC* own = b && toc == b->Toc() ? b->OwnToc() : nullptr;
    if (FAILED(own ? own->LookupOf(m_wPersistId, instance, &offset) : toc->Lookup(m_wPersistId, instance, &offset))) return S_OK;
    ULONGLONG pos = 0, end = 0;
    HRESULT hr = S_OK;
    // A reading session knows the end from its start; the position stays where it is.
    if (b && b->IsReading() && b->Position() <= b->ReadEnd()) {
        end = b->ReadEnd();
        if (offset > end || end - offset < 12) return STG_E_INVALIDHEADER;
        return b->SeekTo(offset);
    }
    if (!b || !b->IsReading() || FAILED(b->End(&end)) || b->Position() > end) {
        hr = persistio::Tell(stream, &pos);
        if (SUCCEEDED(hr)) hr = persistio::EndOf(stream, pos, &end);
    }
    if (FAILED(hr)) return hr;
    if (offset > end || end - offset < 12) return STG_E_INVALIDHEADER;  // the table points outside the stream
    return persistio::SeekTo(stream, offset);
}

inline HRESULT COVKPersistStream::SeekToIndexedIn(CPersistBufferedStream* b, IPersistTOC* toc, DWORD instance) {
    COVKPersistTOC* own = b->OwnToc();
    if (!own || toc != b->Toc() || !b->IsReading() || b->Position() > b->ReadEnd()) return SeekToIndexed(b, toc, instance);
    ULONGLONG offset = 0;
    if (FAILED(own->LookupOf(m_wPersistId, instance, &offset))) return S_OK;
    const ULONGLONG end = b->ReadEnd();
    if (offset > end || end - offset < 12) return STG_E_INVALIDHEADER;  // the table points outside the stream
    return b->SeekTo(offset);
}

STDMETHODIMP COVKPersistStream::Load(IStream* stream) {
    // The call a million children make: a child of a load in progress on a stream known to have
    // no table, without a lock, reads its chunk at once (as LoadThrough and ReadChunk would take
    // it there). No frame is kept here: the rest is LoadOther's.
    CPersistBufferedStream* b = CPersistBufferedStream::Find(stream);
    if (b && m_comVersions && !m_pLock && b->KnownToHaveNoToc()) return static_cast<COVKPersistCOMObject*>(this)->ReadChunkBuffered(b);
    return LoadOther(stream);
}

// The archive's steps around Load for a child over the session: a limited archive's child must
// start and end inside the payload.
[[gnu::noinline]] HRESULT COVKPersistStream::LoadChildChecked(CPersistBufferedStream* b, ULONGLONG end, BOOL limited) {
    if (!limited) return COVKPersistStream::Load(b);
    const ULONGLONG before = b->Position();
    if (before > end) return STG_E_READFAULT;
    HRESULT hr = COVKPersistStream::Load(b);
    if (FAILED(hr)) return hr;
    const ULONGLONG after = b->Position();
    if (after < before || after > end) return STG_E_INVALIDHEADER;
    return hr;
}

[[gnu::noinline]] HRESULT COVKPersistStream::LoadOther(IStream* stream) {
    if (!stream) return STG_E_INVALIDPOINTER;
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) {
        // A child of a load in progress; an inline one without a lock reads its chunk at once, as
        // LoadThrough and ReadChunk would take it there.
        // Without a table of contents an indexed one reads its chunk there too.
        if (m_comVersions && !m_pLock) {
            if (b->KnownToHaveNoToc()) return static_cast<COVKPersistCOMObject*>(this)->ReadChunkBuffered(b);
            return LoadChildWithToc(b);
        }
        return LoadThrough(stream);
    }
    return LoadOutermost(stream);
}

// What LoadThrough does for a child of a load in progress on a stream that may have a table,
// without asking again for what is known here. Apart from Load, which a million children call.
// A large load's stores wait on memory (each child is new to the cache): the common case below
// saves few registers, keeps nothing on the stack and ends in the chunk reader's tail call.
[[gnu::noinline]] HRESULT COVKPersistStream::LoadChildWithToc(CPersistBufferedStream* b) {
    COVKPersistCOMObject* self = static_cast<COVKPersistCOMObject*>(this);
    // The table is asked for again after the class's answer: two loads, not two registers kept.
    if (!b->Toc() || IsInlineOnly()) return self->ReadChunkBuffered(b);
    COVKPersistTOC* own = b->OwnToc();
    if (!own || !LoadsInstancesAsTheBase() || !b->IsReading() || b->Position() > b->ReadEnd())
        return LoadChildWithOtherToc(b, b->Toc());
    if (!own->ReadsIndexed()) return self->ReadChunkBuffered(b);
    // The base's LoadInstance steps, with the offset found as the instance is handed out.
    const ULONGLONG* offset = nullptr;
    if (FAILED(own->NextOffsetOf(m_wPersistId, &offset))) return E_FAIL;
    if (offset) {
        const ULONGLONG end = b->ReadEnd();
        if (*offset > end || end - *offset < 12) return STG_E_INVALIDHEADER;  // the table points outside the stream
        const HRESULT hr = b->SeekTo(*offset);
        if (FAILED(hr)) return hr;
    }
    return self->ReadChunkBuffered(b);
}

// The rest of LoadChildWithToc: another's table, a class with a LoadInstance of its own, or a
// session that cannot answer the seek inline.
[[gnu::noinline]] HRESULT COVKPersistStream::LoadChildWithOtherToc(CPersistBufferedStream* b, IPersistTOC* toc) {
    DWORD instance = 0;
    if (COVKPersistTOC* own = b->OwnToc()) {
        if (!own->ReadsIndexed()) return static_cast<COVKPersistCOMObject*>(this)->ReadChunkBuffered(b);
        HRESULT hr = own->NextInstanceOf(m_wPersistId, &instance);
        if (FAILED(hr)) return hr;
    } else {
        DWORD mode = 0;
        if (FAILED(toc->GetMode(&mode)) || mode != PERSIST_TOC_MODE_INDEXED)
            return static_cast<COVKPersistCOMObject*>(this)->ReadChunkBuffered(b);
        HRESULT hr = toc->NextInstance(m_wPersistId, &instance);
        if (FAILED(hr)) return hr;
    }
    // As a derived class may answer it; the base's steps run here, on what is known already
    // (the stream is the session's, with a table, and the object is not inline only).
    if (!LoadsInstancesAsTheBase()) return LoadInstance(b, instance, FALSE);
    HRESULT hr = SeekToIndexedIn(b, toc, instance);
    return SUCCEEDED(hr) ? static_cast<COVKPersistCOMObject*>(this)->ReadChunkBuffered(b) : hr;
}

HRESULT COVKPersistStream::LoadThrough(IStream* stream) {
    LockGuard lock(m_pLock);
    if (IsInlineOnly()) return ReadChunk(stream);
    DWORD instance = 0;
    {
        TocRef toc(stream);
        if (!toc.ReadsIndexed()) return ReadChunk(stream);
        HRESULT hr = toc.get()->NextInstance(m_wPersistId, &instance);
        if (FAILED(hr)) return hr;
    }
    return LoadInstance(stream, instance, FALSE);  // as a derived class may answer it
}

STDMETHODIMP COVKPersistStream::LoadInstance(IStream* stream, DWORD instance, BOOL restorePosition) {
    if (!stream) return STG_E_INVALIDPOINTER;
    // A child of a load in progress: LoadInstanceThrough's steps on the session's stream.
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream); b && m_comVersions && !m_pLock && !restorePosition) {
        IPersistTOC* toc = b->Toc();
        if (!toc) return S_OK;
        COVKPersistCOMObject* self = static_cast<COVKPersistCOMObject*>(this);
        if (IsInlineOnly()) return self->ReadChunkBuffered(b);
        HRESULT hr = SeekToIndexedIn(b, toc, instance);
        return SUCCEEDED(hr) ? self->ReadChunkBuffered(b) : hr;
    }
    return LoadInstanceOutermost(stream, instance, restorePosition);
}

// Kept out of LoadInstance with its wrapper, as LoadOutermost is kept out of Load.
[[gnu::noinline]] HRESULT COVKPersistStream::LoadInstanceOutermost(IStream* stream, DWORD instance, BOOL restorePosition) {
    CPersistBufferScope buffered(stream, CPersistBufferedStream::kReading);
    return buffered.Close(LoadInstanceThrough(buffered.stream(), instance, restorePosition));
}

HRESULT COVKPersistStream::LoadInstanceThrough(IStream* stream, DWORD instance, BOOL restorePosition) {
    LockGuard lock(m_pLock);
    TocRef toc(stream);
    if (!toc.get()) return S_OK;
    if (IsInlineOnly()) return ReadChunk(stream);

    ULONGLONG saved = 0;
    HRESULT hr = S_OK;
    if (restorePosition) {
        hr = persistio::Tell(stream, &saved);
        if (FAILED(hr)) return hr;
    }
    hr = SeekToIndexed(stream, toc.get(), instance);
    if (SUCCEEDED(hr)) hr = ReadChunk(stream);
    if (restorePosition) {
        HRESULT back = persistio::SeekTo(stream, saved);
        if (SUCCEEDED(hr) && FAILED(back)) hr = back;
    }
    return hr;
}

STDMETHODIMP COVKPersistStream::Skip(IStream* stream) {
    if (!stream) return STG_E_INVALIDPOINTER;
    CPersistBufferScope buffered(stream, CPersistBufferedStream::kReading);
    return buffered.Close(SkipThrough(buffered.stream()));
}

HRESULT COVKPersistStream::SkipThrough(IStream* stream) {
    LockGuard lock(m_pLock);
    TocRef toc(stream);
    if (toc.ReadsIndexed() && !IsInlineOnly()) {
        DWORD instance = 0;
        HRESULT hr = toc.get()->NextInstance(m_wPersistId, &instance);
        if (FAILED(hr)) return hr;
        hr = SeekToIndexed(stream, toc.get(), instance);
        if (FAILED(hr)) return hr;
    }
    return PassOverChunk(stream);
}

STDMETHODIMP COVKPersistStream::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    LockGuard lock(m_pLock);
    const WORD current = GetCurrentVersion();
    ULONGLONG n = 0;
    if (current == m_wOldestVersion) {
        HRESULT hr = GetVersionSize(MakePersistTag(m_wPersistId, current), &n);
        if (FAILED(hr)) return hr;
        size->QuadPart = n + 12;
        return S_OK;
    }
    ULONGLONG total = 0;
    for (LONG v = current; v >= static_cast<LONG>(m_wOldestVersion); --v) {
        HRESULT hr = GetVersionSize(MakePersistTag(m_wPersistId, static_cast<WORD>(v)), &n);
        if (FAILED(hr)) return hr;
        total += n;
        if (v == current && total == 0) {
            size->QuadPart = 0;
            return S_OK;
        }
        total += 12;
    }
    size->QuadPart = total + 12;
    return S_OK;
}

// ---- COVKPersistCOMObject ------------------------------------------------------------------

HRESULT COVKPersistCOMObject::CheckTag(DWORD tag) {
    if (PersistTagId(tag) != m_wPersistId || PersistTagVersion(tag) > GetCurrentVersion()) return E_INVALIDARG;
    return S_OK;
}

STDMETHODIMP COVKPersistCOMObject::LoadVersion(DWORD tag, IStream* stream, ULONGLONG payloadLength) {
    HRESULT hr = CheckTag(tag);
    if (FAILED(hr)) return hr;
    if (!stream) return STG_E_INVALIDPOINTER;
    CPersistArchive archive(stream, FALSE, TRUE);
    hr = archive.SetReadLimit(payloadLength);
    if (FAILED(hr)) return hr;
    return Serialize(tag, &archive);
}

STDMETHODIMP COVKPersistCOMObject::SaveVersion(DWORD tag, IStream* stream, ULONGLONG* bytesWritten, BOOL clearDirty) {
    HRESULT hr = CheckTag(tag);
    if (FAILED(hr)) return hr;
    if (!bytesWritten) return E_POINTER;
    *bytesWritten = 0;
    if (!stream) return STG_E_INVALIDPOINTER;
    CPersistArchive archive(stream, TRUE, clearDirty);
    ULONGLONG start = 0, end = 0;
    hr = persistio::Tell(stream, &start);
    if (FAILED(hr)) return hr;
    hr = Serialize(tag, &archive);
    if (FAILED(hr)) return hr;
    HRESULT where = persistio::Tell(stream, &end);
    if (FAILED(where)) return where;
    if (end < start) return STG_E_WRITEFAULT;
    *bytesWritten = end - start;
    return hr;
}

STDMETHODIMP COVKPersistCOMObject::GetVersionSize(DWORD tag, ULONGLONG* size) {
    HRESULT hr = CheckTag(tag);
    if (FAILED(hr)) return hr;
    if (!size) return E_POINTER;
    CNullWriteStream counter;
    CPersistArchive archive(&counter);
    hr = Serialize(tag, &archive);
    *size = counter.GetSize();
    return hr;
}

// The buffered forms below do what SaveThrough, SaveVersion, ReadChunk, LoadPayload and
// LoadVersion do, in the same order with the same results, on a stream known to be the session's
// buffered one: positions are its own, the tag checks that cannot fail are left out (the tags are
// made from, or checked against, this object's identifier and versions), and the version bodies
// run without a virtual call.

// Most children of a large tree: two versions, no lock, no table, empty versions kept. For them
// this does what SaveBufferedGeneral does, step for step, without the loop over versions and the
// bookkeeping that serves other kinds: the outer header and the first version's go out as one,
// and each length is what lies between its chunk's start and end. The test comes first, before
// any register is saved, so that the others pay for it with a jump.
HRESULT COVKPersistCOMObject::SaveBuffered(CPersistBufferedStream* stream, BOOL clearDirty) {
    if (m_pLock || m_wCurrentVersion != m_wOldestVersion + 1 || !g_keepEmptyVersionChunks || stream->Toc())
        return SaveBufferedGeneral(stream, clearDirty);
    const WORD oldest = m_wOldestVersion;
    const DWORD firstTag = MakePersistTag(m_wPersistId, oldest);
    const DWORD secondTag = MakePersistTag(m_wPersistId, static_cast<WORD>(oldest + 1));  // also the outer chunk's
    const ULONGLONG outerStart = stream->Position();
    HRESULT hr = stream->WriteChunkHeaders(secondTag, firstTag);
    if (FAILED(hr)) return hr;
    CPersistArchive archive(CPersistArchive::Session{}, stream, TRUE, clearDirty);
    hr = Serialize(firstTag, &archive);
    if (FAILED(hr)) return hr;
    const ULONGLONG secondStart = stream->Position();
    if (secondStart < outerStart + 24) return STG_E_WRITEFAULT;
    hr = stream->PatchChunkLength(outerStart + 12, secondStart - (outerStart + 12));
    if (FAILED(hr)) return hr;
    hr = stream->WriteChunkHeader(secondTag);
    if (FAILED(hr)) return hr;
    hr = Serialize(secondTag, &archive);
    if (FAILED(hr)) return hr;
    const ULONGLONG end = stream->Position();
    if (end < secondStart + 12) return STG_E_WRITEFAULT;
    hr = stream->PatchChunkLengths(outerStart, end - outerStart, secondStart, end - secondStart);
    if (FAILED(hr)) return hr;
    if (clearDirty == TRUE) m_bDirty = FALSE;
    return S_OK;
}

[[gnu::noinline]] HRESULT COVKPersistCOMObject::SaveBufferedGeneral(CPersistBufferedStream* stream, BOOL clearDirty) {
    LockGuard lock(m_pLock);
    const WORD current = static_cast<WORD>(m_wCurrentVersion);
    const WORD oldest = m_wOldestVersion;
    const ULONGLONG outerStart = stream->Position();
    // Most streams have no table: the class is asked only when there is one. Without one a class
    // of several versions writes its header and the first version's in one go.
    IPersistTOC* toc = stream->Toc();
    const bool headersTogether = !toc && current != oldest;
    HRESULT hr = headersTogether ? stream->WriteChunkHeaders(MakePersistTag(m_wPersistId, current), MakePersistTag(m_wPersistId, oldest))
                                 : stream->WriteChunkHeader(MakePersistTag(m_wPersistId, current));
    if (FAILED(hr)) return hr;
    ULONGLONG outerLength = 12;

    if (toc && !IsInlineOnly()) {
        hr = toc->Add(m_wPersistId, outerStart, nullptr);
        if (FAILED(hr)) return hr;
    }

    // A storing archive holds nothing of one version's body: the versions share one.
    CPersistArchive archive(CPersistArchive::Session{}, stream, TRUE, clearDirty);
    BOOL discard = FALSE;
    if (current == oldest) {
        const ULONGLONG start = stream->Position();
        hr = Serialize(MakePersistTag(m_wPersistId, current), &archive);
        if (FAILED(hr)) return hr;
        const ULONGLONG end = stream->Position();
        if (end < start) return STG_E_WRITEFAULT;
        if (end == start)
            discard = TRUE;
        else
            outerLength += end - start;
    } else {
        const BOOL keepEmpty = g_keepEmptyVersionChunks;
        for (DWORD v = oldest; v <= current; ++v) {
            const DWORD tag = MakePersistTag(m_wPersistId, static_cast<WORD>(v));
            ULONGLONG innerStart;
            if (v == oldest && headersTogether) {
                innerStart = outerStart + 12;
            } else {
                innerStart = stream->Position();
                hr = stream->WriteChunkHeader(tag);
                if (FAILED(hr)) return hr;
            }
            const ULONGLONG start = innerStart + 12;
            hr = Serialize(tag, &archive);
            if (FAILED(hr)) return hr;
            const ULONGLONG end = stream->Position();
            if (end < start) return STG_E_WRITEFAULT;
            if (end == start && !keepEmpty) {
                hr = stream->SeekTo(innerStart);  // the next chunk goes where this one began
            } else {
                outerLength += 12 + (end - start);
                hr = stream->PatchChunkLength(innerStart, 12 + (end - start));
            }
            if (FAILED(hr)) return hr;
        }
    }

    const ULONGLONG end = stream->Position();
    if (end < outerStart || end - outerStart != outerLength) return STG_E_WRITEFAULT;
    hr = discard ? stream->SeekTo(outerStart) : stream->PatchChunkLength(outerStart, outerLength);
    if (FAILED(hr)) return hr;
    if (clearDirty == TRUE) m_bDirty = FALSE;
    return S_OK;
}

// Inline in the chunk reader: a million small objects pay the call twice each.
template <bool kVersionKnown>
[[gnu::always_inline]] inline HRESULT COVKPersistCOMObject::LoadPayloadBuffered(DWORD tag, CPersistBufferedStream* stream,
                                                                               CPersistArchive* archive, ULONGLONG payload) {
    const ULONGLONG start = stream->Position();
    if (!kVersionKnown && PersistTagVersion(tag) > m_wCurrentVersion) return E_INVALIDARG;  // CheckTag's other half
    // A fresh limit makes the archive what a new one over this payload would be; the chunk
    // reader has checked that the stream holds it.
    archive->LimitToHeld(payload);
    HRESULT hr = Serialize(tag, archive);
    if (FAILED(hr)) return hr;
    const ULONGLONG now = stream->Position();
    if (now == start + payload) return hr;  // the body read its payload exactly: the common case
    if (now < start || now - start > payload) return STG_E_INVALIDHEADER;  // read into the next chunk
    if (now - start < payload) return persistio::SeekForward(stream, payload - (now - start));
    return hr;
}

namespace {
// After a version's body in the chunk reader, when it did not end at its payload's end: it read
// less (the stream goes on at the payload's end) or into the next chunk. Kept out of the reader.
[[gnu::noinline]] HRESULT SettlePayload(CPersistBufferedStream* stream, ULONGLONG start, ULONGLONG payloadEnd) {
    const ULONGLONG now = stream->Position();
    if (now < start || now > payloadEnd) return STG_E_INVALIDHEADER;  // read into the next chunk
    return now < payloadEnd ? persistio::SeekForward(stream, payloadEnd - now) : S_OK;
}
}  // namespace

// Most children of a large tree: two versions, no lock, written by this build's version, the
// first inner chunk the oldest version's. Its headers are tested where they lie, both at once:
// when they are all that, ReadChunkBufferedGeneral would take the steps below; anything else it
// takes from the start (nothing has moved). The test comes before any register is saved.
// kChild: as LoadChildChecked would read it, for a caller that has found no lock; the whole chunk
// must also end at `end` at the latest, and so its reading cannot end outside the archive's bounds
// (a successful read of a chunk ends where the chunk does).
// Each body's end is kept as a position: a million children carry no start and length beside it.
template <bool kChild>
[[gnu::always_inline]] inline HRESULT COVKPersistCOMObject::ReadChunkFast(CPersistBufferedStream* stream, ULONGLONG end, BOOL limited) {
    const auto general = [&] { return kChild ? LoadChildChecked(stream, end, limited) : ReadChunkBufferedGeneral(stream); };
    if ((!kChild && m_pLock) || m_wCurrentVersion != m_wOldestVersion + 1) return general();
    if (!stream->HoldsAhead(24)) return general();
    const BYTE* headers = stream->AheadOfPosition();
    const ULONGLONG length = persistio::GetU64(headers);
    const ULONGLONG firstLength = persistio::GetU64(headers + 12);
    const DWORD current = MakePersistTag(m_wPersistId, m_wCurrentVersion);
    const DWORD oldest = current - 1;  // the same identifier, the version one less
    // The outer chunk holds the first inner one's header (24 bytes at least) and lies inside the
    // stream (whose end is past the 24 bytes held, so the room cannot wrap) and, for a child, ends
    // by the archive's end (tested once the chunk's end is known not to wrap); the first inner
    // chunk lies inside the outer one (a first length under 12 wraps).
    const ULONGLONG pos = stream->Position();
    if (persistio::GetU32(headers + 8) != current || persistio::GetU32(headers + 20) != oldest || length < 24 ||
        length > stream->ReadEnd() - pos || (kChild && pos + length > end) || firstLength - 12 > length - 24)
        return general();
    // The nesting bound tested before the count is raised: the way out then only lowers it.
    if (stream->Nesting() >= kMaxPersistNesting) return STG_E_INVALIDHEADER;
    NestingGuard nesting(stream);
    stream->Consume(24);
    const ULONGLONG firstEnd = pos + 12 + firstLength, chunkEnd = pos + length;
    CPersistArchive archive(CPersistArchive::Session{}, stream, firstEnd);
    HRESULT hr = Serialize(oldest, &archive);
    if (FAILED(hr)) return hr;
    const ULONGLONG remaining = chunkEnd - firstEnd;  // of the outer chunk, past the first inner one
    if (stream->Position() != firstEnd) [[unlikely]] {
        hr = SettlePayload(stream, firstEnd - (firstLength - 12), firstEnd);  // from the first payload's start
        if (FAILED(hr)) return hr;
        return ReadInnerChunks(stream, &archive, remaining, static_cast<WORD>(m_wCurrentVersion));
    }
    // The second inner chunk, the current version's, taking the rest of the outer one: it ends the
    // chunk. Any other goes through the general loop, from its header.
    if (remaining >= 12 && stream->HoldsAhead(12) && persistio::GetU64(stream->AheadOfPosition()) == remaining &&
        persistio::GetU32(stream->AheadOfPosition() + 8) == current) {
        stream->Consume(12);
        archive.LimitToEnd(chunkEnd);
        hr = Serialize(current, &archive);
        if (FAILED(hr)) return hr;
        if (stream->Position() != chunkEnd) [[unlikely]] {
            hr = SettlePayload(stream, firstEnd + 12, chunkEnd);
            if (FAILED(hr)) return hr;
        }
        m_bDirty = FALSE;
        return S_OK;
    }
    return ReadInnerChunks(stream, &archive, remaining, static_cast<WORD>(m_wCurrentVersion));
}

HRESULT COVKPersistCOMObject::ReadChunkBuffered(CPersistBufferedStream* stream) {
    return ReadChunkFast<false>(stream, CPersistBufferedStream::kNoEnd, FALSE);
}

HRESULT COVKPersistCOMObject::ReadChildBuffered(CPersistBufferedStream* stream, ULONGLONG end, BOOL limited) {
    return ReadChunkFast<true>(stream, end, limited);
}

[[gnu::noinline]] HRESULT COVKPersistCOMObject::ReadChunkBufferedGeneral(CPersistBufferedStream* stream) {
    LockGuard lock(m_pLock);
    NestingGuard nesting(stream);
    if (!nesting.ok) return STG_E_INVALIDHEADER;

    BYTE header[12];
    HRESULT hr = stream->ReadFixed<12>(header);
    if (FAILED(hr)) return hr;
    const ULONGLONG length = persistio::GetU64(header);
    const DWORD tag = persistio::GetU32(header + 8);
    if (PersistTagId(tag) != m_wPersistId || length < 12) return STG_E_INVALIDHEADER;
    ULONGLONG left = 0;
    hr = stream->Left(&left);
    if (FAILED(hr)) return hr;
    ULONGLONG remaining = length - 12;
    if (remaining > left) return STG_E_INVALIDHEADER;

    CPersistArchive archive(CPersistArchive::Session{}, stream, FALSE, TRUE);
    const WORD fileVersion = PersistTagVersion(tag);
    if (fileVersion <= m_wOldestVersion) return LoadPayloadBuffered<false>(tag, stream, &archive, remaining);
    return ReadInnerChunks(stream, &archive, remaining, fileVersion);
}

// The inner chunks of an outer one, oldest first, up to the version the file was written with;
// `remaining` counts the outer chunk's bytes from the position. An outer chunk whose inner chunks
// were all left out is empty and ends the loop at once.
HRESULT COVKPersistCOMObject::ReadInnerChunks(CPersistBufferedStream* stream, CPersistArchive* archive, ULONGLONG remaining,
                                              WORD fileVersion) {
    const WORD current = static_cast<WORD>(m_wCurrentVersion);
    BYTE header[12];
    while (remaining > 0) {
        if (remaining < 12) return STG_E_INVALIDHEADER;
        HRESULT hr = stream->ReadFixed<12>(header);
        if (FAILED(hr)) return hr;
        const ULONGLONG innerLength = persistio::GetU64(header);
        const DWORD innerTag = persistio::GetU32(header + 8);
        if (innerLength < 12 || innerLength > remaining) return STG_E_INVALIDHEADER;
        remaining -= innerLength;
        const ULONGLONG payload = innerLength - 12;
        const WORD innerVersion = PersistTagVersion(innerTag);
        if (PersistTagId(innerTag) != m_wPersistId || innerVersion > fileVersion) return STG_E_INVALIDHEADER;
        if (innerVersion <= current)
            hr = LoadPayloadBuffered<false>(innerTag, stream, archive, payload);
        else
            hr = persistio::SeekForward(stream, payload);  // newer than this build
        if (FAILED(hr)) return hr;
        if (innerVersion >= fileVersion) break;
    }
    if (remaining > 0) return STG_E_UNKNOWN;
    m_bDirty = FALSE;
    return S_OK;
}

STDMETHODIMP COVKPersistCOMObject::BeforeSerialize(CPersistArchive*) { return S_OK; }
STDMETHODIMP COVKPersistCOMObject::AfterSerialize(CPersistArchive*) { return S_OK; }

// ---- COVKPersistObject ---------------------------------------------------------------------

// Loading a project makes millions of these: each byte more is that many fresh bytes to touch.
static_assert(sizeof(COVKPersistObject) <= 48, "the persisted object's own fields fit in 48 bytes");

COVKPersistObject::COVKPersistObject(const COVKPersistObject& other) : COVKPersistCOMObject(other), m_cRef(other.m_cRef) {}

STDMETHODIMP COVKPersistObject::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersistStreamInit) {
        *object = static_cast<IPersistStreamInit*>(this);
    } else if (riid == IID_IPersistStream) {
        *object = static_cast<IPersistStream*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) COVKPersistObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
STDMETHODIMP_(ULONG) COVKPersistObject::Release() { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }
