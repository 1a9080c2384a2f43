// The engine's queue of raw short MIDI messages with their times and ports, kept in time order.
// It carries live input to MIDI effects and soft synths and feeds the soft-synth and router
// outputs; plug-ins see it through the data-queue faces or the IMP event-queue face.
#pragma once

#include "foundation/TypedCollection.h"
#include "model/engine/MfxInterfaces.h"

class CMidiDataQueue : public IMfxDataQueue2, public IMPEventQueue {
public:
    explicit CMidiDataQueue(int capacity);
    virtual ~CMidiDataQueue();
    CMidiDataQueue(const CMidiDataQueue&) = delete;
    CMidiDataQueue& operator=(const CMidiDataQueue&) = delete;

    // IUnknown (both faces).
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IMfxDataQueue / IMfxDataQueue2.
    STDMETHOD(Add)(const MfxData* item) override;
    STDMETHOD(GetCount)(int* count) override;
    STDMETHOD(GetAt)(int index, MfxData* item) override;
    STDMETHOD(Add2)(const MfxData2* item) override;
    STDMETHOD(GetAt2)(int index, MfxData2* item) override;

    // IMPEventQueue.
    // AddEvents sets the port filter the walks keep to (the second argument is not used).
    STDMETHOD(AddEvents)(const MPPortList* ports, DWORD) override;
    STDMETHOD(GetFirstEvent)(DWORD* position, MpEvent* record, DWORD* cursor, DWORD selector) override;
    STDMETHOD(GetNextEvent)(DWORD* position, MpEvent* record, DWORD* cursor, DWORD selector) override;
    STDMETHOD(GetPrevEvent)(DWORD* position, MpEvent* record, DWORD* cursor, DWORD selector) override;
    STDMETHOD(GetEventAt)(DWORD position, MpEvent* record, DWORD selector) override;
    STDMETHOD(RemoveEvent)(DWORD, DWORD) override { return E_FAIL; }
    STDMETHOD(ReplaceEvent)(DWORD, DWORD) override { return E_FAIL; }
    STDMETHOD(RemoveAll)(DWORD) override { return E_FAIL; }

    // The engine's own use.
    void Clear() { m_count = 0; }  // keeps the storage
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    // Null outside 0..count-1.
    const MfxData2* Item(int index) const { return index >= 0 && index < m_count ? &m_items[index] : nullptr; }
    HRESULT AddMessage(DWORD time, DWORD message, BYTE port);
    void SetTimeOffset(int offset) { m_timeOffset = offset; }
    // Every record gets the port.
    void StampPort(BYTE port) {
        for (int i = 0; i < m_count; ++i) m_items[i].port = port;
    }
    // The records, their storage and time offset change places with the other queue's; the
    // objects (their counts of references, their port filters) stay as they are.
    void SwapStorage(CMidiDataQueue& other);

    static BOOL IsValidMessage(DWORD message);
    // The selector that makes the IMP walks find nothing.
    static constexpr DWORD kNoItemSelector = kMpSysxTypes;
    static constexpr HRESULT kOutsideQueue = MP_E_NO_SUCH_POSITION;

private:
    BOOL SetSize(int n);
    int InsertPosition(DWORD time) const;
    int FilteredWalk(int start, int step) const;
    void FillRecord(int index, MpEvent* record) const;
    HRESULT WalkResult(int index, DWORD* position, MpEvent* record, DWORD* cursor) const;

    volatile LONG m_refs = 1;
    MfxData2* m_items = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    int m_growQuantum;
    int m_timeOffset = 0;
    CSet<LONG> m_portFilter;
};
