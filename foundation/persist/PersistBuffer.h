// The stream a whole save or load works through. A chunk tree is written and read in pieces of a
// few bytes (a length, a tag, a field) with seeks back to patch lengths; done one stream call at a
// time that is most of the cost of saving. The outermost Save or Load of a tree on a thread wraps
// the caller's stream in this one: writes gather in a window of the stream's bytes that goes out
// in large writes (lengths patched inside it when the chunk's start is still there), reads come
// out of a read-ahead window (a memory stream's own bytes, locked for the load, where they lie),
// and positions are answered without asking the stream.
//
// Only streams that answer IID_IBatchableStream are wrapped (their calls act on stored bytes
// alone). What the wrapped stream ends up holding, and where it stands when the save or load
// returns, are exactly what the same calls made one by one would leave. A failed write surfaces
// on the call that sent it out, at the latest when the outermost Save ends. A window goes out
// first with the lengths it patched still at their placeholders and then once more patched, so
// that a write that fails half way never leaves a chunk whose length is filled in but whose bytes
// are not all there (a memory stream, which takes a write whole or not at all, needs one pass).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/Stream.h"

struct IPersistTOC;
class COVKPersistTOC;

static_assert(std::endian::native == std::endian::little, "lengths are patched as they lie in memory");

class CPersistBufferedStream final : public IStream {
public:
    enum Mode { kWriting, kReading };

    CPersistBufferedStream(IStream* inner, Mode mode);
    ~CPersistBufferedStream();
    CPersistBufferedStream(const CPersistBufferedStream&) = delete;
    CPersistBufferedStream& operator=(const CPersistBufferedStream&) = delete;

    // Learns where the stream stands (and, reading, where it ends); a failure leaves the wrapper unusable.
    HRESULT Start();
    // Sends out what is held and leaves the stream at the logical position; the first failure seen.
    HRESULT Finish();

    // The wrapper a save or load on this thread works through when `stream` is it, else null.
    static CPersistBufferedStream* Find(IStream* stream) {
        CPersistBufferedStream* current = t_current;
        return current && stream == static_cast<IStream*>(current) ? current : nullptr;
    }
    // The wrapper a save or load on this thread works through, else null.
    static CPersistBufferedStream* Current() { return t_current; }
    // The caller's stream behind a wrapper (any of this thread's), else the stream itself: what
    // code that tells one save session from another must compare.
    static IStream* Underlying(IStream* stream);

    ULONGLONG Position() const { return m_logical; }
    bool IsReading() const { return m_mode == kReading; }

    // Chunks being read on this thread while this session is the current one: a session starts
    // from the count of what encloses it (an outer session, or a plain stream's reading), so the
    // bound is one across them all, and a million children pay no thread-local lookup.
    int& Nesting() { return m_nesting; }
    // The count a chunk read on this thread adds to: the current session's, else the thread's.
    static int& CurrentNesting();

