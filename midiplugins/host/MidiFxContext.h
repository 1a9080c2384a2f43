// The host context every hosted MIDI plug-in talks to: one COM object over one project whose
// faces answer the tempo, meter and key-signature maps, time conversion, the input pulse, the
// MP notification connection point and the MP event receivers.
//
// Faces whose service the creator did not hand in are not answered: a plug-in asking for one gets
// E_NOINTERFACE, and the first such request is logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/engine/MfxInterfaces.h"
#include "midiplugins/host/InputPulse.h"
#include "model/TimeInterfaces.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/win/Errors.h"
#include "seqengine/LongMessageSender.h"

class CEvent;
class CMidiDataQueue;
class CMidiOutDev;
class COpenMidiOutputs;
class CSeq;
class CIMfxBufferFactory;

// The hardware outputs an MP client's immediate sends reach; ports are 0-based.
struct IMpHardwareOutputs {
    virtual int GetOpenOutputCount() = 0;
    // S_OK once the event went out, an error when it did not.
    virtual HRESULT SendEvent(int port, int channel, const CEvent& event) = 0;
    // One system-exclusive message: its status byte (0xF0, or 0xF7 for a continuation), then the
    // rest. S_OK once it is on its way to the output, an error when it will not go.
    virtual HRESULT SendSysx(int port, BYTE status, const BYTE* rest, DWORD restLength) = 0;

protected:
    ~IMpHardwareOutputs() = default;
};

// The hardware outputs one engine opened, in port order: the list of the engine's long-message
// sender. Sends come from the play and input threads, with no lock and no engine-wide binding
// read. A long message goes through that sender, which the engine's timed events share: the
// device's long send allocates and waits for the output, and what the two send to one output
// leaves in the order it was sent.
class CEngineHardwareOutputs final : public IMpHardwareOutputs {
public:
    static constexpr DWORD kLongBuffers = CLongMessageSender::kBuffers;
    static constexpr DWORD kLongBufferBytes = CLongMessageSender::kBufferBytes;
    static constexpr HRESULT kTooLong = CLongMessageSender::kTooLong;
    static constexpr HRESULT kNoBufferFree = CLongMessageSender::kNoBufferFree;

    // longSends: the engine's own, which outlives this object.
    explicit CEngineHardwareOutputs(CLongMessageSender& longSends);
    CEngineHardwareOutputs(const CEngineHardwareOutputs&) = delete;
    CEngineHardwareOutputs& operator=(const CEngineHardwareOutputs&) = delete;

    int GetOpenOutputCount() override;
    HRESULT SendEvent(int port, int channel, const CEvent& event) override;
    // Through the buffers and thread of the engine's long sends.
    HRESULT SendSysx(int port, BYTE status, const BYTE* rest, DWORD restLength) override;

private:
    COpenMidiOutputs* const m_outputs;
    CLongMessageSender& m_longSends;
};

// The MIDI devices of the project's engine, open or not, in device order.
struct IMpDeviceList {
    virtual int GetDeviceCount(const CSeq* project, BOOL output) = 0;
    // FALSE outside the list.
    virtual BOOL GetDevice(const CSeq* project, BOOL output, int index, BOOL* open, GUID* id, std::u16string* name) = 0;

protected:
    ~IMpDeviceList() = default;
};
// The opened devices of the engine in each project's services record (none without one).
IMpDeviceList* GetEngineDeviceList();

// A project's output ports as plug-ins see them: hardware outputs, then the soft-synth ports.
struct IMfxOutputPortList {
    virtual int GetHwAndSynthCount(CSeq* project) = 0;
    virtual BOOL IsSynthPort(CSeq* project, int port) = 0;
    // The class and instance number of the synth behind a soft-synth port.
    virtual HRESULT GetSynthIdentity(CSeq* project, int port, CLSID* classId, LONG* instance) = 0;

protected:
    ~IMfxOutputPortList() = default;
};

// The engine's entry for events a plug-in injects into the live input path (does nothing while
// the engine takes no live input).
struct IMfxLiveInput {
    // port: the plug-in input the event came through, when its callback knows it (else null).
    virtual void InjectPlugInInput(DWORD source, IMfxBufferFactory* factory, const MfxEvent& event,
                                   const IMfxInputPort* port) = 0;

protected:
    ~IMfxLiveInput() = default;
};

// The project's MIDI output destinations as a plug-in's router notice reaches them.
struct IMfxRouterDestinations {
    // Asks the plug-in for IMfxRouter (its failure is returned), then records the router and the
    // output ports it reports using.
    virtual HRESULT RegisterRouter(CSeq* project, IUnknown* plugIn) = 0;

protected:
    ~IMfxRouterDestinations() = default;
};

// The application transport control surfaces drive, while the program has one.
struct IMfxAppTransport {
    // With a reference the caller releases; null while there is none.
    virtual ITalvoTransport* GetAppTransport() = 0;

protected:
    ~IMfxAppTransport() = default;
};

