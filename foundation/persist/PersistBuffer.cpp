/*
 * Puts one window of memory between persistence code and a slow IStream, so that many small reads,
 * writes and length patches become few calls. CPersistBufferScope wraps a suitable stream on
 * Enter, links the wrapper into a per-thread chain of sessions, and on Leave finishes and unlinks
 * it. Inside, m_logical is where the user believes the stream stands, while m_innerPos is where
 * the inner stream really stands, trusted when m_innerKnown is set. Writes gather until Drain,
 * reads are filled ahead, and memory streams can be worked on in place. Calls passed to the inner
 * stream first bring it up to date through Sync, and those that may move it are followed by
 * Relearn.
 */
#include "foundation/persist/PersistBuffer.h"

#include <memory>
#include <new>

#include "foundation/persist/Interfaces.h"
#include "foundation/persist/PersistTOC.h"
#include "platform/com/StreamBase.h"
#include "platform/win/Memory.h"
#include "platform/win/MemoryBlocks.h"

namespace {

// Large enough that nearly every chunk's length is patched inside the window, small enough to
// stay in the cache.
constexpr ULONG kWindow = 256 * 1024;
// A memory stream read in place: its window is all of it, counted in 32 bits.
constexpr ULONGLONG kMaxView = 0xFFFFFFFFull;

// One window per thread is kept between saves, so a small save does not allocate.
thread_local std::unique_ptr<BYTE[]> t_spareWindow;

// Seek takes a signed offset, so a position above INT64_MAX has no valid form and is refused here.
HRESULT SeekInner(IStream* inner, ULONGLONG position) {
    if (position > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(position);
    ULARGE_INTEGER now;
    return inner->Seek(move, STREAM_SEEK_SET, &now);
}

// A seek of 0 from the current place reports the position without moving. On failure *position
// keeps its old value.
HRESULT TellInner(IStream* inner, ULONGLONG* position) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER now;
    now.QuadPart = 0;
    HRESULT hr = inner->Seek(zero, STREAM_SEEK_CUR, &now);
    if (SUCCEEDED(hr)) *position = now.QuadPart;
    return hr;
}

}  // namespace

// Innermost session of this thread; outer ones follow through m_previous.
constinit thread_local CPersistBufferedStream* CPersistBufferedStream::t_current = nullptr;

namespace {
// Chunks being read on this thread while no session is current.
constinit thread_local int t_plainNesting = 0;
}  // namespace

// Gives a reference, so the caller can change the count in place. It belongs to the current
// session, or to the thread when there is none.
int& CPersistBufferedStream::CurrentNesting() {
    CPersistBufferedStream* current = t_current;
    return current ? current->m_nesting : t_plainNesting;
}

CPersistBufferedStream::CPersistBufferedStream(IStream* inner, Mode mode) : m_inner(inner), m_mode(mode) {}

// A view or a direct block is let go first, while the window is still owned. The window then
// becomes the thread's spare, or is freed if a spare is already kept. m_own is null when Start
// could not allocate.
CPersistBufferedStream::~CPersistBufferedStream() {
    if (m_toc) m_toc->Release();
    DropView();
    if (m_direct) EndDirect();
    if (!m_own) return;
    if (!t_spareWindow) t_spareWindow.reset(m_own);
    else delete[] m_own;
}

// Maps a session's wrapper back to the stream it wraps; any other pointer comes back unchanged.
IStream* CPersistBufferedStream::Underlying(IStream* stream) {
    for (CPersistBufferedStream* w = t_current; w; w = w->m_previous)
        if (stream == static_cast<IStream*>(w)) return w->m_inner;
    return stream;
}