    HRESULT WriteFast(const void* data, ULONG cb) {
        if (Room(cb)) {
            std::memcpy(AtPosition(), data, cb);
            m_logical += cb;
            return S_OK;
        }
        ULONG done = 0;
        HRESULT hr = WriteSlow(data, cb, &done);
        if (SUCCEEDED(hr) && done != cb) hr = STG_E_WRITEFAULT;
        return hr;
    }
    HRESULT ReadFast(void* data, ULONG cb, ULONG* got) {
        ULONGLONG offset;
        if (m_mode == kReading && Holds(cb, &offset)) {
            std::memcpy(data, m_buffer + offset, cb);
            m_logical += cb;
            *got = cb;
            return S_OK;
        }
        return ReadSlow(data, cb, got);
    }
    // N bytes, N fixed: the common fields move as one load or store, with no library call.
    template <ULONG N>
    HRESULT WriteFixed(const void* data) {
        if (Room(N)) {
            std::memcpy(AtPosition(), data, N);
            m_logical += N;
            return S_OK;
        }
        return WriteFast(data, N);
    }
    // A chunk's header as the chunk writer begins it: the placeholder length 8, then the tag.
    HRESULT WriteChunkHeader(DWORD tag) {
        if (Room(12)) {
            PutChunkHeader(AtPosition(), tag);
            m_logical += 12;
            return S_OK;
        }
        BYTE header[12];
        PutChunkHeader(header, tag);
        return WriteFast(header, 12);
    }
    // S_OK and N bytes, or STG_E_READFAULT when fewer were there, or the stream's failure.
    template <ULONG N>
    HRESULT ReadFixed(void* data) {
        static_assert(N > 0, "the range test leaves out the mode: a writing wrapper holds no byte to read");
        if (TakeHeld<N>(data, kNoEnd)) return S_OK;
        ULONG got = 0;
        HRESULT hr = ReadSlow(data, N, &got);
        if (FAILED(hr)) return hr;
        return got == N ? S_OK : STG_E_READFAULT;
    }
    // Reading: N bytes from the position, copied out and passed over when the window holds them
    // and they end at `end` at the latest (kNoEnd: anywhere); false, with nothing moved, otherwise.
    // The window's held end is kept worked out, so this is the window's start and one difference.
    static constexpr ULONGLONG kNoEnd = ~0ULL;
    template <ULONG N>
    [[gnu::always_inline]] bool TakeHeld(void* data, ULONGLONG end) {
        const ULONGLONG pos = m_logical;
        // Positions stay below 2^63 (a seek refuses more), so the field's end cannot wrap; reading
        // never stands before the window. Two tests against memory, no smaller end worked out.
        const ULONGLONG next = pos + N;
        if (next > end || next > m_heldEnd) return false;
        std::memcpy(data, At(pos), N);
        m_logical = pos + N;
        return true;
    }
    // Reading: whether the window holds the n bytes from the position, and where they lie (only
    // meaningful when it does): a test and an address apart, so that no null pointer is tested.
    bool HoldsAhead(ULONG n) const { return m_logical + n <= m_heldEnd; }
    const BYTE* AheadOfPosition() const { return At(m_logical); }
    // Reading: the bytes held from the position on, read in place (null with *avail 0 when none
    // are held); Consume moves past n of them (n at most *avail).
    const BYTE* Peek(ULONG* avail) const {
        const ULONGLONG offset = m_logical - m_base;
        if (offset >= m_valid) {
            *avail = 0;
            return nullptr;
        }
        *avail = static_cast<ULONG>(m_valid - offset);
        return m_buffer + offset;
    }
    void Consume(ULONG n) { m_logical += n; }
    // Bytes from the position to the known end (reading); writing asks the stream.
    HRESULT Left(ULONGLONG* left) {
        if (m_mode == kReading) {
            *left = m_end > m_logical ? m_end - m_logical : 0;
            return S_OK;
        }
        ULONGLONG end = 0;
        const ULONGLONG pos = m_logical;
        HRESULT hr = End(&end);
        if (SUCCEEDED(hr)) hr = SeekTo(pos);
        if (FAILED(hr)) return hr;
        *left = end > pos ? end - pos : 0;
        return S_OK;
    }
    // The stream's table of contents as it answered when first asked in this session (null for
    // none); not referenced: the stream holds it for as long as the session lasts.
    IPersistTOC* Toc() {
        if (!m_tocKnown) LearnToc();
        return m_toc;
    }
    // The same table when it is this program's own class, else null (another's answers through
    // its face alone).
    COVKPersistTOC* OwnToc() {
        if (!m_tocKnown) LearnToc();
        return m_ownToc;
    }
    // Whether the stream has been asked and has no table, without asking.
    bool KnownToHaveNoToc() const { return m_knownNoToc; }
    // Seek from the start; without a call to the stream when the target is at hand.
    HRESULT SeekTo(ULONGLONG position) {
        if (m_mode == kWriting) {
            if (position >= m_base && position - m_base <= Written()) {
                SettleWritten();
                m_logical = position;
                return S_OK;
            }
        } else if (position <= m_end) {
            m_logical = position;
            if (position < m_base) ForgetHeld();
            return S_OK;
        }
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(position);
        if (move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        return Seek(move, STREAM_SEEK_SET, nullptr);
    }
    // The stream's end as known (reading: as found at Start); writing asks the stream.
    HRESULT End(ULONGLONG* end);
    // Reading: the end found at Start, without a call.
    ULONGLONG ReadEnd() const { return m_end; }
    // Writes an 8-byte field at `at` without moving: in place when those bytes are held.
    HRESULT PatchU64(ULONGLONG at, ULONGLONG value) {
        // A stream that takes writes whole keeps no list of patches: small enough to inline
        // where a million chunks patch their lengths.
        if (m_wholeWrites && m_error == S_OK && HoldsWritten(at, 8)) {
            std::memcpy(m_buffer + (at - m_base), &value, 8);  // little-endian machines only (StreamIO)
            return S_OK;
        }
        return PatchU64Listed(at, value);
    }
    // PatchU64 for a chunk's length, its start at `at` and the position past its header: while a
    // stream that takes writes whole has not failed, the window holds every byte from its base to
    // the position, so the start's place in the window is the whole test.
    [[gnu::always_inline]] HRESULT PatchChunkLength(ULONGLONG at, ULONGLONG value) {
        if (m_patchInPlace && at >= m_base) {
            std::memcpy(At(at), &value, 8);
            return S_OK;
        }
        return PatchU64(at, value);
    }
    // Two lengths, the second chunk's start after the first's (an inner chunk of it), as two
    // PatchChunkLength calls, the second first, write them: with one test when both lie in the window.
    [[gnu::always_inline]] HRESULT PatchChunkLengths(ULONGLONG outer, ULONGLONG outerValue, ULONGLONG inner, ULONGLONG innerValue) {
        if (m_patchInPlace && outer >= m_base) {
            std::memcpy(At(inner), &innerValue, 8);
            std::memcpy(At(outer), &outerValue, 8);
            return S_OK;
        }
        HRESULT hr = PatchU64(inner, innerValue);
        return SUCCEEDED(hr) ? PatchU64(outer, outerValue) : hr;
    }
    // An outer chunk's header and its first inner one's, as two WriteChunkHeader calls write them.
    HRESULT WriteChunkHeaders(DWORD outerTag, DWORD innerTag) {
        if (Room(24)) {
            BYTE* p = AtPosition();
            PutChunkHeader(p, outerTag);
            PutChunkHeader(p + 12, innerTag);
            m_logical += 24;
            return S_OK;
        }
        HRESULT hr = WriteChunkHeader(outerTag);
        return SUCCEEDED(hr) ? WriteChunkHeader(innerTag) : hr;
    }
    // PatchU64 where the window may go out in parts: a placeholder's offset is listed.
    HRESULT PatchU64Listed(ULONGLONG at, ULONGLONG value);

    // IStream
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }  // lives on its user's stack
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    STDMETHOD(SetSize)(ULARGE_INTEGER newSize) override;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    STDMETHOD(Commit)(DWORD flags) override;
    STDMETHOD(Revert)() override;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    STDMETHOD(Stat)(STATSTG* statstg, DWORD flags) override;
    STDMETHOD(Clone)(IStream** stream) override;

private:
    friend class CPersistBufferScope;