// What the program tells MP clients about itself and a project's file.
struct IMfxHostDocumentInfo {
    // Four dot-separated numbers.
    virtual std::u16string GetProgramVersion() = 0;
    // Empty for a project never saved.
    virtual std::u16string GetDocumentPath(CSeq* project) = 0;

protected:
    ~IMfxHostDocumentInfo() = default;
};

// The five values an offline command hands its plug-ins (start, end, three more); while `on` is
// FALSE the selection face is not answered.
struct MidiFxSelection {
    BOOL on = FALSE;
    LONG values[5] = {};
};

// What a context is given when it is made.
struct MidiFxContextServices {
    // The engine's input and pulse thread; without one the pulse face is not answered.
    CMfxInputPulseThread* pulse = nullptr;
    MidiFxSelection selection;
    // Null: the asynchronous output face is not answered.
    IMpHardwareOutputs* outputs = nullptr;
    // Null: the MP client services face is not answered.
    IMpDeviceList* devices = nullptr;
    // Null: the output-port face is not answered.
    IMfxOutputPortList* ports = nullptr;
    // Null: the input callback face is not answered and no plug-in's input port is connected.
    IMfxLiveInput* liveInput = nullptr;
    // Null: a router's notice gets E_FAIL (logged once).
    IMfxRouterDestinations* destinations = nullptr;
    // Null: the transport face and the transport properties answer E_UNEXPECTED (logged once).
    IMfxAppTransport* transport = nullptr;
    // Null: the MP client information face is not answered.
    IMfxHostDocumentInfo* documentInfo = nullptr;
};

// {6F2B9C1E-4D7A-4E35-B8C0-91A3E5D27F46}
inline constexpr IID IID_IMfxInputCallbackSource = {0x6F2B9C1E, 0x4D7A, 0x4E35, {0xB8, 0xC0, 0x91, 0xA3, 0xE5, 0xD2, 0x7F, 0x46}};

// A host context's callbacks of their own for plug-in inputs: what one is sent carries its port,
// so the recording knows which synth's input an event came through.
struct IMfxInputCallbackSource : IUnknown {
    // The callback to hand the port (counted); E_UNEXPECTED without a live input path.
    STDMETHOD(CreateInputCallback)(const IMfxInputPort* port, IMfxInputCallback** callback) PURE;
};