// Gets a window, learns where the inner stream stands, and then picks the cheapest way to work:
// directly in a memory stream's block, or through the window. On failure the destructor still
// cleans up whatever was obtained.
HRESULT CPersistBufferedStream::Start() {
    // Taking the spare empties the slot, so a nested session allocates a window of its own.
    BYTE* window = t_spareWindow.release();
    if (!window) window = new (std::nothrow) BYTE[kWindow];
    if (!window) return E_OUTOFMEMORY;
    m_own = window;
    m_capacity = kWindow;
    Place(window, 0);
    HRESULT hr = TellInner(m_inner, &m_innerPos);
    if (FAILED(hr)) return hr;
    m_innerKnown = true;
    m_logical = m_innerPos;
    Place(m_buffer, m_innerPos);
    // A memory stream takes a write whole or not at all: its windows need no placeholder pass.
    HGLOBAL block = nullptr;
    m_wholeWrites = m_mode == kWriting && SUCCEEDED(GetHGlobalFromStream(m_inner, &block));
    Rearm();
    // Its block is written where it lies, from its start (every length patched in place, no copy
    // out of a window), when the stream stands inside its bytes.
    if (m_wholeWrites && block && m_innerPos <= kMaxView && m_innerPos <= GlobalSize(block)) {
        m_direct = block;
        if (SUCCEEDED(DirectRoom(m_innerPos + kWindow))) {
            // The direct window starts at the block's start, so bytes before the current position
            // count as present: a stream standing at 100 begins with m_high = 100.
            m_high = static_cast<ULONG>(m_innerPos);
        } else {
            // No room to write in place: fall back to the ordinary window at the same position.
            m_direct = nullptr;
            m_capacity = kWindow;
            Place(m_own, m_innerPos);
        }
    }
    if (m_mode == kReading) {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        ULARGE_INTEGER end;
        hr = m_inner->Seek(zero, STREAM_SEEK_END, &end);
        if (FAILED(hr)) return hr;
        m_end = end.QuadPart;
        // The seek above left the inner stream at its end; recording that lets PlaceInner see that
        // it has to go back.
        m_innerPos = m_end;
        hr = PlaceInner(m_logical);
        // A memory stream's bytes are read where they lie, with no copy into the window: its
        // block stays locked while the view lasts (up to Finish or the first call passed through).
        if (SUCCEEDED(hr) && m_end > 0 && m_end <= kMaxView && SUCCEEDED(GetHGlobalFromStream(m_inner, &block)) &&
            block && GlobalSize(block) >= m_end) {
            if (BYTE* data = static_cast<BYTE*>(GlobalLock(block))) {
                m_viewed = block;
                Place(data, 0);
                SetValid(static_cast<ULONG>(m_end));
            }
        }
    }
    return hr;
}

// Makes the block hold at least end bytes and points the window at it again, since growing may
// move it. Offsets are 32-bit, so larger ends give STG_E_MEDIUMFULL.
HRESULT CPersistBufferedStream::DirectRoom(ULONGLONG end) {
    SettleWritten();
    BYTE* data = nullptr;
    SIZE_T capacity = 0;
    HRESULT hr = end > kMaxView ? STG_E_MEDIUMFULL : TalvoGlobalBeginWrite(m_direct, m_high, end, &data, &capacity);
    if (FAILED(hr)) return hr;
    m_capacity = capacity > kMaxView ? static_cast<ULONG>(kMaxView) : static_cast<ULONG>(capacity);
    Place(data, 0);
    return S_OK;
}

HRESULT CPersistBufferedStream::EndDirect() {
    // Everything written so far, also after a failed write: what the writes one by one would leave.
    SettleWritten();
    HRESULT hr = TalvoGlobalEndWrite(m_direct, m_high);
    m_direct = nullptr;
    m_capacity = kWindow;
    Place(m_own, m_logical);
    m_high = 0;
    // The bytes went into the block without the inner stream's Write, so its own position did not
    // follow and must be set by a seek.
    m_innerKnown = false;
    return hr;
}

// Unlocks the block and returns to the private window with nothing valid in it, so the next read
// fetches from the inner stream. Does nothing without a view.
void CPersistBufferedStream::DropView() {
    if (!m_viewed) return;
    GlobalUnlock(m_viewed);
    m_viewed = nullptr;
    Place(m_own, m_logical);
    SetValid(0);
}