    static void PutChunkHeader(BYTE* p, DWORD tag) {
        const ULONGLONG placeholder = 8;
        std::memcpy(p, &placeholder, 8);
        std::memcpy(p + 8, &tag, 4);
    }
    // Whether an inline write of n bytes at the position fits: writing, no write has failed, and
    // the window has the room (one field tells all three). Positions stay below 2^63, so the
    // write's end cannot wrap: one addition and one test against the limit.
    bool Room(ULONG n) const { return m_logical + n <= m_writeLimit; }
    // Where the window holds stream position `at` (only meaningful inside the window): the
    // window's start less its base, kept as a number so that the address is one addition.
    BYTE* At(ULONGLONG at) const { return reinterpret_cast<BYTE*>(m_origin + static_cast<std::uintptr_t>(at)); }
    BYTE* AtPosition() const { return At(m_logical); }
    // The window now lies at `buffer`, its first byte at stream position `base`.
    void Place(BYTE* buffer, ULONGLONG base) {
        m_buffer = buffer;
        m_base = base;
        Rearm();
    }
    // After the window, the mode, the failure or the window's size changes (Place calls it).
    void Rearm() {
        const ULONGLONG room = m_mode == kWriting && m_error == S_OK ? m_capacity : 0;
        m_writeLimit = m_base + room;
        m_heldEnd = m_base + m_valid;
        m_origin = reinterpret_cast<std::uintptr_t>(m_buffer) - static_cast<std::uintptr_t>(m_base);
        m_patchInPlace = m_wholeWrites && room != 0;
    }
    // Reading: the position moved before the window (only a window of its own starts past 0):
    // the window starts empty there, so that reading never stands before the window's start.
    void ForgetHeld() {
        Place(m_buffer, m_logical);
        SetValid(0);
    }
    // Reading: the window now holds `valid` bytes from its start (writing: always 0).
    void SetValid(ULONG valid) {
        m_valid = valid;
        m_heldEnd = m_base + valid;
    }
    // Reading: whether the n bytes from the position are held, and where in the window they
    // start. A position before the window wraps the offset far above m_valid (a window is
    // counted in 32 bits), and a writing wrapper holds m_valid at 0, so the two tests are all
    // the range test needs (writing, they pass only for n 0).
    bool Holds(ULONG n, ULONGLONG* offset) const {
        *offset = m_logical - m_base;
        return *offset <= m_valid && n <= m_valid - *offset;
    }
    // Writing: bytes of the window written (from m_base). The inline writes leave m_high behind
    // the position, which moves forward only while writing: a store less per field, and the
    // written end is the larger of the two.
    ULONG Written() const {
        const ULONGLONG offset = m_logical - m_base;
        return offset > m_high ? static_cast<ULONG>(offset) : m_high;
    }
    // Before the position moves back (or the window goes out): m_high takes the written end.
    void SettleWritten() {
        if (m_mode == kWriting) m_high = Written();
    }
    // Writing: whether the window holds n written bytes at stream position `at` (a reading
    // wrapper holds none).
    bool HoldsWritten(ULONGLONG at, ULONG n) const {
        const ULONGLONG offset = at - m_base;
        const ULONG written = Written();
        return m_mode == kWriting && offset <= written && written - offset >= n;
    }

