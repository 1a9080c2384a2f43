// The engine facade: the object through which the rest of the system drives the audio devices
// and the transport. Three faces, IWaveDev, IScrub and IFxFactory; each operation forwards to the
// device set, the render engine, its recorder or the settings.
#pragma once

#include "audio/engine/EngineServices.h"
#include "foundation/CritSec.h"
#include "platform/com/Unknown.h"

class CRenderEngine;
class CRenderGate;
struct IAudConfig;

extern const IID IID_IWaveDev;
extern const IID IID_IScrub;
extern const IID IID_IFxFactory;
extern const GUID GUID_AudioEngine;  // what GetEngineGuid writes

struct IWaveDev : public IUnknown {
    STDMETHOD(InitDevices)() PURE;
    STDMETHOD_(void, GetEngineGuid)(GUID* guid) PURE;
    STDMETHOD(QueryEngineInterface)(REFIID riid, void** out) PURE;
    STDMETHOD_(LONG, GetOutputDeviceCount)() PURE;
    STDMETHOD_(LONG, GetOutputChannelCount)(LONG output) PURE;
    STDMETHOD_(LONG, GetInputCount)() PURE;
    STDMETHOD_(LONG, GetInputChannelCount)(LONG input) PURE;
    STDMETHOD_(LONG, GetOutputCount)() PURE;
    STDMETHOD_(LONG, GetOutputChannels)(LONG output) PURE;
    STDMETHOD(GetOutputName)(LONG output, LPWSTR buffer, LONG capacity) PURE;
    STDMETHOD(GetInputName)(LONG input, LPWSTR buffer, LONG capacity) PURE;
    STDMETHOD_(LONG, GetInputEntryIndex)(LONG input) PURE;
    STDMETHOD_(LONG, ReservedQuery)(DWORD value) PURE;
    STDMETHOD(GetOutputDeviceName)(LONG output, LPWSTR buffer, LONG capacity) PURE;
    STDMETHOD_(BOOL, IsValidSampleRate)(LONG rate) PURE;
    STDMETHOD_(BOOL, IsValidBitDepth)(LONG bits) PURE;
    STDMETHOD(SetSampleRate)(LONG rate, LONG unused) PURE;
    STDMETHOD_(LONG, GetSampleRate)() PURE;
    STDMETHOD_(LONG, GetBitDepth)() PURE;
    // trackRecord: the IRecordTakeSink the input's takes go to.
    STDMETHOD(TakeRecordedClips)(LONG input, void* trackRecord) PURE;
    STDMETHOD(SetSyncTarget)(IUnknown* sink, IUnknown* clock, LONG flag) PURE;
    STDMETHOD(GetCoreAdvise)(CAudCoreAdvise** advise) PURE;
    STDMETHOD(RunDevices)() PURE;
    STDMETHOD(NoOp)() PURE;
    STDMETHOD(Stop)(BOOL full) PURE;
    STDMETHOD_(BOOL, IsStreaming)() PURE;
    STDMETHOD_(BOOL, IsRecording)() PURE;
    STDMETHOD(Seek)(LONG position, LONG unused) PURE;
    STDMETHOD(GetPosition)(LONGLONG* position) PURE;
    STDMETHOD(SetPunchRange)(LONG start, LONG end) PURE;
    STDMETHOD(ClearPunchRange)() PURE;
    STDMETHOD(PunchIn)() PURE;
    STDMETHOD(PunchOut)() PURE;
    STDMETHOD(SetLoopRange)(LONG start, LONG end) PURE;
    STDMETHOD(ClearLoopRange)() PURE;
    STDMETHOD(GetResyncValue)(LONG* value) PURE;
    STDMETHOD(Start)(LONG position, BOOL noRecord) PURE;
    STDMETHOD(FinishRecording)() PURE;
};

struct IScrub {
    STDMETHOD(SetScrubMode)(BOOL on, LONG position) PURE;
    STDMETHOD(ScrubTo)(LONG position) PURE;

protected:
    ~IScrub() = default;
};

// The engine's scrub face (not counted: it lives as long as the engine); null without an engine.
inline IScrub* ScrubOf(IWaveDev* engine) {
    void* scrub = nullptr;
    if (!engine || FAILED(engine->QueryEngineInterface(IID_IScrub, &scrub))) return nullptr;
    return static_cast<IScrub*>(scrub);
}