// Leaves the inner stream standing where the user's last operation ended, as if there had been no
// buffer. An error kept from an earlier write wins over what happens here.
HRESULT CPersistBufferedStream::Finish() {
    HRESULT hr = m_mode == kWriting ? Drain() : S_OK;
    DropView();
    if (SUCCEEDED(hr)) hr = PlaceInner(m_logical);
    return FAILED(m_error) ? m_error : hr;
}

// Skips the seek when the inner stream is known to stand there already. Code that moves the inner
// stream must update m_innerPos or clear m_innerKnown, or this shortcut would leave it in the
// wrong place.
HRESULT CPersistBufferedStream::PlaceInner(ULONGLONG position) {
    if (m_innerKnown && m_innerPos == position) return S_OK;
    HRESULT hr = SeekInner(m_inner, position);
    m_innerKnown = SUCCEEDED(hr);
    if (m_innerKnown) m_innerPos = position;
    return hr;
}

// Sends the gathered bytes to the inner stream and leaves an empty window at m_logical. With
// listed patches it writes twice: the window with the old values, then the stretch that covers the
// patched fields, so a first write that stops short does not leave lengths for data that never
// arrived.
HRESULT CPersistBufferedStream::Drain() {
    // Direct writes already lie in the block, so this just closes it. Direct mode is entered in
    // Start alone; after this the session goes on through its window.
    if (m_direct) {
        HRESULT hr = EndDirect();
        if (FAILED(m_error)) return m_error;
        if (FAILED(hr)) m_error = hr;
        Rearm();
        return hr;
    }
    // A kept error is given again on each later call, and nothing more is written.
    if (FAILED(m_error)) return m_error;
    SettleWritten();
    if (m_high > 0) {
        // First with the placeholders, then (from the first patch on) with the lengths.
        // Undone in reverse, keeping what stands there now (later writes included) to put back.
        for (auto p = m_patches.rbegin(); p != m_patches.rend(); ++p) {
            std::memcpy(p->after, m_buffer + p->offset, 8);
            std::memcpy(m_buffer + p->offset, p->before, 8);
        }
        const size_t placed = m_placeholders.size();
        HRESULT hr = S_OK;
        if (placed) {
            try {
                m_placeholderAfter.resize(placed);
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
        }
        // Placeholders were listed before any other patch, so they are undone after the patches
        // above and put back before them below. Where both touch a field, the latest value ends up
        // on top.
        for (size_t i = placed; SUCCEEDED(hr) && i-- > 0;) {
            BYTE* at = m_buffer + m_placeholders[i];
            std::memcpy(&m_placeholderAfter[i], at, 8);
            std::memcpy(at, &kPlaceholder, 8);
        }
        if (SUCCEEDED(hr)) hr = PlaceInner(m_base);
        ULONG put = 0;
        if (SUCCEEDED(hr)) hr = m_inner->Write(m_buffer, m_high, &put);
        // A success that took fewer bytes than offered still counts as a failed write.
        if (SUCCEEDED(hr) && put != m_high) hr = STG_E_WRITEFAULT;
        if (SUCCEEDED(hr)) m_innerPos = m_base + m_high;
        if (SUCCEEDED(hr) && (placed || !m_patches.empty())) {
            // Finds the smallest range that covers the patched fields. Fields at offsets 8 and 40
            // give first = 8 and last = 48, so 40 bytes are written again.
            ULONG first = m_high, last = 0;
            for (size_t i = 0; i < placed; ++i) {
                const ULONG offset = m_placeholders[i];
                std::memcpy(m_buffer + offset, &m_placeholderAfter[i], 8);
                if (offset < first) first = offset;
                if (offset + 8 > last) last = offset + 8;
            }
            for (const Patch& p : m_patches) {
                std::memcpy(m_buffer + p.offset, p.after, 8);
                if (p.offset < first) first = p.offset;
                if (p.offset + 8 > last) last = p.offset + 8;
            }
            hr = PlaceInner(m_base + first);
            if (SUCCEEDED(hr)) hr = m_inner->Write(m_buffer + first, last - first, &put);
            if (SUCCEEDED(hr) && put != last - first) hr = STG_E_WRITEFAULT;
            if (SUCCEEDED(hr)) m_innerPos = m_base + last;
        }
        m_placeholders.clear();
        m_patches.clear();
        if (FAILED(hr)) {
            // How far a failed write moved the inner stream is not known.
            m_innerKnown = false;
            m_error = hr;
            Rearm();
            return hr;
        }
    }
    Place(m_buffer, m_logical);
    m_high = 0;
    return S_OK;
}

// Brings the inner stream to the state the user sees, bytes and position both, before a call goes
// to it directly.
HRESULT CPersistBufferedStream::Sync() {
    DropView();  // the call that follows may change or move the block
    HRESULT hr = m_mode == kWriting ? Drain() : S_OK;
    return SUCCEEDED(hr) ? PlaceInner(m_logical) : hr;
}

// Takes position and, when reading, the end afresh from the inner stream after a call that may
// have changed them. Whatever the window held is given up.
HRESULT CPersistBufferedStream::Relearn() {
    HRESULT hr = TellInner(m_inner, &m_innerPos);
    m_innerKnown = SUCCEEDED(hr);
    if (FAILED(hr)) return hr;
    m_logical = m_innerPos;
    Place(m_buffer, m_innerPos);
    m_high = 0;
    SetValid(0);
    if (m_mode == kReading) {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        ULARGE_INTEGER end;
        hr = m_inner->Seek(zero, STREAM_SEEK_END, &end);
        if (SUCCEEDED(hr)) m_end = end.QuadPart;
        // m_innerPos still names the old position although the stream now stands at its end;
        // without this PlaceInner would skip the seek back.
        m_innerKnown = false;
        HRESULT back = PlaceInner(m_logical);
        if (SUCCEEDED(hr)) hr = back;
    }
    return hr;
}

// Handles what does not fit the window, and writes during a load. Once an error is kept, Drain
// below returns it and no data is taken.
HRESULT CPersistBufferedStream::WriteSlow(const void* data, ULONG cb, ULONG* done) {
    *done = 0;
    if (!data && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    if (m_mode == kReading) {
        // A write in the middle of a load goes straight through.
        DropView();
        HRESULT hr = PlaceInner(m_logical);
        if (SUCCEEDED(hr)) hr = m_inner->Write(data, cb, done);
        m_innerKnown = false;
        HRESULT where = Relearn();
        return FAILED(hr) ? hr : where;
    }
    if (m_direct && m_error == S_OK) {
        // The block grows under the window (its start stays at m_base 0).
        HRESULT hr = DirectRoom(m_logical + cb);
        if (FAILED(hr)) {
            m_error = hr;
            Rearm();
            return hr;
        }
        std::memcpy(m_buffer + m_logical, data, cb);
        m_logical += cb;
        if (m_logical > m_high) m_high = static_cast<ULONG>(m_logical);
        *done = cb;
        return S_OK;
    }
    // Gathered bytes must go out before these, to keep the order in the stream.
    HRESULT hr = Drain();
    if (FAILED(hr)) return hr;
    // Large blocks skip the window. With 262144 bytes of window, a write of 131072 goes straight
    // through, while 131071 is copied into the window just emptied, where it surely fits.
    if (cb >= m_capacity / 2) {
        hr = PlaceInner(m_logical);
        if (SUCCEEDED(hr)) hr = m_inner->Write(data, cb, done);
        if (FAILED(hr)) {
            m_innerKnown = false;
            m_error = hr;
            Rearm();
            return hr;
        }
        // Advances by what was really taken, which may be less than cb.
        m_innerPos += *done;
        m_logical = m_innerPos;
        Place(m_buffer, m_innerPos);
        return hr;
    }
    std::memcpy(m_buffer, data, cb);
    m_logical += cb;
    m_high = cb;
    *done = cb;
    return S_OK;
}

// Gives what the window still holds, then gets the rest. Asked for 100 bytes with 30 held, it
// copies 30, refills, and copies the other 70. A short count with S_OK means the stream ended, so
// callers compare *got.
HRESULT CPersistBufferedStream::ReadSlow(void* data, ULONG cb, ULONG* got) {
    *got = 0;
    if (!data && cb) return STG_E_INVALIDPOINTER;
    if (m_mode == kWriting) {
        // A read in the middle of a save goes straight through.
        HRESULT hr = Sync();
        if (SUCCEEDED(hr)) hr = m_inner->Read(data, cb, got);
        m_innerKnown = false;
        HRESULT where = Relearn();
        return FAILED(hr) ? hr : where;
    }
    BYTE* out = static_cast<BYTE*>(data);
    if (m_logical >= m_base && m_logical - m_base < m_valid) {
        const ULONG have = static_cast<ULONG>(m_valid - (m_logical - m_base));
        const ULONG take = have < cb ? have : cb;
        std::memcpy(out, m_buffer + (m_logical - m_base), take);
        m_logical += take;
        *got = take;
        out += take;
        cb -= take;
    }
    // While a memory block is viewed, its valid bytes reach m_end, so this return is taken before
    // the code below could read into the locked block.
    if (cb == 0 || m_logical >= m_end) return S_OK;  // what the stream would give at its end
    HRESULT hr = PlaceInner(m_logical);
    if (FAILED(hr)) return hr;
    // A small remainder refills the whole window from m_logical; a large one is read straight into
    // the caller's memory, without a second copy.
    if (cb < m_capacity / 2) {
        ULONG filled = 0;
        hr = m_inner->Read(m_buffer, m_capacity, &filled);
        if (SUCCEEDED(hr)) {
            m_innerPos += filled;
            Place(m_buffer, m_logical);
            SetValid(filled);
            const ULONG take = filled < cb ? filled : cb;
            std::memcpy(out, m_buffer, take);
            m_logical += take;
            *got += take;
            return S_OK;
        }
        // The read-ahead failed: ask for exactly what was wanted, so the failure is the stream's.
        m_innerKnown = false;
        // The failed read may have overwritten part of the window, so none of it counts as held.
        SetValid(0);
        hr = PlaceInner(m_logical);
        if (FAILED(hr)) return hr;
    }
    ULONG direct = 0;
    hr = m_inner->Read(out, cb, &direct);
    if (FAILED(hr)) {
        m_innerKnown = false;
        return hr;
    }
    m_innerPos += direct;
    m_logical += direct;
    *got += direct;
    return hr;
}

// When writing, gathered bytes may reach past the inner stream's end, so they go out before it is
// asked. The inner stream is then left at its end; m_innerPos records this, and the next
// PlaceInner moves it back.
HRESULT CPersistBufferedStream::End(ULONGLONG* end) {
    if (m_mode == kReading) {
        *end = m_end;
        return S_OK;
    }
    HRESULT hr = Drain();
    if (FAILED(hr)) return hr;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER at;
    hr = m_inner->Seek(zero, STREAM_SEEK_END, &at);
    m_innerKnown = SUCCEEDED(hr);
    if (FAILED(hr)) return hr;
    m_innerPos = at.QuadPart;
    *end = at.QuadPart;
    return S_OK;
}

// Asks the inner stream once for its table of contents. The reference gained is kept in m_toc
// until the destructor. m_ownToc stays null when there is none or when it is another
// implementation.
void CPersistBufferedStream::LearnToc() {
    void* p = nullptr;
    m_toc = SUCCEEDED(m_inner->QueryInterface(IID_IPersistTOC, &p)) && p ? static_cast<IPersistTOC*>(p) : nullptr;
    m_ownToc = dynamic_cast<COVKPersistTOC*>(m_toc);
    m_tocKnown = true;
    m_knownNoToc = !m_toc;
}

HRESULT CPersistBufferedStream::PatchU64Listed(ULONGLONG at, ULONGLONG value) {
    if (m_error == S_OK && !m_wholeWrites && HoldsWritten(at, 8)) {
        BYTE* p = m_buffer + (at - m_base);
        // A chunk writer's placeholder, patched before any other kind: its offset alone
        // is kept (the window goes out with it first, then with the length).
        ULONGLONG before;
        std::memcpy(&before, p, 8);
        // A full list also goes to the slow path, which grows it under a try block; the push_back
        // below therefore never allocates.
        if (before != kPlaceholder || !m_patches.empty() || m_placeholders.size() == m_placeholders.capacity())
            return PatchU64Slow(at, value);
        m_placeholders.push_back(static_cast<ULONG>(at - m_base));
        std::memcpy(p, &value, 8);
        return S_OK;
    }
    return PatchU64Slow(at, value);
}

// Overwrites eight bytes at an earlier position without moving m_logical. Inside the window the
// old value is listed for Drain's first pass, unless the stream takes writes whole, when the bytes
// are simply replaced.
HRESULT CPersistBufferedStream::PatchU64Slow(ULONGLONG at, ULONGLONG value) {
    BYTE bytes[8];
    // Lowest byte first: 0x0102 becomes 02 01 followed by six zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
    if (m_error == S_OK && HoldsWritten(at, 8)) {
        if (m_wholeWrites) {
            std::memcpy(m_buffer + (at - m_base), bytes, 8);
            return S_OK;
        }
        Patch patch;
        patch.offset = static_cast<ULONG>(at - m_base);
        std::memcpy(patch.before, m_buffer + patch.offset, 8);
        ULONGLONG before;
        std::memcpy(&before, patch.before, 8);
        try {
            // The window's own patch lists grow here, not in the inline path.
            if (before == kPlaceholder && m_patches.empty()) {
                // Room starts at 4096 entries and then doubles.
                const size_t room = m_placeholders.empty() ? 4096 : 2 * m_placeholders.size();
                m_placeholders.reserve(room);
                m_placeholderAfter.reserve(room);  // so that Drain never allocates
                m_placeholders.push_back(patch.offset);
            } else {
                m_patches.push_back(patch);
            }
        } catch (const std::bad_alloc&) {
            // Nothing has been changed in the window yet, but the patch would be lost, so the
            // whole save is marked as failed.
            m_error = E_OUTOFMEMORY;
            Rearm();
            return m_error;
        }
        std::memcpy(m_buffer + patch.offset, bytes, 8);
        return S_OK;
    }
    // The field has already left the window: go back, write over it and return to where the user
    // stood.
    const ULONGLONG back = m_logical;
    HRESULT hr = SeekTo(at);
    if (SUCCEEDED(hr)) hr = WriteFast(bytes, 8);
    if (SUCCEEDED(hr)) hr = SeekTo(back);
    return hr;
}

STDMETHODIMP CPersistBufferedStream::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    // Enter wraps streams that offer this interface, so denying it keeps a wrapper from being
    // wrapped again.
    if (riid == IID_IBatchableStream) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The table of contents is the stream's; other faces may reach its bytes, so they see them current.
    if (riid != IID_IPersistTOC) {
        HRESULT hr = Sync();
        if (FAILED(hr)) {
            *object = nullptr;
            return hr;
        }
    }
    // Other interfaces come from the inner object, so a caller who uses them works past this
    // buffer.
    return m_inner->QueryInterface(riid, object);
}

STDMETHODIMP CPersistBufferedStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    ULONG got = 0;
    HRESULT hr = pv || !cb ? ReadFast(pv, cb, &got) : STG_E_INVALIDPOINTER;
    if (pcbRead) *pcbRead = got;
    return hr;
}