    HRESULT PatchU64Slow(ULONGLONG at, ULONGLONG value);
    void LearnToc();
    HRESULT WriteSlow(const void* data, ULONG cb, ULONG* done);
    HRESULT ReadSlow(void* data, ULONG cb, ULONG* got);
    // Writing: sends the window out and starts an empty one at the logical position.
    HRESULT Drain();
    // Puts the stream at `position` unless it is known to stand there.
    HRESULT PlaceInner(ULONGLONG position);
    // Before a call passed through whole: nothing held, the stream at the logical position.
    HRESULT Sync();
    // After such a call: adopt where the stream stands and, reading, its end.
    HRESULT Relearn();
    // Reading a memory stream in place: back to the window of its own, the block unlocked.
    void DropView();
    // Writing a memory stream in place: the block's room for bytes up to `end` (S_OK, the window
    // its memory from m_base 0), or the block's refusal.
    HRESULT DirectRoom(ULONGLONG end);
    // Ends the writing in place: the block's size covers what was written, and the window of its
    // own takes over from the logical position.
    HRESULT EndDirect();

    static constinit thread_local CPersistBufferedStream* t_current;

    IStream* m_inner;
    Mode m_mode;
    BYTE* m_buffer = nullptr;  // the window in use: m_own, or a memory stream's bytes while viewed
    BYTE* m_own = nullptr;
    HGLOBAL m_viewed = nullptr;  // reading: the memory stream's block, locked while viewed
    HGLOBAL m_direct = nullptr;  // writing: the memory stream's block, written in place (its start at m_base 0)
    ULONG m_capacity = 0;
    // Set by Rearm: m_base plus m_capacity while writing without a failure, else m_base (modulo
    // 2^64), and m_buffer less m_base.
    ULONGLONG m_writeLimit = 0;
    std::uintptr_t m_origin = 0;
    ULONGLONG m_base = 0;     // stream position of m_buffer[0] (set through Place)
    ULONGLONG m_logical = 0;  // where the user of the wrapper stands
    ULONG m_high = 0;         // writing: bytes of the window written (from m_base) as last settled (reading: always 0)
    ULONG m_valid = 0;        // reading: bytes of the window read from the stream (writing: always 0); set through SetValid
    ULONGLONG m_heldEnd = 0;  // m_base plus m_valid (Rearm and SetValid keep it)
    ULONGLONG m_end = 0;      // reading: the stream's end
    ULONGLONG m_innerPos = 0;
    bool m_innerKnown = false;
    HRESULT m_error = S_OK;   // writing: the first failed write; later writes give it again
    ULONG m_refs = 1;
    CPersistBufferedStream* m_previous = nullptr;
    int m_nesting = 0;
    struct Patch {
        ULONG offset;    // in the window
        BYTE before[8];  // the placeholder it replaced
        BYTE after[8];   // what stands there when the window goes out
    };
    // Lengths patched inside the window since it last went out: first those over a placeholder
    // (by offset), then any other (with the bytes it replaced); undone in reverse, redone in order.
    static constexpr ULONGLONG kPlaceholder = 8;
    std::vector<ULONG> m_placeholders;
    std::vector<ULONGLONG> m_placeholderAfter;  // Drain's scratch: what stood over each placeholder
    std::vector<Patch> m_patches;
    bool m_wholeWrites = false;    // the stream never takes part of a write (memory): no patch list
    bool m_patchInPlace = false;   // m_wholeWrites while writing without a failure (Rearm)
    bool m_tocKnown = false;
    bool m_knownNoToc = false;     // m_tocKnown and no table: one test for a million children
    IPersistTOC* m_toc = nullptr;  // referenced from LearnToc to the end of the session
    COVKPersistTOC* m_ownToc = nullptr;
};

// Makes the outermost Save or Load of a tree on this thread work through a wrapper: stream() is
// the stream to use (the caller's when it is already wrapped or cannot be); Close ends the wrap
// and gives the first failure of sending out what was held.
class CPersistBufferScope {
public:
    CPersistBufferScope(IStream* stream, CPersistBufferedStream::Mode mode) : m_stream(stream) {
        if (stream && !CPersistBufferedStream::Find(stream)) Enter(stream, mode);
    }
    ~CPersistBufferScope() { Close(S_OK); }
    CPersistBufferScope(const CPersistBufferScope&) = delete;
    CPersistBufferScope& operator=(const CPersistBufferScope&) = delete;

    IStream* stream() const { return m_stream; }
    // Combines the operation's result with the wrapper's end: a failed result stays, else Finish's.
    HRESULT Close(HRESULT result) { return m_wrapper ? Leave(result) : result; }

private:
    void Enter(IStream* stream, CPersistBufferedStream::Mode mode);
    HRESULT Leave(HRESULT result);

    IStream* m_stream;
    alignas(CPersistBufferedStream) unsigned char m_storage[sizeof(CPersistBufferedStream)];
    CPersistBufferedStream* m_wrapper = nullptr;
};
