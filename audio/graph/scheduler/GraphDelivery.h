// Push delivery through the graph: a bus input takes a sample; once the bus's mixer has a sample
// on every active input (or a pass-through bus holds its sample), the bus's outputs are pulled and
// each sample is pushed into the bus or renderer it feeds. With a mix scheduler the deliveries
// into further buses become jobs that other threads run; exactly one thread pushes a ready bus.
//
// Real time: DeliverInput and PushOutputs allocate nothing of their own; the one lock they take
// is held for a few instructions and waited for without spinning unbounded (MixWake.h).
// A mixer sums its inputs in its active-list order, so which thread delivered first never changes
// a bit of the mix.
#pragma once

#include <atomic>

#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/graph/scheduler/MixWake.h"
#include "audio/graph/scheduler/RenderPlan.h"

class CAudioBus;
class CHwRenderer;
struct IAudioRenderer;

// What the delivery needs of the topology manager's maps. The first two are asked on render
// threads: they answer from atomics or fields the render threads may read, never under a lock.
struct IGraphDeliveryMaps {
    // File renderers now registered; while above 0 the hardware renderer gets nothing (under
    // render plans the plan tells instead).
    virtual LONG FileRendererCount() = 0;
    // The hardware renderer, null when there is none.
    virtual CHwRenderer* HardwareRenderer() = 0;
    // Buses and renderers in ascending id order (the hardware renderer among the renderers).
    virtual LONG BusCount() = 0;
    virtual CAudioBus* BusAt(LONG index) = 0;
    virtual LONG RendererCount() = 0;
    virtual IAudioRenderer* RendererAt(LONG index) = 0;
    // The audio source's sample buffers for one cycle.
    virtual LONG AudioSourceBufferNeed() = 0;
    // S_OK when the bus input with this stream id has a connection, S_FALSE when not.
    virtual HRESULT IsInputConnected(CAudioBus* bus, LONG streamId) = 0;

protected:
    ~IGraphDeliveryMaps() = default;
};

class CGraphDelivery final : public IMixBusDelivery {
public:
    // maps (and plans) must outlive the delivery. With plans, the render threads route by the plan
    // the render thread took at BeginCycle and never read the nodes' stream records.
    explicit CGraphDelivery(IGraphDeliveryMaps& maps, CRenderPlanSlot* plans = nullptr)
        : m_maps(maps), m_plans(plans) {}
    CGraphDelivery(const CGraphDelivery&) = delete;
    CGraphDelivery& operator=(const CGraphDelivery&) = delete;

    // Render thread, before the cycle's first delivery: takes a newly published plan and hands
    // the mixers over to it. Allocates nothing.
    void BeginCycle();

    // The sample to the bus input, then the bus's outputs when it is ready. S_FALSE: the input is
    // disabled (the sample is not taken), the bus is not ready, or another thread pushes it.
    HRESULT DeliverInput(CAudioBus* bus, LONG position, IMediaSample* sample, CMixSchedule* scheduler) override;
    // Pulls every enabled output once and delivers each sample to its target; S_FALSE when an
    // output had nothing (later outputs are not pulled). The bus's held sample is released after.
    HRESULT PushOutputs(CAudioBus* bus, CMixSchedule* scheduler);
    // Pushes what is queued at the bus's first enabled input through the graph, with every
    // renderer refusing what reaches it, so the pending mix leaves unheard. Editing thread only.
    HRESULT DrainBusInputQueues(CAudioBus* bus);
    // The media sample buffers the graph needs for one cycle, at least 1.
    HRESULT CountSampleBuffers(LONG* count);

    // While set, samples addressed to any renderer are released undelivered.
    BOOL RejectsRendererInput() const { return m_rejectRenderers.load(std::memory_order_acquire); }

private:
    // The bus's entry in the plan of this cycle; null when the plan does not run it.
    const RenderPlanBus* PlanEntry(CAudioBus* bus) const;
    HRESULT PushPlanned(CAudioBus* bus, const RenderPlanBus& plan, CMixSchedule* scheduler);
    HRESULT DeliverPlanned(const RenderPlanOutput& output, IMediaSample* sample, CMixSchedule* scheduler,
                           bool fileRendering);
    HRESULT DeliverBus(CAudioBus* bus, LONG position, IMediaSample* sample, CMixSchedule* scheduler);
    HRESULT DeliverRenderer(IAudioRenderer* renderer, LONG position, IMediaSample* sample, bool fileRendering);
    HRESULT DeliverToTarget(IAudioProcessor* target, LONG position, IMediaSample* sample, CMixSchedule* scheduler,
                            bool fileRendering);

    IGraphDeliveryMaps& m_maps;
    CRenderPlanSlot* m_plans;
    CMixLock m_deliveryLock;
    std::atomic<BOOL> m_rejectRenderers{FALSE};
};