STDMETHODIMP CPersistBufferedStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // The fast path compares cb with the room left, not offset + cb with the capacity, so the sum
    // cannot wrap. m_high is not raised here; Drain, DirectRoom and EndDirect call SettleWritten
    // before using it.
    const ULONGLONG offset = m_logical - m_base;
    if (m_mode == kWriting && cb <= m_capacity - offset && m_error == S_OK) {
        std::memcpy(m_buffer + offset, pv, cb);
        m_logical += cb;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    ULONG done = 0;
    HRESULT hr = WriteSlow(pv, cb, &done);
    if (pcbWritten) *pcbWritten = done;
    return hr;
}

// Answers from m_logical, m_base and m_end where the target is known to be reachable, and passes
// the rest to the inner stream. newPosition may be null.
STDMETHODIMP CPersistBufferedStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    // Targets inside what is held (writing) or inside the stream (reading) need no call.
    const LONGLONG m = move.QuadPart;
    bool known = true;
    ULONGLONG target = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        known = m >= 0;
        target = static_cast<ULONGLONG>(m);
        break;
    case STREAM_SEEK_CUR:
        if (m < 0) {
            // The distance back is taken without negating INT64_MIN. From 10, a move of -3 gives 3
            // and target 7; a move of -11 is more than 10, so known becomes false and the wrapped
            // target goes unused.
            known = static_cast<ULONGLONG>(-(m + 1)) + 1 <= m_logical;
            target = m_logical - (static_cast<ULONGLONG>(-(m + 1)) + 1);
        } else {
            target = m_logical + static_cast<ULONGLONG>(m);
            // A sum that wrapped is smaller than the start, which leaves the refusal to the inner
            // stream.
            known = target >= m_logical;
        }
        break;
    case STREAM_SEEK_END:
        // While writing, the end is not kept here, so such seeks go to the inner stream.
        known = m_mode == kReading && (m >= 0 ? m == 0 : static_cast<ULONGLONG>(-(m + 1)) + 1 <= m_end);
        target = m >= 0 ? m_end : m_end - (static_cast<ULONGLONG>(-(m + 1)) + 1);
        break;
    default: known = false; break;
    }
    if (known && (m_mode == kWriting ? target >= m_base && target - m_base <= Written() : target <= m_end)) {
        // Runs before m_logical moves: after a step back, the bytes written beyond the new
        // position must still count as written.
        SettleWritten();
        m_logical = target;
        // The window reaches forward from m_base, so a target before it cannot be served from what
        // is held.
        if (m_mode == kReading && target < m_base) ForgetHeld();
        if (newPosition) newPosition->QuadPart = target;
        return S_OK;
    }
    // Anything else the stream decides, from the logical position.
    HRESULT hr = m_mode == kWriting ? Drain() : S_OK;
    // Read-ahead leaves the inner stream further on than the user, so a relative move has to start
    // from m_logical.
    if (SUCCEEDED(hr) && origin == STREAM_SEEK_CUR) hr = PlaceInner(m_logical);
    if (FAILED(hr)) return hr;
    ULARGE_INTEGER at;
    at.QuadPart = 0;
    hr = m_inner->Seek(move, origin, &at);
    if (FAILED(hr)) {
        m_innerKnown = false;
        return hr;
    }
    m_innerKnown = true;
    m_innerPos = at.QuadPart;
    m_logical = at.QuadPart;
    if (m_mode == kWriting)
        Place(m_buffer, m_logical);
    else if (m_logical < m_base)
        ForgetHeld();
    if (newPosition) newPosition->QuadPart = at.QuadPart;
    return hr;
}

