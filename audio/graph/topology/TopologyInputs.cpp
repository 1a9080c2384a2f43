// What the rebuild does with the document's input devices and the track records' input
// settings, and the absent neighbours that answer while the program has no input-device service.
#include <atomic>

#include "audio/engine/EngineError.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/DebugLog.h"


namespace {

// Each absent service has its own flag, so logging one does not silence the other.
std::atomic<bool> g_noInputDevicesLogged{false};
std::atomic<bool> g_noEngineLinkLogged{false};

// No input-device service: the document has no input devices, so no track records from one.
class AbsentInputDevices final : public ITopologyInputDevices {
public:
    // With a count of 0 the loop in UpdateInputDevices never runs, so the E_NOTIMPL answers below
    // do not turn a rebuild into a failure.
    LONG GetDeviceCount() override {
        LogAbsentOnce(g_noInputDevicesLogged, g_audioEngineLog, "audio input devices absent");
        return 0;
    }
    BOOL IsDeviceUsable(LONG) override { return FALSE; }
    CAudioProcessor* GetInputNode(LONG) override { return nullptr; }
    HRESULT MapInputPort(LONG, LONG*, LONG*) override { return E_NOTIMPL; }
    BOOL IsDeviceActive(LONG) override { return FALSE; }
    HRESULT SetDeviceActive(LONG, BOOL) override { return E_NOTIMPL; }
};

// No link to the render engine's port set: nothing is marked or refreshed.
class AbsentEngineLink final : public ITopologyEngineLink {
public:
    HRESULT ClearPortsInUse() override { return Absent(); }
    HRESULT MarkPortDeviceInUse(LONG) override { return Absent(); }
    HRESULT RefreshOutputSetting() override { return Absent(); }

private:
    // The three calls share one answer and one log flag, so whichever comes first does the
    // logging.
    static HRESULT Absent() {
        LogAbsentOnce(g_noEngineLinkLogged, g_audioEngineLog, "render engine port link absent");
        return E_NOTIMPL;
    }
};

// These objects hold no state, so every manager can be handed the same pair, and a reference to
// them stays valid after the manager is gone.
AbsentInputDevices g_absentInputs;
AbsentEngineLink g_absentEngineLink;

}  // namespace

// A reference is returned, so callers can use the service without testing for null.
ITopologyInputDevices& CTopologyManager::InputDevices() {
    return m_services.inputs ? *m_services.inputs : g_absentInputs;
}

ITopologyEngineLink& CTopologyManager::EngineLink() {
    return m_services.engineLink ? *m_services.engineLink : g_absentEngineLink;
}

// Follows a source stream one hop to its bus, then checks whether the first output of that bus
// leads anywhere. The result is null when the stream is unconnected or its peer is not a bus; a
// bus without outputs is returned with mainConnected false.
CAudioBus* CTopologyManager::TrackBusOfStream(LONG streamId, bool* mainConnected) {
    *mainConnected = false;
    LONG busId = 0, busStream = 0;
    if (!m_source || FAILED(GetConnection(m_source->GetNodeId(), streamId, &busId, &busStream))) return nullptr;
    CAudioBus* bus = BusObject(busId);
    if (!bus || bus->Outputs().empty()) return bus;
    LONG peer = 0, peerStream = 0;
    *mainConnected = SUCCEEDED(GetConnection(busId, bus->Outputs()[0].streamId, &peer, &peerStream));
    return bus;
}

// A device counts as active when at least one of its ports is in m_activeInputs. With {1, 0} in
// the set and two ports on device 1, port 0 is switched on, port 1 off, and the device is active.
HRESULT CTopologyManager::UpdateInputDevices(bool rateChanged, bool buffersChanged) {
    ITopologyInputDevices& devices = InputDevices();
    const LONG count = devices.GetDeviceCount();
    for (LONG k = 0; k < count; ++k) {
        if (!devices.IsDeviceUsable(k)) continue;
        CAudioProcessor* node = devices.GetInputNode(k);
        if (!node) continue;
        bool any = false;
        for (size_t p = 0; p < node->Outputs().size(); ++p) {
            const bool on = m_activeInputs.count({k, LONG(p)}) > 0;
            HRESULT hr = node->EnableOutputStream(LONG(p), on ? TRUE : FALSE);
            if (FAILED(hr)) return EngineFail(hr);
            any = any || on;
        }
        const bool was = devices.IsDeviceActive(k) != FALSE;
        // The device is told only about a change of state, so a rebuild that changes nothing does
        // not restart it.
        if (was != any) {
            HRESULT hr = devices.SetDeviceActive(k, any ? TRUE : FALSE);
            if (FAILED(hr)) return EngineFail(hr);
        }
        // A device that has just become active gets the rate and the buffer range even if neither
        // changed in this rebuild, since it may have missed earlier values.
        const bool becameActive = any && !was;
        HRESULT hr = S_OK;
        if (becameActive || rateChanged) hr = node->SetSampleRate(m_sampleRate);
        if (SUCCEEDED(hr) && (becameActive || buffersChanged)) hr = node->SetBufferSizeRange(m_minBufferSize, m_maxBufferSize);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// A track's mute, trim and phase are set on the input of the bus it feeds, under peerStream, and
// not on the track bus itself. A track that is unconnected or feeds a renderer has no such input
// and is passed over with S_OK.
HRESULT CTopologyManager::ApplyTrackInput(CAudioBus* bus, const TopologyTrackState& t) {
    LONG peer = 0, peerStream = 0;
    if (bus->GetBusKind() != 1 || bus->Outputs().empty() ||
        FAILED(GetConnection(bus->GetBusId(), bus->Outputs()[0].streamId, &peer, &peerStream)))
        return S_OK;
    CAudioBus* receiver = BusObject(peer);
    if (!receiver) return S_OK;
    (void)receiver->SetInputMuted(peerStream, t.soloMuted ? TRUE : FALSE);
    HRESULT hr = receiver->SetInputTrim(peerStream, double(t.inputGain));
    // A nonzero phase value means normal phase.
    if (SUCCEEDED(hr)) hr = receiver->SetInputPhaseNormal(peerStream, t.phase != 0 ? TRUE : FALSE);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CTopologyManager::ApplyTrackInputSettings() {
    if (!m_source || !m_services.document) return S_OK;
    CAudioProcessor* source = m_source->Processor();
    for (size_t i = 0; i < source->Outputs().size(); ++i) {
        bool connected = false;
        CAudioBus* bus = TrackBusOfStream(source->Outputs()[i].streamId, &connected);
        if (!bus || !connected) continue;
        TopologyTrackState t;
        HRESULT hr = m_services.document->GetTrackState(bus->GetBusId(), &t);
        if (FAILED(hr)) return EngineFail(hr);
        // S_FALSE from the document leaves this track's input as it is, and the walk goes on to
        // the next stream.
        if (hr == S_FALSE) continue;
        hr = ApplyTrackInput(bus, t);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
