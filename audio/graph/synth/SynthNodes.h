// The audio nodes of a project's audio synths: each synth's filter runs in a filter capsule of
// its own, with a sample allocator of the engine named after the synth. The rack wires a node
// through these operations; every failure is also the engine's last error.
#pragma once

#include <functional>
#include <utility>

#include "audio/engine/SampleInterfaces.h"
#include "midiplugins/synth/SynthRackFaces.h"

class CTopologyManager;

// The project graph a rack's nodes play in, as the decommit guard finds it at each decommit.
struct ISynthGraphOwner {
    // The topology manager of the project's engine document now; null while it has none.
    virtual CTopologyManager* CurrentTopology() = 0;
    // Whether the render engine streams that manager's graph (it is the active topology and the
    // engine is not stopped).
    virtual BOOL IsStreaming(CTopologyManager* manager) = 0;

protected:
    ~ISynthGraphOwner() = default;
};

// A synth node's allocator asks the project graph before its memory is decommitted: E_ABORT
// (the graph is changing a bus's width) keeps it; a graph that is not streaming first gives back
// the samples it holds. Without a graph the decommit goes on.
class CGraphDecommitGuard final : public IAudMemAllocatorCallback {
public:
    explicit CGraphDecommitGuard(ISynthGraphOwner* owner) : m_owner(owner) {}
    HRESULT OnAllocatorDecommit(CAudMemAllocator* allocator) override;

private:
    ISynthGraphOwner* m_owner;
};

class CMixWidth;

class CSynthNodeServices final : public ISynthNodeServices {
public:
    // decommitGuard: the project graph's say before a node's memory is decommitted; null leaves
    // the nodes' allocators unhooked. rate: the engine's sample rate, which a new node's graph
    // takes (null, or 0 from it: the graph's own). maxFrames: the most frames an engine buffer
    // has, which a new node's graph is made to take (null, or 0 from it: the graph's own).
    // mixWidth: the width the engine mixes at, which the nodes render at (null: 32).
    explicit CSynthNodeServices(IAudMemAllocatorCallback* decommitGuard = nullptr, std::function<LONG()> rate = {},
                                std::function<LONG()> maxFrames = {}, const CMixWidth* mixWidth = nullptr)
        : m_guard(decommitGuard), m_rate(std::move(rate)), m_maxFrames(std::move(maxFrames)), m_mixWidth(mixWidth) {}

    HRESULT CreateNode(CDxFilterCapsule** node) override;
    void DestroyNode(CDxFilterCapsule* node) override;
    HRESULT CreateGraph(CDxFilterCapsule* node) override;
    HRESULT SetFilter(CDxFilterCapsule* node, IBaseFilter* filter) override;
    HRESULT CreateSampleAllocator(IMemAllocator** allocator, LPCWSTR name) override;
    HRESULT SetSampleAllocator(CDxFilterCapsule* node, IMemAllocator* allocator) override;
    HRESULT HookNodeAllocator(CDxFilterCapsule* node, BOOL hook) override;
    int GetOutputStreamCount(CDxFilterCapsule* node) override;
    HRESULT EnableOutputStream(CDxFilterCapsule* node, int stream, BOOL enable) override;
    HRESULT SetInputChannels(CDxFilterCapsule* node, int stream, int channels) override;
    void SetLastEngineError(HRESULT hr) override;

private:
    IAudMemAllocatorCallback* m_guard;
    std::function<LONG()> m_rate;
    std::function<LONG()> m_maxFrames;
    const CMixWidth* m_mixWidth;
};