// Sync, the call, then Relearn, even after a failure, since the inner stream may have moved
// anyway. The first failure is the one reported; CopyTo and Revert follow the same pattern.
STDMETHODIMP CPersistBufferedStream::SetSize(ULARGE_INTEGER newSize) {
    HRESULT hr = Sync();
    if (SUCCEEDED(hr)) hr = m_inner->SetSize(newSize);
    HRESULT where = Relearn();
    return FAILED(hr) ? hr : where;
}

STDMETHODIMP CPersistBufferedStream::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                            ULARGE_INTEGER* pcbWritten) {
    HRESULT hr = Sync();
    if (SUCCEEDED(hr)) hr = m_inner->CopyTo(target, cb, pcbRead, pcbWritten);
    HRESULT where = Relearn();
    return FAILED(hr) ? hr : where;
}

// Gathered bytes are sent first, so that they are part of what is committed.
STDMETHODIMP CPersistBufferedStream::Commit(DWORD flags) {
    HRESULT hr = Sync();
    return SUCCEEDED(hr) ? m_inner->Commit(flags) : hr;
}

STDMETHODIMP CPersistBufferedStream::Revert() {
    HRESULT hr = Sync();
    if (SUCCEEDED(hr)) hr = m_inner->Revert();
    HRESULT where = Relearn();
    return FAILED(hr) ? hr : where;
}

