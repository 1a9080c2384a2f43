// The stream a whole save or load works through. A chunk tree is written and read in pieces of a
// few bytes (a length, a tag, a field) with seeks back to patch lengths; done one stream call at a
// time that is most of the cost of saving. The outermost Save or Load of a tree on a thread wraps
// the caller's stream in this one: writes gather in a window of the stream's bytes that goes out
// in large writes (lengths patched inside it when the chunk's start is still there), reads come
// out of a read-ahead window, and positions are answered without asking the stream.
//
// Only streams that answer IID_IBatchableStream are wrapped (their calls act on stored bytes
// alone). What the wrapped stream ends up holding, and where it stands when the save or load
// returns, are exactly what the same calls made one by one would leave. A failed write surfaces
// on the call that sent it out, at the latest when the outermost Save ends. A window goes out
// first with the lengths it patched still at their placeholders and then once more patched, so
// that a write that fails half way never leaves a chunk whose length is filled in but whose bytes
// are not all there (a memory stream, which takes a write whole or not at all, needs one pass).
#pragma once

#include <cstring>
#include <vector>

#include "platform/com/Stream.h"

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
    // The caller's stream behind a wrapper (any of this thread's), else the stream itself: what
    // code that tells one save session from another must compare.
    static IStream* Underlying(IStream* stream);

    ULONGLONG Position() const { return m_logical; }

    HRESULT WriteFast(const void* data, ULONG cb) {
        const ULONGLONG offset = m_logical - m_base;
        if (m_mode == kWriting && cb <= m_capacity - offset && m_error == S_OK) {
            std::memcpy(m_buffer + offset, data, cb);
            m_logical += cb;
            if (offset + cb > m_high) m_high = static_cast<ULONG>(offset + cb);
            return S_OK;
        }
        ULONG done = 0;
        HRESULT hr = WriteSlow(data, cb, &done);
        if (SUCCEEDED(hr) && done != cb) hr = STG_E_WRITEFAULT;
        return hr;
    }
    HRESULT ReadFast(void* data, ULONG cb, ULONG* got) {
        if (m_mode == kReading && m_logical >= m_base && m_logical - m_base <= m_valid &&
            cb <= m_valid - (m_logical - m_base)) {
            std::memcpy(data, m_buffer + (m_logical - m_base), cb);
            m_logical += cb;
            *got = cb;
            return S_OK;
        }
        return ReadSlow(data, cb, got);
    }
    // Seek from the start; without a call to the stream when the target is at hand.
    HRESULT SeekTo(ULONGLONG position) {
        if (m_mode == kWriting ? position >= m_base && position - m_base <= m_high : position <= m_end) {
            m_logical = position;
            return S_OK;
        }
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(position);
        if (move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        return Seek(move, STREAM_SEEK_SET, nullptr);
    }
    // The stream's end as known (reading: as found at Start); writing asks the stream.
    HRESULT End(ULONGLONG* end);
    // Writes an 8-byte field at `at` without moving: in place when those bytes are held.
    HRESULT PatchU64(ULONGLONG at, ULONGLONG value);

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

    static constinit thread_local CPersistBufferedStream* t_current;

    IStream* m_inner;
    Mode m_mode;
    BYTE* m_buffer = nullptr;
    ULONG m_capacity = 0;
    ULONGLONG m_base = 0;     // stream position of m_buffer[0]
    ULONGLONG m_logical = 0;  // where the user of the wrapper stands
    ULONG m_high = 0;         // writing: bytes of the window written (from m_base)
    ULONG m_valid = 0;        // reading: bytes of the window read from the stream
    ULONGLONG m_end = 0;      // reading: the stream's end
    ULONGLONG m_innerPos = 0;
    bool m_innerKnown = false;
    HRESULT m_error = S_OK;   // writing: the first failed write; later writes give it again
    ULONG m_refs = 1;
    CPersistBufferedStream* m_previous = nullptr;
    struct Patch {
        ULONG offset;    // in the window
        BYTE before[8];  // the placeholder it replaced
        BYTE after[8];   // what stands there when the window goes out
    };
    std::vector<Patch> m_patches;  // lengths patched inside the window since it last went out
    bool m_wholeWrites = false;    // the stream never takes part of a write (memory): no patch list
};

// Makes the outermost Save or Load of a tree on this thread work through a wrapper: stream() is
// the stream to use (the caller's when it is already wrapped or cannot be); Close ends the wrap
// and gives the first failure of sending out what was held.
class CPersistBufferScope {
public:
    CPersistBufferScope(IStream* stream, CPersistBufferedStream::Mode mode);
    ~CPersistBufferScope();
    CPersistBufferScope(const CPersistBufferScope&) = delete;
    CPersistBufferScope& operator=(const CPersistBufferScope&) = delete;

    IStream* stream() const { return m_stream; }
    // Combines the operation's result with the wrapper's end: a failed result stays, else Finish's.
    HRESULT Close(HRESULT result);

private:
    IStream* m_stream;
    alignas(CPersistBufferedStream) unsigned char m_storage[sizeof(CPersistBufferedStream)];
    CPersistBufferedStream* m_wrapper = nullptr;
};
