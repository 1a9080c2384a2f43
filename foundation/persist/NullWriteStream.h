// A stream that stores nothing and counts what is written: the measuring pass of GetSizeMax.
#pragma once

#include <atomic>

#include "platform/com/Stream.h"

class CNullWriteStream : public IStream {
public:
    CNullWriteStream() = default;
    CNullWriteStream(const CNullWriteStream&) = delete;
    CNullWriteStream& operator=(const CNullWriteStream&) = delete;
    virtual ~CNullWriteStream() = default;

    // IUnknown, IStream and ISequentialStream; other IIDs give E_NOTIMPL. Release never destroys:
    // the stream lives on its user's stack.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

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

    // The highest position reached: the byte count a real stream would hold.
    ULONGLONG GetSize() const { return m_size; }
    ULONGLONG GetPosition() const { return m_position; }

private:
    std::atomic<LONG> m_refs{0};
    ULONGLONG m_position = 0;
    ULONGLONG m_size = 0;
};
