// Which of the graph's nodes and streams run, decided from the document's tracks, and the render
// plan that hands the result to the render threads.
#include <algorithm>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/TopologyManager.h"

// Decides for each stream of the audio source whether it runs, with how many channels and through
// which buses, then publishes the result as a numbered render plan. RebuildGraph drives a pass:
// solo mutes, format, track streams, input devices, unused buses, hardware inputs, and the plan
// last. Parts taken out of the graph are not destroyed at once but parked in m_doomed with a
// generation, because a render thread may still follow a plan that names them. They go when a
// later publish sees that generation taken.
HRESULT CTopologyManager::PublishRenderPlan() {
    if (m_holdPlans) {
        // What the edit takes out meanwhile is named by the plan the render thread follows
        // until the edit's own plan (the next generation) is taken.
        m_heldPlan = true;
        if (m_hw && m_hw->HasDetachedInputs()) {
            Doomed d;
            // Held edits do not advance m_planGeneration, so the next plan's number is foretold:
            // with 7 published, the entry gets 8 and stays until the render thread has taken 8.
            d.generation = m_planGeneration + 1;
            m_hw->TakeDetachedInputs(&d.hwInputs);
            m_doomed.push_back(std::move(d));
        }
        return S_OK;
    }
    std::vector<CAudioBus*> buses;
    buses.reserve(m_graph.buses.size());
    for (auto& b : m_graph.buses) {
        // From the first plan on, the render threads own the pins' queues and positions.
        if (CMixer* mixer = b.second->Mixer()) mixer->SetPlanned(TRUE);
        buses.push_back(b.second.get());
    }
    std::unique_ptr<CRenderPlan> plan =
        CRenderPlan::Build(buses, ++m_planGeneration, m_fileRendererCount > 0 ? TRUE : FALSE, m_hw.get());
    // The number is used up even when the build fails. The older plan stays published, and parts
    // retired under the lost number wait until a later plan is taken.
    if (!plan) return EngineFail(E_OUTOFMEMORY);
    m_plans.Publish(std::move(plan));
    // Hardware inputs removed before this plan: only older plans name them.
    if (m_hw && m_hw->HasDetachedInputs()) {
        Doomed d;
        d.generation = m_planGeneration;
        m_hw->TakeDetachedInputs(&d.hwInputs);
        m_doomed.push_back(std::move(d));
    }
    // What only plans the render thread has left behind named can go now.
    const LONG taken = m_plans.TakenGeneration();
    // Entries are freed here and not when the render thread takes a plan, so a retired part can
    // outlive its last use until the next publish. With 8 taken, entries numbered 8 or lower go
    // and 9 stays.
    std::erase_if(m_doomed, [taken](const Doomed& d) { return d.generation <= taken; });
    return S_OK;
}

void CTopologyManager::DisconnectRetiredAutomation() {
    // Retired buses live on in m_doomed and may still be connected to automation. Without an edit
    // host, or while it streams the topology, they are left as they are.
    if (!m_services.editHost || m_services.editHost->IsStreamingTopology()) return;
    for (Doomed& d : m_doomed)
        if (d.bus && d.bus->IsAutomationConnected()) (void)d.bus->ConnectAutomation(nullptr, nullptr, FALSE);
}

HRESULT CTopologyManager::RetireRemoved(std::unique_ptr<CAudioBus> bus, CAudioBus* pinsOf,
                                       std::unique_ptr<IGraphFileRenderer> renderer, std::unique_ptr<CHwRenderer> hw) {
    Doomed d;
    std::vector<CMixerInput*> pins;
    if (pinsOf && pinsOf->Mixer()) pinsOf->Mixer()->TakeDetachedPins(&pins);
    for (CMixerInput* pin : pins) d.pins.emplace_back(pin);
    // With nothing removed there is no new plan, so callers may pass nulls freely.
    if (!bus && d.pins.empty() && !renderer && !hw && !(m_hw && m_hw->HasDetachedInputs())) return S_OK;
    d.bus = std::move(bus);
    d.renderer = std::move(renderer);
    d.hw = std::move(hw);
    HRESULT hr = PublishRenderPlan();
    // Read after the publish, which raises m_planGeneration unless plans are held; both cases name
    // the first plan without these parts. The entry is stored even when the publish failed, since
    // the plan still in use may name them.
    d.generation = m_holdPlans ? m_planGeneration + 1 : m_planGeneration;
    m_doomed.push_back(std::move(d));
    return hr;
}