struct PlugInDescription;
struct IFxFactory {
    STDMETHOD_(LONG, GetPlugInCount)() PURE;
    STDMETHOD_(void, GetPlugInInfo)(LONG index, PlugInDescription* description) PURE;

protected:
    ~IFxFactory() = default;
};

class CEngine final : public IWaveDev, public IScrub, public IFxFactory {
public:
    // outer: the root's IUnknown (not counted). renderOf: the root's gate, which the facade asks
    // for the render engine at each call (none before the root made it). config: the settings.
    CEngine(IUnknown* outer, const EngineServices& services, const CRenderGate* renderOf, CConfig* config);
    ~CEngine();
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(InitDevices)() override;
    STDMETHOD_(void, GetEngineGuid)(GUID* guid) override;
    STDMETHOD(QueryEngineInterface)(REFIID riid, void** out) override;
    STDMETHOD_(LONG, GetOutputDeviceCount)() override;
    STDMETHOD_(LONG, GetOutputChannelCount)(LONG output) override;
    STDMETHOD_(LONG, GetInputCount)() override;
    STDMETHOD_(LONG, GetInputChannelCount)(LONG input) override;
    STDMETHOD_(LONG, GetOutputCount)() override;
    STDMETHOD_(LONG, GetOutputChannels)(LONG output) override;
    STDMETHOD(GetOutputName)(LONG output, LPWSTR buffer, LONG capacity) override;
    STDMETHOD(GetInputName)(LONG input, LPWSTR buffer, LONG capacity) override;
    STDMETHOD_(LONG, GetInputEntryIndex)(LONG input) override;
    STDMETHOD_(LONG, ReservedQuery)(DWORD value) override;
    STDMETHOD(GetOutputDeviceName)(LONG output, LPWSTR buffer, LONG capacity) override;
    STDMETHOD_(BOOL, IsValidSampleRate)(LONG rate) override;
    STDMETHOD_(BOOL, IsValidBitDepth)(LONG bits) override;
    STDMETHOD(SetSampleRate)(LONG rate, LONG unused) override;
    STDMETHOD_(LONG, GetSampleRate)() override;
    STDMETHOD_(LONG, GetBitDepth)() override;
    STDMETHOD(TakeRecordedClips)(LONG input, void* trackRecord) override;
    STDMETHOD(SetSyncTarget)(IUnknown* sink, IUnknown* clock, LONG flag) override;
    STDMETHOD(GetCoreAdvise)(CAudCoreAdvise** advise) override;
    STDMETHOD(RunDevices)() override;
    STDMETHOD(NoOp)() override;
    STDMETHOD(Stop)(BOOL full) override;
    STDMETHOD_(BOOL, IsStreaming)() override;
    STDMETHOD_(BOOL, IsRecording)() override;
    STDMETHOD(Seek)(LONG position, LONG unused) override;
    STDMETHOD(GetPosition)(LONGLONG* position) override;
    STDMETHOD(SetPunchRange)(LONG start, LONG end) override;
    STDMETHOD(ClearPunchRange)() override;
    STDMETHOD(PunchIn)() override;
    STDMETHOD(PunchOut)() override;
    STDMETHOD(SetLoopRange)(LONG start, LONG end) override;
    STDMETHOD(ClearLoopRange)() override;
    STDMETHOD(GetResyncValue)(LONG* value) override;
    STDMETHOD(Start)(LONG position, BOOL noRecord) override;
    STDMETHOD(FinishRecording)() override;

    STDMETHOD(SetScrubMode)(BOOL on, LONG position) override;
    STDMETHOD(ScrubTo)(LONG position) override;

    // The plug-in factory is not built: no plug-ins are listed.
    STDMETHOD_(LONG, GetPlugInCount)() override;
    STDMETHOD_(void, GetPlugInInfo)(LONG index, PlugInDescription* description) override;

    void SetDriverMode(LONG mode) { m_driverMode = mode; }

private:
    LONG m_driverMode = 0;
    IUnknown* m_outer;
    EngineServices m_services;
    const CRenderGate* m_renderOf;
    CConfig* m_config;  // the root's; the device set is handed it at each initialization
    CCritSec m_lock;
};

// The edit state the topology edit guard keeps; its leave step settles it through the facade.
struct TopologyEditState {
    LONG settled = 0;
    LONG pending = 0;
};
// Sets the settled flag from 0 to 1 (interlocked), then takes the amount off the pending count.
void SettleEditCount(TopologyEditState* state, LONG amount);

// IWaveDev::IsValidSampleRate's rule: 100 to 500000 Hz.
BOOL EngineIsValidSampleRate(LONG rate);
