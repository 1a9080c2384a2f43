// Shared plumbing of the layer's streams: reference counting, the interfaces a stream answers,
// and CopyTo over Read and the target's Write.
#pragma once

#include <atomic>

#include "platform/com/Stream.h"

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
    virtual ~CStreamBase() = default;

    // The position that results from a Seek, or STG_E_INVALIDFUNCTION when it is negative,
    // overflows or the origin is unknown.
    static HRESULT ResolveSeek(ULONGLONG position, ULONGLONG size, LONGLONG move, DWORD origin, ULONGLONG* result);

private:
    std::atomic<ULONG> m_refs{1};
};
