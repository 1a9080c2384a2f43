/*
 * Spreads the jobs of one buffer over the mix schedule. RunAll keeps the job and its context in
 * the object and posts bare indices, DeliverStream turns each index back into a call, and
 * DeliverInput passes bus work to the delivery set at that moment.
 */
#include "audio/streams/tracks/MixStreamWorkers.h"

void CMixStreamWorkers::RunAll(Job job, void* context, LONG count) {
    if (!m_schedule) {
        for (LONG i = 0; i < count; ++i) job(context, i);
        return;
    }
    // Stored before the first post, since a posted index can reach DeliverStream before the loop
    // ends.
    m_job = job;
    m_context = context;
    m_running.store(m_schedule, std::memory_order_release);
    for (LONG i = 0; i < count; ++i) {
        const DWORD words[5] = {DWORD(i), 0, 0, 0, 0};
        // A job the ring or a hold refuses is not lost: this thread runs it.
        if (m_schedule->PostTrackJob(words) != S_OK) {
            m_inline.fetch_add(1, std::memory_order_relaxed);
            job(context, i);
        }
    }
    m_schedule->HelpUntilIdle();
    m_running.store(nullptr, std::memory_order_release);
}

HRESULT CMixStreamWorkers::DeliverStream(const DWORD words[5], CMixSchedule*) {
    if (!m_job) return E_UNEXPECTED;
    m_job(m_context, LONG(words[0]));
    return S_OK;
}

HRESULT CMixStreamWorkers::DeliverInput(CAudioBus* bus, LONG position, IMediaSample* sample, CMixSchedule* scheduler) {
    IMixBusDelivery* delivery = m_delivery.load(std::memory_order_acquire);
    return delivery ? delivery->DeliverInput(bus, position, sample, scheduler) : E_UNEXPECTED;
}
