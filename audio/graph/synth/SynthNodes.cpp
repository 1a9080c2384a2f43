/*
 * Builds, wires and tears down the filter capsules that synths render in, and answers their
 * allocators' decommit requests. A node starts as a bare capsule; CreateGraph then gives it a
 * graph with the engine's rate and buffer size. Hooking the guard and counting outputs depend on
 * that graph, and hooking also needs an allocator on the node. Enabling an output is what sets a
 * stopped node running. The mix width is given both to the node and to its allocator.
 */
#include "audio/graph/synth/SynthNodes.h"

#include <new>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/EngineError.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/streams/AllocatorCallback.h"
#include "audio/streams/AudMemAllocator.h"

HRESULT CGraphDecommitGuard::OnAllocatorDecommit(CAudMemAllocator*) {
    // Looked up anew at each call, since the project's topology can change while the guard stays
    // hooked.
    CTopologyManager* manager = m_owner ? m_owner->CurrentTopology() : nullptr;
    return manager ? manager->OnAllocatorDecommit(m_owner->IsStreaming(manager)) : S_OK;
}

HRESULT CSynthNodeServices::CreateNode(CDxFilterCapsule** node) {
    if (!node) return EngineFail(E_POINTER);
    *node = new (std::nothrow) CDxFilterCapsule();
    if (!*node) return EngineFail(E_OUTOFMEMORY);
    (*node)->SetMixWidth(m_mixWidth);
    return S_OK;
}

void CSynthNodeServices::DestroyNode(CDxFilterCapsule* node) {
    if (!node) return;
    // A capsule that never got a graph has nothing to stop or detach. Otherwise the node stops
    // before its plug-in and allocator are taken away, so neither is removed from a running graph.
    if (node->Graph()) {
        node->Stop();
        node->SetPlugIn(nullptr);
        node->SetAllocator(nullptr);
    }
    delete node;
}

HRESULT CSynthNodeServices::CreateGraph(CDxFilterCapsule* node) {
    if (!node) return EngineFail(E_POINTER);
    HRESULT hr = node->CreateFilterGraph();
    // A node that already has its graph is fine when that graph was made whole; one whose
    // initialisation failed is not run.
    if (hr == E_UNEXPECTED) return SUCCEEDED(node->GetFilterGraphStatus()) ? S_FALSE : node->GetFilterGraphStatus();
    if (FAILED(hr)) return hr;
    const LONG rate = m_rate ? m_rate() : 0;
    if (rate > 0) hr = node->SetSampleRate(DWORD(rate));
    const LONG frames = m_maxFrames ? m_maxFrames() : 0;
    // Minimum and maximum are the same, which asks for exactly the engine's largest buffer.
    if (SUCCEEDED(hr) && frames > 0) hr = node->SetBufferSizeRange(DWORD(frames), DWORD(frames));
    return hr;
}

HRESULT CSynthNodeServices::SetFilter(CDxFilterCapsule* node, IBaseFilter* filter) {
    return node ? node->SetPlugIn(filter) : EngineFail(E_POINTER);
}

HRESULT CSynthNodeServices::CreateSampleAllocator(IMemAllocator** allocator, LPCWSTR name) {
    if (!allocator) return EngineFail(E_POINTER);
    *allocator = nullptr;
    CAudMemAllocator* made = nullptr;
    const HRESULT hr = CAudMemAllocator::Create(name ? name : u"Synth", &made);
    if (FAILED(hr) || !made) return EngineFail(FAILED(hr) ? hr : E_OUTOFMEMORY);
    made->SetMixWidth(m_mixWidth);
    *allocator = static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(made));
    // The reference from Create passes to the caller, who must release it.
    return S_OK;
}

HRESULT CSynthNodeServices::SetSampleAllocator(CDxFilterCapsule* node, IMemAllocator* allocator) {
    return node ? EngineFail(node->SetAllocator(allocator)) : EngineFail(E_POINTER);
}

HRESULT CSynthNodeServices::HookNodeAllocator(CDxFilterCapsule* node, BOOL hook) {
    if (!node) return EngineFail(E_POINTER);
    if (!node->Graph()) return S_OK;
    IMemAllocator* allocator = nullptr;
    if (FAILED(node->GetAllocator(&allocator)) || !allocator) return S_OK;  // nothing to hook
    // A null guard clears the callback even when hook is TRUE.
    const HRESULT hr = SetAllocatorCallback(allocator, hook ? m_guard : nullptr);
    // Drops only the reference that GetAllocator returned; the node keeps its own.
    allocator->Release();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

int CSynthNodeServices::GetOutputStreamCount(CDxFilterCapsule* node) {
    DWORD count = 0;
    if (!node || !node->Graph() || FAILED(node->GetOutputStreamCount(&count))) return 0;
    return int(count);
}

HRESULT CSynthNodeServices::EnableOutputStream(CDxFilterCapsule* node, int stream, BOOL enable) {
    if (!node) return EngineFail(E_POINTER);
    HRESULT hr = node->EnableOutputStream(LONG(stream), enable);
    if (FAILED(hr)) return hr;
    // The node runs from now, with its outputs on or off (a synth no track hears still plays
    // what is queued for it): started here, not by the first sample the audio thread pushes in
    // (starting allocates).
    DWORD state = State_Running;
    // Only a stopped node is started, so enabling or disabling further outputs leaves a running
    // one undisturbed.
    if (SUCCEEDED(node->GetState(&state)) && state == State_Stopped) {
        hr = node->Pause();
        if (SUCCEEDED(hr)) hr = node->Run();
    }
    return hr;
}

HRESULT CSynthNodeServices::SetInputChannels(CDxFilterCapsule* node, int stream, int channels) {
    if (!node) return EngineFail(E_POINTER);
    // Checked before the cast, which would turn -1 into 4294967295 channels.
    if (channels <= 0) return EngineFail(E_INVALIDARG);
    return node->SetInputStreamChannels(LONG(stream), DWORD(channels));
}

void CSynthNodeServices::SetLastEngineError(HRESULT hr) { SetLastEngineErrorWord(hr); }
