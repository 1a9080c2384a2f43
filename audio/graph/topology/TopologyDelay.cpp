// Bus delay compensation: the latency of every bus from the hardware renderer up, and silence
// queued on the mixer inputs of each bus so that its inputs line up with its latest one.
#include <algorithm>

#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/Silence.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/TopologyEditScope.h"

namespace {

// Every buffer of the chain gets the length and plays as silence without being written.
HRESULT SetSilentLength(IMediaSample* head, LONG bytes) {
    IMediaSample* chain[8] = {};
    ULONG count = 0;
    IPolyMediaSample* poly = nullptr;
    if (SUCCEEDED(head->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) && poly) {
        count = 8;
        if (FAILED(poly->GetChain(chain, &count))) count = 0;
        poly->Release();
    }
    HRESULT hr = S_OK;
    for (ULONG i = 0; i <= count && SUCCEEDED(hr); ++i) {
        IMediaSample* s = i == 0 ? head : chain[i - 1];
        if (bytes > s->GetSize()) hr = E_INVALIDARG;
        if (SUCCEEDED(hr)) hr = s->SetActualDataLength(bytes);
        IDeferZeroFill* defer = nullptr;
        if (SUCCEEDED(hr) && SUCCEEDED(s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) &&
            defer) {
            defer->SetZeroFillPending(TRUE);
            defer->Release();
        } else if (SUCCEEDED(hr)) {
            // A sample without deferred silence is written now.
            BYTE* data = nullptr;
            hr = s->GetPointer(&data);
            if (SUCCEEDED(hr)) std::fill(data, data + bytes, BYTE(0));
        }
    }
    for (ULONG i = 0; i < count; ++i) chain[i]->Release();
    return hr;
}

}  // namespace

void CTopologyManager::BeginEdit(DWORD flags) {
    m_editCount.fetch_add(1, std::memory_order_acq_rel);
    m_editFlags |= flags;
}

void CTopologyManager::EndEdit() {
    LONG count = m_editCount.load(std::memory_order_acquire);
    do {
        if (count <= 0) return;  // an end without its begin
    } while (!m_editCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    if (count != 1) return;
    if (m_editFlags & 1) m_rebuildRequests.fetch_add(1, std::memory_order_acq_rel);
    m_editFlags = 0;
}

HRESULT CTopologyManager::UpdateBusDelayCompensation() {
    if (!m_hw) return EngineFail(E_FAIL);
    DWORD frames = 0, maximum = 0;
    if (m_services.document) m_services.document->GetBufferLengths(&frames, &maximum);
    if (frames == 0) frames = m_minBufferSize;
    if (frames == 0) return EngineFail(E_UNEXPECTED);  // no buffer length to size the silence by
    std::map<LONG, DWORD> table;
    std::set<LONG> visiting;
    HRESULT hr = UpdateBusDelay(LONG(m_hw->GetRendererId()), table, visiting, frames);
    if (FAILED(hr)) return EngineFail(hr);
    m_busLatencies = std::move(table);
    return S_OK;
}

// table: the nodes computed in this run; visiting: the walk's path, so that a loop (from a damaged
// project, say) ends the run instead of the stack.
HRESULT CTopologyManager::UpdateBusDelay(LONG nodeId, std::map<LONG, DWORD>& table, std::set<LONG>& visiting,
                                         DWORD buffer) {
    if (table.count(nodeId)) return S_OK;
    if (!visiting.insert(nodeId).second) return E_UNEXPECTED;
    CAudioProcessor* node = nullptr;
    HRESULT hr = GetProcessor(nodeId, &node);
    if (FAILED(hr)) return hr;
    CAudioBus* bus = BusObject(nodeId);
    if (!bus && nodeId != LONG(m_hw->GetRendererId())) {
        // The audio source and hardware inputs lead the graph: they add no latency.
        table[nodeId] = 0;
        visiting.erase(nodeId);
        return S_OK;
    }
    DWORD count = 0;
    node->GetInputStreamCount(&count);
    std::vector<DWORD> latency(count, 0);
    DWORD most = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (node->IsInputStreamEnabled(LONG(i)) != S_OK) continue;
        LONG stream = 0;
        hr = node->GetInputStreamId(LONG(i), &stream);
        if (FAILED(hr)) return hr;
        LONG peer = -1, peerStream = -1;
        if (GetConnection(nodeId, stream, &peer, &peerStream) != S_OK) continue;
        hr = UpdateBusDelay(peer, table, visiting, buffer);
        if (FAILED(hr)) return hr;
        auto found = table.find(peer);
        if (found == table.end()) return E_FAIL;
        latency[i] = found->second;
        most = std::max(most, latency[i]);
    }
    visiting.erase(nodeId);
    if (!bus) return S_OK;  // the renderer's own inputs are not padded

    CMixer* mixer = bus->Mixer();
    IMixRenderEngine* engine = m_services.buses.mixer.engine;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD wanted = most > latency[i] ? most - latency[i] : 0;
        if (bus->IsInputStreamEnabled(LONG(i)) != S_OK) continue;
        CMixerInput* pin = mixer ? mixer->InputPin(LONG(i)) : nullptr;
        if (!pin) continue;  // inputs and pins pair one to one; none here means nothing to pad
        // A mix takes one queued sample per input: queued silence delays by whole buffers, and
        // the rest goes through the input's frame delay line, so that paths meet to the frame.
        const DWORD delta = wanted / buffer * buffer;
        hr = pin->SetFrameDelay(wanted - delta);
        if (FAILED(hr)) return hr;
        // A path whose latency fell (a plug-in bypassed or removed) would stay late by the
        // silence queued for it before: the excess goes at the next cycle boundary.
        const DWORD standing = pin->m_padFrames.load();
        if (delta < standing) {
            pin->RequestDrop(standing - delta);
            pin->m_padFrames.store(delta);
            continue;
        }
        // What stands already is not queued again; a sample of the cycle under way, queued or
        // not yet, is no part of the delay.
        if (delta <= standing) continue;
        if (!engine) return E_UNEXPECTED;
        // Silence in buffers of at most one engine buffer, each a standing delay of the input.
        const DWORD channels = std::max<DWORD>(1, pin->GetEffectiveChannels());
        const DWORD pairWidth = std::min<DWORD>(channels, 2) *
                                ((pin->m_flags.load() & kMixInMixFormat) ? MixSampleBytes(m_services.buses.mixer.mixWidth) : 2);
        const LONG pairs = LONG((channels + 1) / 2);
        DWORD left = delta - standing;
        while (left > 0) {
            const DWORD n = std::min(left, buffer);
            IMediaSample* sample = nullptr;
            hr = engine->AllocMediaSample(&sample, pairs, "updateBusDelayComp");
            if (FAILED(hr)) return hr;
            if (!sample) return E_OUTOFMEMORY;
            hr = SetSilentLength(sample, LONG(n * pairWidth));
            if (SUCCEEDED(hr)) hr = pin->Deliver(sample);
            sample->Release();
            if (FAILED(hr)) return hr;
            left -= n;
            pin->m_padFrames.fetch_add(n);
        }
    }
    DWORD total = most;
    if (IBusEffectsBin* bin = bus->GetBusEffectsBin()) {
        DWORD plugIns = 0;
        hr = bin->GetPlugInLatency(&plugIns);
        if (FAILED(hr)) return hr;
        // The chain delays by exactly its latency: rounded to buffers, paths would meet apart.
        total += plugIns;
    }
    table[nodeId] = total;
    return S_OK;
}
