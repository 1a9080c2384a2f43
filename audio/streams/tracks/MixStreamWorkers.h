// The track streams' worker interface over the graph's mix schedule: each stream of a buffer
// becomes one track job, and the calling thread helps until every job (and every bus delivery
// the jobs queued) is done. The schedule's track and bus routines are this object (so one
// schedule serves one such adapter): bus jobs go to the delivery of the source now rendering;
// the render thread renders one source at a time.
#pragma once

#include <atomic>

#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/streams/tracks/Interfaces.h"

class CMixStreamWorkers final : public IStreamWorkers, public IMixTrackStreams, public IMixBusDelivery {
public:
    CMixStreamWorkers() = default;
    CMixStreamWorkers(const CMixStreamWorkers&) = delete;
    CMixStreamWorkers& operator=(const CMixStreamWorkers&) = delete;

    // The schedule whose track routine this is (set before streaming).
    void SetSchedule(CMixSchedule* schedule) { m_schedule = schedule; }
    CMixSchedule* GetSchedule() const { return m_schedule; }

    // Without a schedule the jobs run on the calling thread, in order.
    void RunAll(Job job, void* context, LONG count) override;
    // The job's index is words[0].
    HRESULT DeliverStream(const DWORD words[5], CMixSchedule* scheduler) override;
    // The render thread, before it renders a source: where that source's bus jobs go.
    void SetDelivery(IMixBusDelivery* delivery) { m_delivery.store(delivery, std::memory_order_release); }
    HRESULT DeliverInput(CAudioBus* bus, LONG position, IMediaSample* sample, CMixSchedule* scheduler) override;

    // The schedule while a RunAll of this thread's buffer runs, else null: deliveries made inside
    // jobs queue their bus work on it, others deliver in line.
    CMixSchedule* Running() const { return m_running.load(std::memory_order_acquire); }
    // Jobs the full ring refused and the calling thread ran itself.
    LONG GetRunInline() const { return m_inline.load(std::memory_order_relaxed); }

private:
    CMixSchedule* m_schedule = nullptr;
    std::atomic<CMixSchedule*> m_running{nullptr};
    std::atomic<IMixBusDelivery*> m_delivery{nullptr};
    Job m_job = nullptr;
    void* m_context = nullptr;
    std::atomic<LONG> m_inline{0};
};
