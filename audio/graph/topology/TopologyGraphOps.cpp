// Operations on the whole graph: format, run state, position, render requests, meters and the
// sample allocator's question before it gives memory back.
#include "audio/engine/EngineError.h"
#include "audio/graph/topology/TopologyEditScope.h"

// The hardware renderer is in the result only when it is asked for and no file renderer exists.
// With the hardware renderer and one export renderer registered, both values of withHardware give
// the export renderer alone, so running, pausing and stopping then leave the hardware out.
std::vector<CAudioProcessor*> CTopologyManager::LoopRenderers(bool withHardware) {
    std::vector<CAudioProcessor*> out;
    for (auto& r : m_renderers) {
        CAudioProcessor* node = GetRendererProcessor(r.first);
        const bool hardware = m_hw && node == m_hw.get();
        if (node && (!hardware || (withHardware && m_fileRendererCount == 0))) out.push_back(node);
    }
    return out;
}

namespace {
// The first failure stops the loop; it is recorded.
template <class Nodes, class Step>
HRESULT Each(const Nodes& nodes, Step step) {
    for (auto* node : nodes) {
        HRESULT hr = step(node);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}
}  // namespace

// The rate is stored before a node is asked, so buses and renderers created later start with it.
// The walk goes source, renderers, buses and ends at the first failure.
HRESULT CTopologyManager::SetSampleRate(DWORD rate) {
    if (!m_source) return E_ACCESSDENIED;
    if (rate == 0) return EngineFail(E_INVALIDARG);
    m_sampleRate = rate;
    auto set = [rate](CAudioProcessor* n) { return n->SetSampleRate(rate); };
    HRESULT hr = set(m_source->Processor());
    if (SUCCEEDED(hr)) hr = Each(LoopRenderers(true), set);
    if (SUCCEEDED(hr))
        for (auto& b : m_graph.buses)
            if (FAILED(hr = b.second->SetSampleRate(rate))) break;
    return EngineFail(hr);
}

// The two members change only after the nodes have accepted the range, so a refusal leaves the old
// pair in place for UpdateInputDevices to hand on.
HRESULT CTopologyManager::SetBufferSizeRange(DWORD minimum, DWORD maximum) {
    if (!m_source) return E_ACCESSDENIED;
    auto set = [minimum, maximum](CAudioProcessor* n) { return n->SetBufferSizeRange(minimum, maximum); };
    HRESULT hr = set(m_source->Processor());
    for (auto& b : m_graph.buses)
        if (SUCCEEDED(hr)) hr = set(b.second.get());
    if (SUCCEEDED(hr)) hr = Each(LoopRenderers(false), set);  // the hardware renderer keeps its own
    if (FAILED(hr)) return EngineFail(hr);
    m_minBufferSize = minimum;
    m_maxBufferSize = maximum;
    return S_OK;
}

HRESULT CTopologyManager::PauseGraph() {
    if (!m_source) return E_ACCESSDENIED;
    // Re-arms OnAllocatorDecommit, which gives the held samples back once and then does nothing
    // more until the next pause.
    m_flushed = FALSE;
    HRESULT hr = Each(LoopRenderers(true), [](CAudioProcessor* n) { return n->Pause(); });
    if (SUCCEEDED(hr)) hr = m_source->Processor()->Pause();
    for (auto& b : m_graph.buses) {
        // The bus is told whether an export renderer exists before it is paused, not after.
        if (SUCCEEDED(hr)) hr = b.second->SetModeFlag(m_fileRendererCount > 0);
        if (SUCCEEDED(hr)) hr = b.second->Pause();
    }
    return EngineFail(hr);
}

// Renderers, the audio source, then the buses.
template <class Step>
HRESULT CTopologyManager::EveryNode(Step step) {
    if (!m_source) return E_ACCESSDENIED;
    HRESULT hr = Each(LoopRenderers(true), step);
    // A failure is carried along in hr, so the remaining nodes are walked past without being
    // asked.
    if (SUCCEEDED(hr)) hr = step(m_source->Processor());
    for (auto& b : m_graph.buses)
        if (SUCCEEDED(hr)) hr = step(b.second.get());
    return EngineFail(hr);
}

HRESULT CTopologyManager::RunGraph() {
    return EveryNode([](CAudioProcessor* n) { return n->Run(); });
}

// Every node is stopped even after one fails: a renderer left running would go on writing its
// file. The first failure is the answer.
HRESULT CTopologyManager::StopGraph() {
    if (!m_source) return E_ACCESSDENIED;
    HRESULT first = S_OK;
    // The lambda returns nothing, so no failure can cut the loops below short; only the first one
    // is kept.
    auto stop = [&first](CAudioProcessor* n) {
        const HRESULT hr = n->Stop();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    };
    for (CAudioProcessor* n : LoopRenderers(true)) stop(n);
    stop(m_source->Processor());
    for (auto& b : m_graph.buses) stop(b.second.get());
    return EngineFail(first);
}

// The snapshot is keyed by node pointer and keeps the switches in stream order. It is emptied
// first, so an old snapshot can be reused.
HRESULT CTopologyManager::SaveStreamSwitches(StreamSwitches* out) {
    if (!out) return E_POINTER;
    out->nodes.clear();
    return EveryNode([out](CAudioProcessor* n) {
        StreamSwitches::Node saved{n, {}, {}};
        for (const auto& i : n->Inputs()) saved.inputs.push_back(i.enabled);
        for (const auto& o : n->Outputs()) saved.outputs.push_back(o.enabled);
        out->nodes.push_back(std::move(saved));
        return S_OK;
    });
}

// The saved pointers serve as lookup keys and are not dereferenced; the walk goes over the nodes
// the graph has now.
HRESULT CTopologyManager::RestoreStreamSwitches(const StreamSwitches& saved) {
    std::map<CAudioProcessor*, const StreamSwitches::Node*> by;
    for (const auto& n : saved.nodes) by[n.node] = &n;
    HRESULT hr = EveryNode([&by](CAudioProcessor* n) {
        const auto it = by.find(n);
        // Switches are matched by index, so a node without a record, or whose stream count has
        // changed since, keeps its present switches and counts as success.
        if (it == by.end() || it->second->inputs.size() != n->Inputs().size() ||
            it->second->outputs.size() != n->Outputs().size())
            return S_OK;
        HRESULT r = S_OK;
        for (size_t i = 0; i < n->Inputs().size() && SUCCEEDED(r); ++i)
            if (n->Inputs()[i].enabled != it->second->inputs[i]) r = n->EnableInputStream(LONG(i), it->second->inputs[i]);
        for (size_t i = 0; i < n->Outputs().size() && SUCCEEDED(r); ++i)
            if (n->Outputs()[i].enabled != it->second->outputs[i])
                r = n->EnableOutputStream(LONG(i), it->second->outputs[i]);
        return r;
    });
    // The hardware inputs and the render plan follow once, after the last switch is set, rather
    // than after each change.
    if (SUCCEEDED(hr)) hr = UpdateHardwareInputs();
    if (SUCCEEDED(hr)) hr = PublishRenderPlan();
    return EngineFail(hr);
}

// The source moves first; if it refuses the position, the hardware renderer and the buses stay
// where they are.
HRESULT CTopologyManager::Seek(LONG position) {
    if (!m_source) return E_ACCESSDENIED;
    HRESULT hr = m_source->SetPosition(position);
    if (FAILED(hr)) return EngineFail(hr);
    if (m_hw) m_hw->SetPosition(ULONGLONG(LONGLONG(position)));
    for (auto& b : m_graph.buses)
        if (FAILED(hr = b.second->SetPosition(position))) return EngineFail(hr);
    return S_OK;
}

HRESULT CTopologyManager::QueueRenderRequests(LONGLONG position, DWORD frames, BOOL discontinuity, BOOL mark) {
    // Bit 0 stands for a discontinuity and bit 1 for a mark, so a request with both carries 3.
    const DWORD flags = (discontinuity ? 1u : 0u) | (mark ? 2u : 0u);
    for (auto& b : m_graph.buses) {
        HRESULT hr = b.second->QueueFxEvent(position, frames, flags);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::StartMeters() {
    for (auto& b : m_graph.buses) {
        HRESULT hr = b.second->ConfigureMeters();
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::ResetMeterLevels() {
    for (auto& b : m_graph.buses) {
        HRESULT hr = b.second->ResetMeters();
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// A failing bus does not keep the others from giving up their buffers; the first failure is
// returned at the end.
HRESULT CTopologyManager::ReleaseHeldSamples() {
    HRESULT first = S_OK;
    for (auto& b : m_graph.buses) {
        HRESULT hr = b.second->ReleaseBuffers();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return EngineFail(first);
}

// During streaming without an open edit nothing is released: the answer is S_FALSE while the
// source reports a play state and S_OK otherwise. In the other cases buses, source and hardware
// renderer let go of their samples, and their results are ignored so that one failure does not
// stop the rest.
HRESULT CTopologyManager::OnAllocatorDecommit(BOOL streaming) {
    if (!m_allocationCallbacksAllowed) return E_ABORT;
    // A streaming graph that nobody edits still uses its samples.
    if (streaming && EditCount() == 0) return m_source && m_source->GetPlayState() ? S_FALSE : S_OK;
    if (m_flushed) return S_OK;
    (void)ReleaseHeldSamples();
    if (m_source) (void)m_source->ReleaseHeldSamples();
    if (m_hw) (void)m_hw->Flush();
    m_flushed = TRUE;
    return S_OK;
}