STDMETHODIMP CPersistBufferedStream::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) {
    HRESULT hr = Sync();
    return SUCCEEDED(hr) ? m_inner->LockRegion(offset, cb, lockType) : hr;
}

STDMETHODIMP CPersistBufferedStream::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) {
    HRESULT hr = Sync();
    return SUCCEEDED(hr) ? m_inner->UnlockRegion(offset, cb, lockType) : hr;
}

// Without Sync the reported size would miss bytes still in the window.
STDMETHODIMP CPersistBufferedStream::Stat(STATSTG* statstg, DWORD flags) {
    HRESULT hr = Sync();
    return SUCCEEDED(hr) ? m_inner->Stat(statstg, flags) : hr;
}

// The clone is of the inner stream, not of this wrapper; after Sync it starts from the user's
// position.
STDMETHODIMP CPersistBufferedStream::Clone(IStream** stream) {
    HRESULT hr = Sync();
    if (FAILED(hr)) {
        if (stream) *stream = nullptr;
        return hr;
    }
    return m_inner->Clone(stream);
}

// ---- CPersistBufferScope -------------------------------------------------------------------

void CPersistBufferScope::Enter(IStream* stream, CPersistBufferedStream::Mode mode) {
    // A stream that a save or load on this thread already holds goes on through that wrapper:
    // it knows where the stream really stands.
    for (CPersistBufferedStream* w = CPersistBufferedStream::t_current; w; w = w->m_previous) {
        if (stream == static_cast<IStream*>(w)) return;
        if (stream == w->m_inner) {
            m_stream = w;
            return;
        }
    }
    void* marker = nullptr;
    // The interface serves as a mark that wrapping is allowed. Without it m_stream and m_wrapper
    // are left as they were. The reference gained is given back at once.
    if (FAILED(stream->QueryInterface(IID_IBatchableStream, &marker)) || !marker) return;
    static_cast<IUnknown*>(marker)->Release();
    // Built in the scope's own storage, so it ends by an explicit destructor call and is never
    // deleted.
    auto* wrapper = new (m_storage) CPersistBufferedStream(stream, mode);
    HRESULT started = E_FAIL;
    try {
        started = wrapper->Start();
    } catch (...) {
        // The scope is not made, so nothing else would free the wrapper's window.
        wrapper->~CPersistBufferedStream();
        throw;
    }
    if (FAILED(started)) {
        // Not wrapped: the caller's stream answers for itself.
        wrapper->~CPersistBufferedStream();
        return;
    }
    // Copied before t_current changes: afterwards CurrentNesting would name the new wrapper's own
    // counter and the outer depth would be lost.
    wrapper->m_nesting = CPersistBufferedStream::CurrentNesting();
    wrapper->m_previous = CPersistBufferedStream::t_current;
    CPersistBufferedStream::t_current = wrapper;
    m_wrapper = wrapper;
    m_stream = wrapper;
}

// Needs a wrapper made by Enter. Finish runs even when the work failed, so bytes gathered up to
// then still go out. The work's failure comes first, then Finish's; if both succeeded, the work's
// own code is kept, so S_FALSE stays S_FALSE.
HRESULT CPersistBufferScope::Leave(HRESULT result) {
    HRESULT finished = m_wrapper->Finish();
    CPersistBufferedStream::t_current = m_wrapper->m_previous;
    m_wrapper->~CPersistBufferedStream();
    m_wrapper = nullptr;
    return FAILED(result) ? result : FAILED(finished) ? finished : result;
}