class CMidiFxContext final : public IMfxTempoMap,
                             public IMfxMeterMap,
                             public IMfxKeySigMap,
                             public IMfxMarkerMap2,
                             public IMfxInstruments,
                             public IMfxSelection,
                             public IMfxInputPulse,
                             public IMfxDocumentFactory,
                             public IMfxInputCallback,
                             public IMfxInputCallbackSource,
                             public IMfxTimeConverter,
                             public ITalvoTransport,
                             public IMPTimeInfo,
                             public IMPAsyncOutput,
                             public IMfxHostOutputPorts,
                             public IMfxNotifyHost,
                             public IMPClientServices2,
                             public IMPClientInfo,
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
    // IMfxDocumentFactory: a new document made like this context's project; no aggregation.
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override;
    STDMETHOD(LockServer)(BOOL) override { return E_NOTIMPL; }
    // IMfxMarkerMap2: musical markers at whole ticks (half a tick rounds up), the others in their
    // stored frames or samples.
    STDMETHOD_(LONG, GetMarkerIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetMarkerCount)() override;
    STDMETHOD(GetMarkerAt)(LONG index, LONG* time, LONG* kind, WCHAR** name) override;
    STDMETHOD(GetPitchAt)(MfxTimeValue* time, LONG* pitch) override;
    // ITalvoTransport: the application transport's own slots; E_UNEXPECTED while there is none.
    STDMETHOD(SetTransportState)(LONG state, BOOL value) override;
    STDMETHOD(GetTransportState)(LONG state, BOOL* value) override;
    STDMETHOD(SetTransportTime)(LONG kind, MfxTimeValue* time) override;
    STDMETHOD(GetTransportTime)(LONG kind, MfxTimeValue* time) override;
    // IMPClientInfo: the now time and loop range are answered with S_OK once written.
    STDMETHOD(GetHostInfo)(WCHAR** name, DWORD* version) override;
    STDMETHOD(GetDocumentPath)(WCHAR** path, WCHAR** other) override;
    STDMETHOD(GetProperty)(const GUID* property, DWORD, DWORD, DWORD, LONG size, void* data) override;
    STDMETHOD(SetProperty)(const GUID* property, DWORD, DWORD, DWORD, LONG size, void* data) override;
    // IMfxInstruments: a new set over the process-wide registry at each call.
    STDMETHOD(GetPatchNameListSet)(IMfxNameListSet** set) override;
    STDMETHOD(GetNoteNameListSet)(IMfxNameListSet** set) override;
    STDMETHOD(GetControllerNameListSet)(IMfxNameListSet** set) override;
    // IMfxSelection
    STDMETHOD_(LONG, GetStart)() override { return m_services.selection.values[0]; }
    STDMETHOD_(LONG, GetEnd)() override { return m_services.selection.values[1]; }
    STDMETHOD_(LONG, GetExtra1)() override { return m_services.selection.values[2]; }
    STDMETHOD_(LONG, GetExtra2)() override { return m_services.selection.values[3]; }
    STDMETHOD_(LONG, GetExtra3)() override { return m_services.selection.values[4]; }
    // IMPTimeInfo
    STDMETHOD(ConvertTime)(LONGLONG value, ULONGLONG from, LONGLONG* out, ULONGLONG to) override;
    STDMETHOD(TimeToMbt)(LONGLONG value, ULONGLONG from, LONG* measure, LONG* beat, LONG* tick) override;
    STDMETHOD(MbtToTime)(LONG measure, LONG beat, LONG tick, LONGLONG* out, ULONGLONG to) override;
    STDMETHOD(GetTimeValue)(LONG what, LONG* value) override;
    // IMPAsyncOutput: E_INVALIDARG outside ports 1..open outputs or channels 0..15; the send's
    // own failure is reported.
    STDMETHOD(SendEvent)(const MpEvent* event, DWORD) override;
    // IMfxHostOutputPorts: only whole records are handed over; a synth whose identity cannot be
    // had ends the list there (its failure is the result).
    STDMETHOD(GetOutputPorts)(LONG* count, MfxHostPortInfo** ports) override;
    // IMfxNotifyHost: 1 and 2 go to the project's synth rack, 0x08000001 to its MIDI output
    // destinations; E_FAIL for other codes and when there is nobody to take the notice.
    STDMETHOD(OnPlugInNotify)(LONG code, IUnknown* plugIn, DWORD) override;
    // IMPClientServices2: the open devices; the other slots are not supported.
    STDMETHOD(GetPorts)(BOOL output, MpPortList* list) override;
    STDMETHOD(Unused4)(DWORD, DWORD, DWORD) override { return E_FAIL; }
    STDMETHOD(Unused5)(DWORD) override { return static_cast<HRESULT>(0x80041205); }
    STDMETHOD(Unused6)(DWORD) override { return static_cast<HRESULT>(0x80041300); }
    STDMETHOD(Unused7)(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    // IMfxInputCallback: S_OK once handed to the engine; E_POINTER for no event.
    STDMETHOD(OnInput)(DWORD source, MfxEvent* event) override;
    // IMfxInputCallbackSource
    STDMETHOD(CreateInputCallback)(const IMfxInputPort* port, IMfxInputCallback** callback) override;
    // An input callback's event, with the port it was made for (null: the context's own face).
    HRESULT InjectFrom(const IMfxInputPort* port, DWORD source, MfxEvent* event);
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
    // Live input to the receivers, under the receiver lock; the first failing receiver stops the
    // delivery and its result is returned.
    HRESULT DeliverMidiData(CMidiDataQueue* queue, LONG offset);
    // One complete system-exclusive message (F0 ... F7) from the input at inputIndex (-1: not
    // one of the engine's). Receivers get a counted queue they may keep.
    HRESULT DeliverSysx(LONG time, int inputIndex, const BYTE* message, DWORD length);

    // Hands a plug-in that answers IMfxInputPort the input callback: its result, S_OK for a plug-in
    // without a port, S_FALSE (not connected) when there is no live input path to hand it.
    HRESULT ConnectInputPort(IUnknown* plugIn);

    // The context's own buffer factory (the live input path's).
    IMfxBufferFactory* GetBufferFactory() const;
    LONG GetPulseHoldCount() const { return m_pulseHolds.GetCount(); }

private:
    ~CMidiFxContext();
    // Ticks (960 per quarter) or seconds of an MP time; FALSE for a format this host lacks.
    BOOL MpTimeToTicks(LONGLONG value, ULONGLONG from, LONG* ticks) const;
    BOOL TicksToMpTime(LONG ticks, ULONGLONG to, LONGLONG* out) const;
    HRESULT ApplyTransportFlags(DWORD flags);
    HRESULT ReadTransportFlags(DWORD* flags);
    // The transport time kind at the MP time; E_INVALIDARG for a format this host lacks.
    HRESULT SetTransportMpTime(LONG kind, LONGLONG value, DWORD format);

    std::atomic<ULONG> m_refs{1};
    CSeq* m_project;
    MidiFxContextServices m_services;
    CPulseHolds m_pulseHolds;
    CConnectionPoint m_point;
    mutable std::recursive_mutex m_receiverLock;
    std::vector<IUnknown*> m_receivers;  // sorted by address
    CIMfxBufferFactory* m_factory;
};

// Attaches an MP client to a project's context: Initialize with the host, then its receiver joins
// the context's set in mode 2. A client answering IMPOptionalClient joins even when its
// Initialize fails. No context: E_FAIL.
HRESULT AttachMpClient(CMidiFxContext* context, IUnknown* client);
// Shutdown, then its receiver leaves the set.
HRESULT DetachMpClient(CMidiFxContext* context, IUnknown* client);
