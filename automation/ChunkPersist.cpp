/*
 * Writes and reads versioned objects as length-prefixed chunks on an IStream, with the object
 * supplying the payload through IVersionedPayload. Saving puts a header down first, lets the
 * object write, then goes back to fill in the length or takes the chunk away again. Loading checks
 * a header against the space around it before the object is called, and hands the loader a view
 * that ends with its payload. The listed forms wrap the plain ones and add the stream's table of
 * contents. The stream's position links the steps, so a helper must leave it where the next one
 * starts.
 */
#include "automation/ChunkPersist.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "foundation/persist/Interfaces.h"
#include "platform/com/ComPtr.h"
#include "platform/com/StreamBase.h"

namespace fwauto {

namespace {

std::atomic<BOOL> g_keepEmpty{TRUE};

// Chunks nest through children; deeper than this is a damaged stream, not a project.
thread_local int t_depth = 0;
constexpr int kMaxDepth = 64;

// The count goes up even when the limit is passed, and the destructor takes it down in both cases,
// so a refused load leaves it balanced: the 64th nested level loads, the 65th finds ok false.
struct DepthGuard {
    bool ok = ++t_depth <= kMaxDepth;
    ~DepthGuard() { --t_depth; }
};

// Id 0x0012 with version 3 gives 0x00120003; LoadChunk takes the halves apart again with tag >> 16
// and WORD(tag).
DWORD Tag(WORD id, WORD version) { return DWORD(id) << 16 | version; }

// Lowest byte first whatever the machine's own order: 0x0102 over 4 bytes becomes 02 01 00 00.
void PutLE(BYTE* p, ULONGLONG v, int n) {
    for (int i = 0; i < n; ++i) p[i] = BYTE(v >> (8 * i));
}
ULONGLONG GetLE(const BYTE* p, int n) {
    ULONGLONG v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

HRESULT WriteExact(IStream* stream, const void* data, ULONG size) {
    ULONG done = 0;
    const HRESULT hr = stream->Write(data, size, &done);
    if (FAILED(hr)) return hr;
    // A stream may report success for a short write, and that must not pass as saved.
    return done == size ? S_OK : STG_E_WRITEFAULT;
}

// A chunk header written ahead, its length filled in at the end, or the chunk dropped.
class ChunkWriter {
public:
    explicit ChunkWriter(IStream* stream) : stream_(stream) {}
    HRESULT Begin(WORD id, WORD version) {
        HRESULT hr = StreamPosition(stream_, &start_);
        if (FAILED(hr)) return hr;
        BYTE header[12];
        PutLE(header, 12, 8);
        PutLE(header + 8, Tag(id, version), 4);
        return WriteExact(stream_, header, 12);
    }
    // Checks that the payload is what the versions counted, then fills in the length.
    HRESULT End(ULONGLONG payload) {
        ULONGLONG end = 0;
        HRESULT hr = StreamPosition(stream_, &end);
        if (FAILED(hr)) return hr;
        // The count the object reported must agree with how far the stream moved. With start_ 100
        // and payload 20 the stream has to stand at 132, and 32 is stored as the length. The first
        // test keeps the subtraction from wrapping.
        if (end < start_ || end - start_ != payload + 12) return STG_E_WRITEFAULT;
        BYTE length[8];
        PutLE(length, payload + 12, 8);
        if (FAILED(hr = StreamSeekTo(stream_, start_))) return hr;
        if (FAILED(hr = WriteExact(stream_, length, 8))) return hr;
        return StreamSeekTo(stream_, end);
    }
    // Back to where the chunk began; a chunk at the stream's end is cut off.
    HRESULT Drop() {
        ULONGLONG end = 0, size = 0;
        HRESULT hr = StreamPosition(stream_, &end);
        if (SUCCEEDED(hr)) hr = StreamSize(stream_, &size);
        if (FAILED(hr)) return hr;
        // With older data behind the chunk nothing is cut; only the position goes back, and the
        // next write lands over the dropped header.
        if (size == end) {
            ULARGE_INTEGER cut;
            cut.QuadPart = start_;
            if (FAILED(hr = stream_->SetSize(cut))) return hr;
        }
        return StreamSeekTo(stream_, start_);
    }

private:
    IStream* stream_;
    ULONGLONG start_ = 0;
};

// Only a failed or short read is caught here; LoadChunk judges the length and the tag against the
// space it has.
HRESULT ReadHeader(IStream* stream, ULONGLONG* length, DWORD* tag) {
    BYTE header[12];
    ULONG got = 0;
    const HRESULT hr = stream->Read(header, 12, &got);
    if (FAILED(hr)) return hr;
    if (got < 12) return STG_E_READFAULT;
    *length = GetLE(header, 8);
    *tag = DWORD(GetLE(header + 8, 4));
    return S_OK;
}

HRESULT Skip(IStream* stream, ULONGLONG count) {
    ULONGLONG at = 0;
    const HRESULT hr = StreamPosition(stream, &at);
    return FAILED(hr) ? hr : StreamSeekTo(stream, at + count);
}

// The stream as a version's loader sees it: it ends where the version's payload ends, so no
// count read from the payload reaches into the chunks after it. Positions are the stream's own.
class PayloadView final : public CStreamBase {
public:
    PayloadView(IStream* stream, ULONGLONG end) : stream_(stream), end_(end) {}
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        ULONGLONG at = 0;
        const HRESULT hr = StreamPosition(stream_, &at);
        if (FAILED(hr)) return hr;
        // A position past the end leaves 0 bytes rather than a wrapped difference. With end_ 200
        // and position 190, a request for 64 bytes becomes one for 10.
        const ULONGLONG left = at < end_ ? end_ - at : 0;
        return stream_->Read(pv, cb < left ? cb : ULONG(left), pcbRead);
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        return STG_E_ACCESSDENIED;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        ULONGLONG at = 0, to = 0;
        HRESULT hr = StreamPosition(stream_, &at);
        if (SUCCEEDED(hr)) hr = ResolveSeek(at, end_, move.QuadPart, origin, &to);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = StreamSeekTo(stream_, to))) return hr;
        if (newPosition) newPosition->QuadPart = to;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP Stat(STATSTG* st, DWORD flags) override {
        if (!st) return STG_E_INVALIDPOINTER;
        const HRESULT hr = stream_->Stat(st, flags);
        // LoadChunk called on the view measures a child against this size, so the child's length
        // cannot go past its owner's payload.
        if (SUCCEEDED(hr)) st->cbSize.QuadPart = end_;
        return hr;
    }
    STDMETHODIMP Clone(IStream** stream) override {
        if (stream) *stream = nullptr;
        return E_NOTIMPL;
    }

private:
    IStream* stream_;
    ULONGLONG end_;
};

// A version's loader may read less than was stored; it may never read into the next chunk.
HRESULT LoadPayload(IVersionedPayload& object, WORD version, IStream* stream, ULONGLONG payload) {
    ULONGLONG start = 0, end = 0;
    HRESULT hr = StreamPosition(stream, &start);
    if (FAILED(hr)) return hr;
    // The view holds the stream without a reference, so a loader must not use it after LoadVersion
    // has returned.
    PayloadView* view = new (std::nothrow) PayloadView(stream, start + payload);
    if (!view) return E_OUTOFMEMORY;
    hr = object.LoadVersion(version, view, payload);
    view->Release();
    if (FAILED(hr)) return hr;
    const HRESULT where = StreamPosition(stream, &end);
    if (FAILED(where)) return where;
    if (end < start || end - start > payload) return STG_E_INVALIDHEADER;
    // A loader that reads less than was stored is moved on: of 40 bytes with 24 read, the last 16
    // are passed over, so the next chunk is found where it starts.
    if (end - start < payload) {
        const HRESULT skipped = StreamSeekTo(stream, start + payload);
        if (FAILED(skipped)) return skipped;
    }
    return hr;
}

}  // namespace

