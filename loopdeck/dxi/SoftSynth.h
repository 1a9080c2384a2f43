// The soft-synth half of the streaming DXi filter: the host's tempo, meter and time services, its
// transport, and the MIDI it hands over, kept until the buffer that holds each event's sample
// time is rendered. Towards the plug-in it is the synth context: time conversions, transport
// state, sample rate and meter map (the output-pin operations are the filter's).
#pragma once

#include <map>
#include <vector>

#include "loopdeck/dxi/DXi.h"
#include "loopdeck/dxi/Instrument.h"
#include "model/engine/MfxInterfaces.h"
#include "model/TimeInterfaces.h"
#include "platform/dshow/Filter.h"

namespace loopdeck {

// 960 ticks of 65536 units each per quarter note.
inline constexpr LONGLONG kBeatTimePerQuarter = 62914560;

class CDXiSynthContext {
public:
    virtual HRESULT AddOutputPin(const char* name, DWORD* id) = 0;
    virtual HRESULT RemoveOutputPin(DWORD id) = 0;
    virtual HRESULT RemoveAllOutputPins() = 0;
    // No reference added; null when no pin bears the identifier.
    virtual IPin* FindOutputPin(DWORD id) = 0;
    virtual LONG GetOutputPinCount() = 0;
    // -1 past the end of the list.
    virtual LONG GetOutputPinId(LONG index) = 0;
    virtual LONGLONG TicksToSamples(LONG ticks) = 0;
    virtual LONG SamplesToTicks(LONGLONG samples) = 0;
    virtual LONGLONG BeatTimeToSamples(LONGLONG beatTime) = 0;
    virtual LONGLONG SamplesToBeatTime(LONGLONG samples) = 0;
    // The host's marker pitch at the time; -1 without a marker map.
    virtual LONG QueryMarkerMap(LONGLONG beatTime) = 0;
    virtual BOOL IsPlaying() = 0;
    virtual DWORD GetSampleRate() = 0;
    // No reference added.
    virtual IMfxMeterMap* GetMeterMap() = 0;
    virtual ~CDXiSynthContext() = default;
};

// What the host sets per source: channel override (0xFF none), flags (bit 3 lets live notes pass
// while other flags are set), two velocity and two key offsets.
struct SourceTransform {
    BYTE channel = 0xFF;
    BYTE flags = 0;
    signed char velocityA = 0;
    signed char velocityB = 0;
    signed char keyA = 0;
    signed char keyB = 0;
};

class CSoftSynth : public CDXiSynthContext, public IMfxSoftSynth2, public IMfxNotify, public IMfxInputPort {
public:
    // Room for this many events in each list before either grows (which allocates).
    static constexpr size_t kEventCapacity = 1024;

    CSoftSynth();
    ~CSoftSynth() override;

    // IMfxSoftSynth: the context passed to AttachContext is consumed (released once) in every case.
    STDMETHODIMP AttachContext(IUnknown* context) override;
    STDMETHODIMP DetachContext() override;
    STDMETHODIMP OnPlayStart(LONG time) override;
    STDMETHODIMP OnPlayLoop(LONG first, LONG second) override;
    STDMETHODIMP OnPlayStop(LONG time) override;
    // The cookie is the events' source key.
    STDMETHODIMP ProcessEvents(LONG fromTicks, LONG toTicks, DWORD cookie, IMfxEventQueue* queue) override;
    // Live short messages; the port is their source key.
    STDMETHODIMP ReceiveEvents(IMfxDataQueue* queue, LONG port) override;
    // The name operations are the instrument's, called under the plug-in's lock.
    STDMETHODIMP GetBankList(LONG** banks, DWORD* count) override;
    STDMETHODIMP QueryBankPatch(LONG bank, LONG patch) override;
    STDMETHODIMP ValidateBankPatch(LONG bank, LONG patch) override;
    STDMETHODIMP GetPatchNames(LONG bank, IUnknown** list) override;
    STDMETHODIMP GetNoteNames(LONG bank, LONG patch, IUnknown** list) override;
    STDMETHODIMP GetControllerNames(IUnknown** list) override;
    STDMETHODIMP GetRpnNames(IUnknown** list) override;
    STDMETHODIMP GetNrpnNames(IUnknown** list) override;
    // IMfxSoftSynth2: the one instrument serves every channel.
    STDMETHODIMP GetInstrument(LONG index, IMfxInstrument** instrument) override;
    // IMfxNotify
    STDMETHODIMP OnNotify(const MfxNotifyMsg* message) override;
    // IMfxInputPort
    STDMETHODIMP SetInputCallback(IMfxInputCallback* callback) override;
    // Null and S_FALSE without a callback; otherwise one with a reference added.
    HRESULT GetInputCallback(IMfxInputCallback** callback);

    LONGLONG TicksToSamples(LONG ticks) override;
    LONG SamplesToTicks(LONGLONG samples) override;
    LONGLONG BeatTimeToSamples(LONGLONG beatTime) override;
    LONGLONG SamplesToBeatTime(LONGLONG samples) override;
    LONG QueryMarkerMap(LONGLONG beatTime) override;
    BOOL IsPlaying() override;
    DWORD GetSampleRate() override;
    IMfxMeterMap* GetMeterMap() override { return m_meterMap; }

    // The slice [render position, render position + frames): its events become active.
    HRESULT PrepareSlice(LONG frames);
    // After the slice was rendered and the render position grew.
    HRESULT FinishSlice(BOOL flush);

    const std::vector<SynthEvent>& ActiveEvents() const { return m_active; }
    size_t PendingCount() const { return m_pending.size(); }
    LONGLONG RenderPosition() const { return m_renderPosition; }
    void AdvanceRenderPosition(LONG frames) { m_renderPosition += frames; }
    BOOL IsConnected() const { return m_connected; }
    IMfxNotifyHost* NotifyHost() const { return m_notifyHost; }

protected:
    void SetPlugIn(CDXi* plugIn) { m_plugIn = plugIn; }
    // E_OUTOFMEMORY when it cannot be made.
    HRESULT CreateInstrument(const char* name);
    CDXi* PlugIn() const { return m_plugIn; }
    void ClearEvents();

private:
    HRESULT Intake(SynthEvent* event);
    DWORD InputRate();
    SourceTransform& TransformOf(DWORD key);

    CDXi* m_plugIn = nullptr;
    IMfxTempoMap* m_tempoMap = nullptr;
    IMfxMeterMap* m_meterMap = nullptr;
    IMfxTimeConverter* m_converter = nullptr;
    IMfxInputCallback* m_inputCallback = nullptr;
    IMfxNotifyHost* m_notifyHost = nullptr;
    IMfxMarkerMap2* m_markerMap = nullptr;
    CInstrument* m_instrument = nullptr;
    BOOL m_connected = FALSE;
    double m_defaultTempo = 120.0;
    BOOL m_playing = FALSE;
    std::vector<SynthEvent> m_pending;
    std::vector<SynthEvent> m_active;
    std::map<LONG, SourceTransform> m_transforms;
    LONGLONG m_renderPosition = 0;
    LONGLONG m_startSample = 0;
    LONGLONG m_loopAdjustment = 0;
};

}  // namespace loopdeck