HRESULT CTopologyManager::RebuildTrackStream(LONG output, BOOL playing, BOOL partial, bool applyInputs) {
    CAudioProcessor* source = m_source->Processor();
    const LONG streamId = source->Outputs()[size_t(output)].streamId;
    bool mainConnected = false;
    CAudioBus* bus = TrackBusOfStream(streamId, &mainConnected);
    if (!bus) return S_OK;  // a stream without a bus
    const LONG busId = bus->GetBusId();
    // Recorded ahead of the early returns, so the set stays current for tracks that a partial
    // rebuild skips.
    if (mainConnected) m_connectedStreams.insert(streamId);
    else m_connectedStreams.erase(streamId);
    TopologyTrackState t;
    HRESULT hr = m_services.document->GetTrackState(busId, &t);
    if (FAILED(hr)) return EngineFail(hr);
    if (hr == S_FALSE) return S_OK;  // no track record
    // Every track's input settings, also where a partial rebuild leaves the rest alone.
    if (applyInputs && mainConnected) {
        hr = ApplyTrackInput(bus, t);
        if (FAILED(hr)) return hr;
    }
    if (partial && !m_dirtyTrackBuses.count(busId)) return S_OK;
    // An idle audio track counts as active too: its own streams are switched below, and
    // DisableBusesNotIn then leaves its bus alone.
    if (!t.midi) m_activeBuses.insert(busId);

    bool enabled = false;
    if (!t.archived && !t.midi && mainConnected) {
        // Clips matter only during playback, while an input, echo or instrument keeps the track
        // running when stopped.
        enabled = (playing && t.clipCount > 0) || t.inputAvailable || t.liveInput || t.inputEcho || t.instrument;
        if (!enabled && !m_graph.solo.empty()) {
            // An idle track still runs when it feeds a soloed bus.
            std::set<LONG> below;
            hr = CollectConnectedBuses(busId, bus->Outputs()[0].streamId, -1, &below);
            if (FAILED(hr)) return EngineFail(hr);
            // With bus 5 soloed and an idle track whose main output leads to 5, the walk collects
            // 5 and the track is enabled.
            for (LONG s : m_graph.solo) enabled = enabled || below.count(s) > 0;
        }
    }
    hr = source->EnableOutputStream(output, enabled ? TRUE : FALSE);
    if (SUCCEEDED(hr) && !bus->Inputs().empty()) hr = bus->EnableInputStream(0, enabled ? TRUE : FALSE);
    if (FAILED(hr)) return EngineFail(hr);

    DWORD n = t.clipCount > 0 ? t.clipChannels : 1;
    if (t.inputAvailable) {
        n = t.inputChannels;
    } else if (t.inputEcho || t.liveInput) {
        DWORD own = 0;
        bus->GetChannelCount(&own);
        // Monitoring takes the widest candidate: no clips gives 1, a bus of 2 and an input of 1
        // give 2.
        n = std::max({n, own, t.inputChannels});
    }
    if (n == 0) n = 2;
    if (!t.midi) {
        hr = source->SetOutputStreamChannels(output, n);
        if (SUCCEEDED(hr) && !bus->Inputs().empty()) hr = bus->SetInputStreamChannels(0, n);
        if (FAILED(hr)) return EngineFail(hr);
    }

    // The hardware input the track records or monitors from, and the device that plays it.
    if (t.inputAvailable && enabled) {
        LONG device = -1, stream = -1;
        // MapInputPort answers S_FALSE, a success code, when no device carries the port, hence the
        // test for S_OK before device is used.
        if (InputDevices().MapInputPort(t.inputPort, &device, &stream) == S_OK && InputDevices().IsDeviceUsable(device))
            m_activeInputs.insert({device, stream});
    }
    if (t.inputPort != -1 && (t.inputEcho || t.liveInput)) (void)EngineLink().MarkPortDeviceInUse(t.inputPort);

    CMixer* mixer = bus->Mixer();
    if (mixer && mixer->InputPin(0)) {
        hr = mixer->InputPin(0)->SetMixFormatData(t.floatSamples);
        if (FAILED(hr)) return EngineFail(hr);
    }

    // Pass-through: nothing in the bus would change the input on its way out.
    DWORD preFader = 0;
    bus->GetPreFaderSendCount(&preFader);
    IBusEffectsBin* bin = bus->GetBusEffectsBin();
    CVUMeterServer* meter = enabled ? bus->GetOutputMeter(0) : nullptr;
    const DWORD outputs = DWORD(bus->Outputs().size());
    const DWORD mainChannels = outputs ? bus->Outputs()[0].channels : 0;
    // The subtraction is reached only with preFader at 0, so the last condition means one output,
    // or a main output that is not mono. A mono bus with two outputs is therefore mixed, not
    // passed through.
    const bool pass = outputs > 0 && preFader == 0 && (!bin || bin->GetPlugInCount() == 0) &&
                      (!meter || !meter->CanMeter()) && n == mainChannels &&
                      (outputs - preFader - 1 == 0 || mainChannels != 1);
    bus->SetPassThrough(pass ? TRUE : FALSE);
    for (size_t o = 0; o < bus->Outputs().size(); ++o) {
        LONG to = 0, toStream = 0;
        if (FAILED(GetConnection(busId, bus->Outputs()[o].streamId, &to, &toStream))) continue;
        CAudioProcessor* target = nullptr;
        LONG position = 0;
        if (FAILED(PeerInputPosition(busId, bus->Outputs()[o].streamId, &target, &position)) || !target) continue;
        if (CAudioBus* next = BusObject(to); next && next->Mixer()) {
            if (CMixerInput* pin = next->Mixer()->InputPin(position)) {
                hr = pin->SetMixFormatData(pass ? t.floatSamples : TRUE);
                if (FAILED(hr)) return EngineFail(hr);
                // The link is written in both cases: a bus that stops passing through must clear
                // it, or the receiving pin would keep naming this mixer.
                pin->SetLinkedBus(pass ? mixer : nullptr);
            }
        }
        hr = target->SetInputStreamChannels(position, pass ? n : mainChannels);
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Buses reached from here join m_activeBuses, which keeps DisableBusesNotIn from switching
    // them off.
    return PropagateDownstream(bus, &m_activeBuses);
}

HRESULT CTopologyManager::RebuildGraph(BOOL playing, BOOL forceFormat, BOOL partial, BOOL reapply) {
    if (!m_services.document) return EngineFail(E_UNEXPECTED);
    if (!m_source) return EngineFail(E_UNEXPECTED);
    HRESULT hr = ApplySoloMutes();
    if (FAILED(hr)) return EngineFail(hr);
    // A partial pass visits only dirty tracks in full, so it keeps the sets gathered earlier;
    // clearing them would lose the inputs of the skipped tracks.
    if (!partial) {
        m_activeBuses.clear();
        m_activeInputs.clear();
        (void)EngineLink().ClearPortsInUse();  // the absent link answers so, once
    }

    const DWORD rate = m_services.document->GetSampleRate();
    bool rateChanged = false, buffersChanged = false;
    if (rate && (forceFormat || rate != m_sampleRate)) {
        hr = SetSampleRate(rate);
        if (FAILED(hr)) return EngineFail(hr);
        rateChanged = true;
    }
    DWORD frames = 0, maximum = 0;
    m_services.document->GetBufferLengths(&frames, &maximum);
    if (maximum && (forceFormat || maximum != m_maxBufferSize)) {
        hr = SetBufferSizeRange(frames, maximum);
        if (FAILED(hr)) return EngineFail(hr);
        buffersChanged = true;
    }

    const LONG outputs = LONG(m_source->Processor()->Outputs().size());
    for (LONG i = 0; i < outputs; ++i) {
        hr = RebuildTrackStream(i, playing, partial, forceFormat || reapply);
        if (FAILED(hr)) return hr;
    }
    // Runs after the track loop, which fills m_activeInputs.
    hr = UpdateInputDevices(rateChanged, buffersChanged);
    if (FAILED(hr)) return hr;
    if (!partial) {
        hr = DisableBusesNotIn(m_activeBuses);
        if (FAILED(hr)) return EngineFail(hr);
    }
    hr = UpdateHardwareInputs();
    if (FAILED(hr)) return EngineFail(hr);
    if (m_fileRendererCount == 0) {
        hr = EngineLink().RefreshOutputSetting();
        if (FAILED(hr) && hr != E_NOTIMPL) return EngineFail(hr);  // E_NOTIMPL: no link (logged once)
    }
    // Reached only when each step succeeded: after a failure the dirty marks remain for the next
    // partial rebuild.
    m_dirtyTrackBuses.clear();
    return PublishRenderPlan();
}
