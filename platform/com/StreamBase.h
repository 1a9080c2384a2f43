// Shared plumbing of the layer's streams: reference counting, the interfaces a stream answers,
// and CopyTo over Read and the target's Write.
#pragma once

#include <atomic>

#include "platform/com/Stream.h"

// Answered (with the stream itself) by streams whose Read, Write and Seek act on stored bytes
// alone, with no effect of their own per call: a user may gather many small calls into a few
// large ones and read ahead. {5B0E2C71-9A4D-4C36-8E1F-3D7A60B2C915}
extern const IID IID_IBatchableStream;

class CStreamBase : public IStream {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;

protected:
    CStreamBase() = default;
    // The stream answers IID_IBatchableStream.
    void SetBatchable() { m_batchable = true; }
    virtual ~CStreamBase() = default;

    // The position that results from a Seek, or STG_E_INVALIDFUNCTION when it is negative,
    // overflows or the origin is unknown.
    static HRESULT ResolveSeek(ULONGLONG position, ULONGLONG size, LONGLONG move, DWORD origin, ULONGLONG* result);

private:
    std::atomic<ULONG> m_refs{1};
    bool m_batchable = false;
};