void SetKeepEmptyVersions(BOOL keep) { g_keepEmpty = keep; }

HRESULT StreamPosition(IStream* stream, ULONGLONG* position) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    const HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &at);
    *position = at.QuadPart;
    return hr;
}

HRESULT StreamSeekTo(IStream* stream, ULONGLONG position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

HRESULT StreamSize(IStream* stream, ULONGLONG* size) {
    STATSTG st{};
    // Without the name, Stat allocates no string that would have to be freed here.
    const HRESULT hr = stream->Stat(&st, STATFLAG_NONAME);
    *size = st.cbSize.QuadPart;
    return hr;
}

HRESULT NewMemoryStream(IStream** stream) { return CreateStreamOnHGlobal(nullptr, TRUE, stream); }

// Moves the source's own position. The count is added to written, and only after a full copy, so
// the caller sets it to zero first and can sum several copies.
HRESULT CopyFromStart(IStream* source, ULONGLONG count, IStream* target, ULONGLONG* written) {
    HRESULT hr = StreamSeekTo(source, 0);
    if (FAILED(hr)) return hr;
    ULARGE_INTEGER cb, read{}, wrote{};
    cb.QuadPart = count;
    hr = source->CopyTo(target, cb, &read, &wrote);
    if (FAILED(hr)) return hr;
    if (wrote.QuadPart != count) return STG_E_WRITEFAULT;
    *written += count;
    return S_OK;
}

// Take versions 1 to 3 with payloads of 10, 0 and 6 bytes. With empty versions kept, the inner
// chunks take 22, 12 and 18 bytes, total is 52 and the outer length 64; otherwise the middle one
// is dropped, total is 40 and the length 52.
HRESULT SaveChunk(const ChunkForm& form, IVersionedPayload& object, IStream* stream, BOOL clearDirty) {
    if (!stream) return STG_E_INVALIDPOINTER;
    ChunkWriter outer(stream);
    HRESULT hr = outer.Begin(form.persistId, form.current);
    if (FAILED(hr)) return hr;
    ULONGLONG total = 0;
    // A single version gets no inner chunk: its payload follows the outer header directly, which
    // LoadChunk expects when the stored version is not above form.oldest.
    if (form.current == form.oldest) {
        if (FAILED(hr = object.SaveVersion(form.current, stream, &total, clearDirty))) return hr;
        return total ? outer.End(total) : outer.Drop();
    }
    // Read once, so that a switch during the save cannot treat versions of one object differently.
    const BOOL keepEmpty = g_keepEmpty;
    for (WORD v = form.oldest; v <= form.current; ++v) {
        ChunkWriter inner(stream);
        if (FAILED(hr = inner.Begin(form.persistId, v))) return hr;
        ULONGLONG n = 0;
        if (FAILED(hr = object.SaveVersion(v, stream, &n, clearDirty))) return hr;
        if (n == 0 && !keepEmpty) {
            if (FAILED(hr = inner.Drop())) return hr;
            continue;
        }
        if (FAILED(hr = inner.End(n))) return hr;
        total += n + 12;
    }
    return outer.End(total);
}

HRESULT LoadChunk(const ChunkForm& form, IVersionedPayload& object, IStream* stream) {
    if (!stream) return STG_E_INVALIDPOINTER;
    DepthGuard depth;
    if (!depth.ok) return STG_E_INVALIDHEADER;
    ULONGLONG length = 0, start = 0, size = 0;
    DWORD tag = 0;
    HRESULT hr = StreamPosition(stream, &start);
    if (SUCCEEDED(hr)) hr = StreamSize(stream, &size);
    if (SUCCEEDED(hr)) hr = ReadHeader(stream, &length, &tag);
    if (FAILED(hr)) return hr;
    // start lies before the header and length counts the header too: at 40 in a stream of 100
    // bytes, 60 is the most a chunk may claim. The test start > size comes before the subtraction
    // so that it cannot wrap.
    if ((tag >> 16) != form.persistId || length < 12 || start > size || length > size - start)
        return STG_E_INVALIDHEADER;
    ULONGLONG remaining = length - 12;
    const WORD fileVersion = WORD(tag);
    if (fileVersion <= form.oldest) return LoadPayload(object, fileVersion, stream, remaining);

    // remaining is what the outer chunk still holds, inner headers included; it goes down by the
    // whole inner length before the payload is loaded.
    while (remaining > 0) {
        if (remaining < 12) return STG_E_INVALIDHEADER;
        ULONGLONG innerLength = 0;
        DWORD innerTag = 0;
        if (FAILED(hr = ReadHeader(stream, &innerLength, &innerTag))) return hr;
        const WORD v = WORD(innerTag);
        if (innerLength < 12 || innerLength > remaining || (innerTag >> 16) != form.persistId || v > fileVersion)
            return STG_E_INVALIDHEADER;
        remaining -= innerLength;
        hr = v <= form.current ? LoadPayload(object, v, stream, innerLength - 12) : Skip(stream, innerLength - 12);
        if (FAILED(hr)) return hr;
        if (v >= fileVersion) break;
    }
    // Bytes behind the stored version's own inner chunk are an error, though the versions before
    // them have been loaded by then.
    return remaining ? STG_E_UNKNOWN : S_OK;
}

// Follows SaveChunk's arithmetic without writing, so the two must change together.
HRESULT ChunkSizeMax(const ChunkForm& form, IVersionedPayload& object, ULONGLONG* size) {
    if (!size) return E_POINTER;
    *size = 0;
    ULONGLONG n = 0, total = 0;
    HRESULT hr;
    if (form.current == form.oldest) {
        if (FAILED(hr = object.GetVersionSize(form.current, &n))) return hr;
        *size = n ? n + 12 : 0;
        return S_OK;
    }
    for (WORD v = form.oldest; v <= form.current; ++v) {
        if (FAILED(hr = object.GetVersionSize(v, &n))) return hr;
        if (n || g_keepEmpty) total += n + 12;
    }
    *size = total + 12;
    return S_OK;
}

namespace {

// IID_IPersistTOC's value: the server links no foundation code, where the constant is defined.
constexpr IID kIidPersistTOC = {0x1E934B8C, 0x4110, 0x4E8B, {0xAA, 0x95, 0x1A, 0xB7, 0xCD, 0x75, 0x0A, 0x5D}};

ComPtr<IPersistTOC> TableOf(IStream* stream) {
    ComPtr<IPersistTOC> toc;
    if (FAILED(stream->QueryInterface(kIidPersistTOC, reinterpret_cast<void**>(&toc)))) toc = nullptr;
    return toc;
}

}  // namespace

HRESULT SaveListedChunk(const ChunkForm& form, IVersionedPayload& object, IStream* stream, BOOL clearDirty) {
    if (!stream) return STG_E_INVALIDPOINTER;
    ULONGLONG start = 0, end = 0;
    HRESULT hr = StreamPosition(stream, &start);
    if (SUCCEEDED(hr)) hr = SaveChunk(form, object, stream, clearDirty);
    if (SUCCEEDED(hr)) hr = StreamPosition(stream, &end);
    if (FAILED(hr) || end == start) return hr;  // nothing written, nothing listed
    // Listed once written, so a failed save leaves no entry behind.
    if (ComPtr<IPersistTOC> toc = TableOf(stream)) hr = toc->Add(form.persistId, start, nullptr);
    return hr;
}

HRESULT LoadListedChunk(const ChunkForm& form, IVersionedPayload& object, IStream* stream) {
    if (!stream) return STG_E_INVALIDPOINTER;
    ComPtr<IPersistTOC> toc = TableOf(stream);
    DWORD mode = 0;
    if (!toc || FAILED(toc->GetMode(&mode)) || mode != PERSIST_TOC_MODE_INDEXED)
        return LoadChunk(form, object, stream);
    DWORD instance = 0;
    HRESULT hr = toc->NextInstance(form.persistId, &instance);
    if (FAILED(hr)) return hr;
    ULONGLONG offset = 0, size = 0;
    // A missing entry is no error: the chunk is then read from the current position.
    if (FAILED(toc->Lookup(form.persistId, instance, &offset))) return LoadChunk(form, object, stream);
    if (FAILED(hr = StreamSize(stream, &size))) return hr;
    // An entry must leave room for at least a header; testing offset > size first keeps the
    // difference from wrapping.
    if (offset > size || size - offset < 12) return STG_E_INVALIDHEADER;
    if (FAILED(hr = StreamSeekTo(stream, offset))) return hr;
    return LoadChunk(form, object, stream);
}

}  // namespace fwauto
