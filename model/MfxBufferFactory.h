// The buffer factory of the plug-in event record: system-exclusive, text and lyric records name
// their bytes by a 32-bit handle the factory issued. Handles are entries of the factory's own
// table (foundation/BufferHandles.h), so a handle that is not this factory's is refused.
#pragma once

#include "foundation/BufferHandles.h"
#include "platform/com/Unknown.h"

// {C779B641-EDE2-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxBufferFactory = {0xC779B641, 0xEDE2, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};

struct IMfxBufferFactory : IUnknown {
    STDMETHOD(CreateBuffer)(DWORD size, DWORD* handle) PURE;
    STDMETHOD(CopyBuffer)(DWORD source, DWORD size, DWORD* handle) PURE;
    STDMETHOD(GetBufferPointer)(DWORD handle, void** data, DWORD* size) PURE;
};

// A factory over a handle table. Queues that hold records count themselves on their buffers
// (HoldBuffer, DropBuffer); whether the last drop frees is the table's setting.
class CMfxHandleFactory : public IMfxBufferFactory {
public:
    CMfxHandleFactory(const CMfxHandleFactory&) = delete;
    CMfxHandleFactory& operator=(const CMfxHandleFactory&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD(CreateBuffer)(DWORD size, DWORD* handle) override;
    STDMETHOD(CopyBuffer)(DWORD source, DWORD size, DWORD* handle) override;
    STDMETHOD(GetBufferPointer)(DWORD handle, void** data, DWORD* size) override;

    BOOL IsBuffer(DWORD handle) const { return m_table.IsLive(handle); }
    HRESULT FreeBuffer(DWORD handle) { return m_table.Free(handle); }
    BOOL HoldBuffer(DWORD handle) { return m_table.Hold(handle); }
    void DropBuffer(DWORD handle) { m_table.Drop(handle); }
    size_t GetLiveBufferCount() const { return m_table.GetLiveCount(); }

protected:
    // strict: CopyBuffer fails with the source's error and GetBufferPointer needs both outputs
    // (the process-wide factory); otherwise a bad source gives a blank copy and the size output
    // is optional (a queue's own factory).
    CMfxHandleFactory(size_t limit, size_t overhead, bool freeOnLastDrop, bool strict)
        : m_table(limit, overhead, freeOnLastDrop), m_strict(strict) {}
    virtual ~CMfxHandleFactory() = default;
    CBufferHandles& Table() { return m_table; }

private:
    CBufferHandles m_table;
    const bool m_strict;
};

// The one factory of the whole process, for the records the project keeps (CMfxEvent): each
// buffer is owned by one record, which frees it; it lives for the whole run and is not counted.
class CMfxBufferFactory final : public CMfxHandleFactory {
public:
    static CMfxBufferFactory& Instance();

    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }

private:
    CMfxBufferFactory() : CMfxHandleFactory(0, 0, false, true) {}
    ~CMfxBufferFactory() override = default;
};
