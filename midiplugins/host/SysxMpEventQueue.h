// One system-exclusive message as an MP event queue. It is a counted heap object holding its own
// copy of the message, so a receiver may keep it past the delivery.
#pragma once

#include <atomic>
#include <vector>

#include "model/engine/MfxInterfaces.h"

class CSysxMpEventQueue final : public IMPEventQueue {
public:
    // inputIndex -1 (not one of the engine's inputs) gives port 0. Null when out of memory.
    static CSysxMpEventQueue* Create(LONG time, int inputIndex, const BYTE* message, DWORD length);

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(AddEvents)(const MPPortList*, DWORD) override { return S_OK; }
    // The one event is at position 1, found only by a mask with a system-exclusive type.
    STDMETHOD(GetFirstEvent)(DWORD* position, MpEvent* event, DWORD* next, DWORD typeMask) override;
    STDMETHOD(GetNextEvent)(DWORD* position, MpEvent* event, DWORD* next, DWORD typeMask) override;
    STDMETHOD(GetPrevEvent)(DWORD* position, MpEvent* event, DWORD* next, DWORD typeMask) override;
    STDMETHOD(GetEventAt)(DWORD position, MpEvent* event, DWORD typeMask) override;
    STDMETHOD(RemoveEvent)(DWORD, DWORD) override { return E_FAIL; }
    STDMETHOD(ReplaceEvent)(DWORD, DWORD) override { return E_FAIL; }
    STDMETHOD(RemoveAll)(DWORD) override { return E_FAIL; }

private:
    CSysxMpEventQueue() = default;
    ~CSysxMpEventQueue() = default;
    // The record with a task-allocator copy of the payload the caller frees.
    HRESULT CopyOut(MpEvent* event) const;

    std::atomic<ULONG> m_refs{1};
    MpEvent m_event{};
    std::vector<BYTE> m_payload;
};
