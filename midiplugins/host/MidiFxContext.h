// The host context every hosted MIDI plug-in talks to: one COM object over one project whose
// faces answer the tempo, meter and key-signature maps, time conversion, the input pulse, the
// MP notification connection point and the MP event receivers.
//
// Faces whose services are not built yet (instruments, selection, documents, output ports,
// plug-in notices, live input injection, transport, MP time, ports, output and client
// information) are not answered: a plug-in asking for one gets E_NOINTERFACE, and the first
// such request is logged.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "midiplugins/MfxInterfaces.h"
#include "midiplugins/host/InputPulse.h"
#include "model/TimeInterfaces.h"
#include "platform/com/ConnectionPoint.h"

class CSeq;
class CIMfxBufferFactory;

// What a context is given when it is made.
struct MidiFxContextServices {
    // The engine's input and pulse thread; without one the pulse face is not answered.
    CMfxInputPulseThread* pulse = nullptr;
};

class CMidiFxContext final : public IMfxTempoMap,
                             public IMfxMeterMap,
                             public IMfxKeySigMap,
                             public IMfxInputPulse,
                             public IMfxTimeConverter,
                             public IMPNotificationSink,
                             public IConnectionPointContainer,
                             public ISM2CompClient {
public:
    // The project is not counted and must outlive the context.
    CMidiFxContext(CSeq* project, const MidiFxContextServices& services);
    CMidiFxContext(const CMidiFxContext&) = delete;
    CMidiFxContext& operator=(const CMidiFxContext&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override;

    // IMfxTempoMap: whole ticks, 960 per quarter, whatever the display timebase.
    STDMETHOD_(LONG, TicksToMs)(LONG ticks) override;
    STDMETHOD_(LONG, MsToTicks)(LONG ms) override;
    STDMETHOD_(LONG, GetTicksPerQuarter)() override { return 960; }
    STDMETHOD_(LONG, GetTempoIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetTempoCount)() override;
    STDMETHOD(GetTempoAt)(LONG index, LONG* tick, LONG* tempo) override;
    // IMfxMeterMap
    STDMETHOD(TicksToMbt)(LONG ticks, LONG* measure, LONG* beat, LONG* tick) override;
    STDMETHOD_(LONG, MbtToTicks)(LONG measure, LONG beat, LONG tick) override;
    STDMETHOD_(LONG, GetMeterIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetMeterCount)() override;
    STDMETHOD(GetMeterAt)(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) override;
    // IMfxKeySigMap
    STDMETHOD_(LONG, GetKeySigIndexAt)(LONG ticks) override { return GetMeterIndexAt(ticks); }
    STDMETHOD_(LONG, GetKeySigCount)() override { return GetMeterCount(); }
    STDMETHOD(GetKeySigAt)(LONG index, LONG* ticks, LONG* keySig) override;
    // IMfxInputPulse: an EndPulse without a BeginPulse of this context is ignored.
    STDMETHOD(GetPulseInterval)(LONG* msec) override;
    STDMETHOD(BeginPulse)() override;
    STDMETHOD(EndPulse)() override;
    // IMfxTimeConverter: the project time server's conversion.
    STDMETHOD(ConvertTimeFormat)(MfxTimeValue* value, DWORD format) override;
    // IMPNotificationSink: the context itself ignores notifications.
    STDMETHOD(OnNotify)(const MpNotification*) override { return S_OK; }
    // IConnectionPointContainer: one point, for IMPNotificationSink.
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) override;
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) override;
    // ISM2CompClient
    STDMETHOD(OnCompClient)(DWORD, DWORD, DWORD) override { return S_OK; }

    // Tells every advised sink that answers IMPNotificationSink, in the order they came.
    HRESULT Broadcast(const GUID* kind, DWORD value1, DWORD value2);
    // The MP receivers live input is delivered to: counted once per add, kept once in pointer
    // order; E_POINTER for null. Removing one not in the set changes nothing.
    HRESULT AddEventReceiver(IUnknown* receiver);
    HRESULT RemoveEventReceiver(IUnknown* receiver);
    std::vector<IUnknown*> GetEventReceivers() const;

    // The context's own buffer factory (the live input path's).
    IMfxBufferFactory* GetBufferFactory() const;
    LONG GetPulseHoldCount() const { return m_pulseHolds.GetCount(); }

private:
    ~CMidiFxContext();

    std::atomic<ULONG> m_refs{1};
    CSeq* m_project;
    MidiFxContextServices m_services;
    CPulseHolds m_pulseHolds;
    CConnectionPoint m_point;
    mutable std::recursive_mutex m_receiverLock;
    std::vector<IUnknown*> m_receivers;  // sorted by address
    CIMfxBufferFactory* m_factory;
};
