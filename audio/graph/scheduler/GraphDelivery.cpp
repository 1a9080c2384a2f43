/*
 * Moves samples through the graph: a sample goes into a bus input, and once that bus can produce
 * output, its outputs are pulled and delivered to the next bus or renderer. Delivering and pushing
 * therefore call each other down the graph until a renderer, or a bus still short of input, ends
 * the path. With render plans the routes come from the current plan; without them the bus is asked
 * at each step. With a scheduler, work can be posted as jobs for other threads, and a delivery
 * count on each bus keeps two of them from pushing it together.
 */
#include "audio/graph/scheduler/GraphDelivery.h"

#include <iterator>

#include "audio/engine/EngineError.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/mixer/Mixer.h"

void CGraphDelivery::BeginCycle() {
    if (m_plans) m_plans->BeginCycle(CRenderPlan::ApplyToMixers);
}

// Callers check m_plans first; it is dereferenced here untested. Null means there is no current
// plan or the bus is not in it.
const RenderPlanBus* CGraphDelivery::PlanEntry(CAudioBus* bus) const {
    const CRenderPlan* plan = m_plans->Current();
    if (!plan) return nullptr;
    // Set when the plan was taken with the mixers' hand-over; a plan taken otherwise is searched.
    const RenderPlanBus* entry = bus->PlanEntry(plan->Generation());
    return entry ? entry : plan->Find(bus);
}

// S_FALSE is the ordinary "nothing pushed" answer: the input is disabled, the bus is not in the
// plan, it still waits for other inputs, or another thread is pushing it. Only a failure code
// stops the caller's remaining outputs.
HRESULT CGraphDelivery::DeliverInput(CAudioBus* bus, LONG position, IMediaSample* sample, CMixSchedule* scheduler) {
    if (!bus) return EngineFail(E_POINTER);
    const RenderPlanBus* entry = m_plans ? PlanEntry(bus) : nullptr;
    if (m_plans && !entry) return S_FALSE;  // not running, or no plan yet
    HRESULT hr = S_OK;
    if (entry) {
        hr = bus->ProcessPlannedInput(*entry, position, sample);
        if (hr != S_OK) return hr;
    } else {
        hr = bus->IsInputStreamEnabled(position);
        if (hr != S_OK) return hr;  // S_FALSE, or an invalid position (recorded)
        hr = bus->ProcessInput(position, sample);
        if (FAILED(hr)) return EngineFail(hr);
    }
    // With no scheduler there is no readiness test: the push is tried after each input, and the
    // bus's own S_FALSE from its output call ends it when there is nothing to give.
    if (!scheduler) return entry ? PushPlanned(bus, *entry, nullptr) : PushOutputs(bus, nullptr);

    LONG inside = 0;
    // The readiness test and the raising of the count must be one step. Say two threads bring the
    // last two inputs of a bus and both find it ready: the first raises the count to 1 and pushes,
    // the second gets 2 and leaves with S_FALSE.
    m_deliveryLock.Acquire();
    CMixer* mixer = bus->Mixer();
    bool ready = false;
    if (entry)
        ready = (entry->passThrough && bus->HeldSample()) ||
                (mixer && mixer->AllQueued(entry->active.data(), entry->active.size()));
    else
        ready = bus->HoldsOutput() || (mixer && !mixer->NeedsInput());
    if (ready) inside = bus->AddDelivery(1);
    m_deliveryLock.Release();
    if (!ready) return S_FALSE;
    // Only the thread that raised the count from 0 pushes: a bus mixes once per cycle.
    if (inside == 1) hr = entry ? PushPlanned(bus, *entry, scheduler) : PushOutputs(bus, scheduler);
    else hr = S_FALSE;
    // Lowered only after the push, which has by then released the held sample. Lowered earlier, a
    // second thread could still find that sample, raise the count to 1 again and push it twice.
    bus->AddDelivery(-1);
    return hr;
}

HRESULT CGraphDelivery::PushPlanned(CAudioBus* bus, const RenderPlanBus& plan, CMixSchedule* scheduler) {
    const CRenderPlan* whole = m_plans->Current();
    const bool fileRendering = whole && whole->FileRendering();
    HRESULT result = S_OK;
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        IMediaSample* sample = nullptr;
        result = bus->ProcessPlannedOutput(plan, i, &sample);
        // S_FALSE here comes from the bus itself, so the remaining outputs are not tried and the
        // caller receives it. S_OK without a sample merely skips this one output.
        if (result == S_FALSE || FAILED(result)) {
            if (sample) sample->Release();
            break;
        }
        const RenderPlanOutput& o = plan.outputs[i];
        // The last output's bus is this thread's next work: posting it as a job costs more than
        // queueing a sample, which most deliveries to a bus of many inputs come to.
        const bool last = i + 1 == plan.outputs.size();
        if (!sample)
            result = S_OK;
        else if (last && o.bus && scheduler)
            result = DeliverInput(o.bus, o.input, sample, scheduler);
        else
            result = DeliverPlanned(o, sample, scheduler, fileRendering);
        if (sample) sample->Release();
        if (FAILED(result)) break;
        result = S_OK;
    }
    // Reached on the early exits too, so a pass-through bus does not keep its sample and look
    // ready again.
    bus->ReleaseHeldSample();
    return result;
}

HRESULT CGraphDelivery::DeliverPlanned(const RenderPlanOutput& o, IMediaSample* sample, CMixSchedule* scheduler,
                                       bool fileRendering) {
    if (o.bus) return DeliverBus(o.bus, o.input, sample, scheduler);
    if (o.renderer) return DeliverRenderer(o.renderer, o.input, sample, fileRendering);
    return S_OK;  // an enabled output that feeds nothing
}

// Without a scheduler the whole path below this bus runs on the calling thread before the call
// returns.
HRESULT CGraphDelivery::DeliverBus(CAudioBus* bus, LONG position, IMediaSample* sample, CMixSchedule* scheduler) {
    if (!scheduler) return DeliverInput(bus, position, sample, nullptr);
    HRESULT hr = scheduler->PostBusJob(bus, position, sample);
    // A full ring refuses the job: this thread delivers it itself, so no bus misses its input.
    if (hr == E_OUTOFMEMORY) return DeliverInput(bus, position, sample, scheduler);
    return hr;
}

HRESULT CGraphDelivery::DeliverRenderer(IAudioRenderer* renderer, LONG position, IMediaSample* sample,
                                        bool fileRendering) {
    // Answers S_OK although the sample is dropped, so the push that led here carries on with its
    // other outputs.
    if (m_rejectRenderers.load(std::memory_order_acquire)) return S_OK;
    if (fileRendering && renderer->GetRendererType() == 1) return S_OK;
    return renderer->ProcessInput(position, sample);
}

HRESULT CGraphDelivery::DeliverToTarget(IAudioProcessor* target, LONG position, IMediaSample* sample,
                                        CMixSchedule* scheduler, bool fileRendering) {
    if (auto* bus = dynamic_cast<CAudioBus*>(target)) return DeliverBus(bus, position, sample, scheduler);
    if (auto* renderer = dynamic_cast<IAudioRenderer*>(target))
        return DeliverRenderer(renderer, position, sample, fileRendering);
    return E_FAIL;
}

HRESULT CGraphDelivery::PushOutputs(CAudioBus* bus, CMixSchedule* scheduler) {
    if (!bus) return EngineFail(E_POINTER);
    if (m_plans) {
        const RenderPlanBus* entry = PlanEntry(bus);
        return entry ? PushPlanned(bus, *entry, scheduler) : S_FALSE;
    }
    const bool fileRendering = m_maps.FileRendererCount() > 0;
    DWORD count = 0;
    HRESULT hr = bus->GetOutputStreamCount(&count);
    // A failed count is recorded and treated as no outputs: the loop is skipped, but the held
    // sample is still released.
    if (FAILED(hr)) {
        EngineFail(hr);
        count = 0;
    }
    HRESULT result = S_OK;
    for (DWORD i = 0; i < count; ++i) {
        const LONG position = LONG(i);
        if (bus->IsOutputStreamEnabled(position) != S_OK) continue;
        IMediaSample* sample = nullptr;
        result = bus->ProcessOutput(position, &sample);
        if (result == S_FALSE || FAILED(result)) {
            if (sample) sample->Release();
            break;
        }
        IAudioProcessor* target = nullptr;
        LONG input = 0;
        if (FAILED(bus->GetOutputStreamTarget(position, &target, &input)) || !target) {
            if (sample) sample->Release();
            continue;
        }
        result = sample ? DeliverToTarget(target, input, sample, scheduler, fileRendering) : S_OK;
        if (sample) sample->Release();
        if (FAILED(result)) break;
        // A target's own "not yet" is no reason to stop feeding the others.
        result = S_OK;
    }
    bus->ReleaseHeldSample();
    return result;
}

// Runs queued input through the bus without letting it reach a renderer. Each pass needs a sample
// on every enabled input, then takes out the first enabled input's queue and delivers it again,
// which makes the bus mix. If each mix takes one sample per input, queues of 3 and 2 give two
// mixes, and the third sample stays queued.
HRESULT CGraphDelivery::DrainBusInputQueues(CAudioBus* bus) {
    if (!bus) return EngineFail(E_POINTER);
    CMixer* mixer = bus->Mixer();
    if (!mixer) return S_FALSE;
    DWORD inputs = 0;
    HRESULT hr = bus->GetInputStreamCount(&inputs);
    if (FAILED(hr)) return EngineFail(hr);
    LONG first = -1;
    for (DWORD i = 0; i < inputs && first < 0; ++i)
        if (bus->IsInputStreamEnabled(LONG(i)) == S_OK) first = LONG(i);
    if (first < 0) return S_OK;
    CMixerInput* pin = mixer->InputPin(first);
    if (!pin) return S_OK;

    CHwRenderer* hardware = m_maps.HardwareRenderer();
    for (;;) {
        for (DWORD i = DWORD(first); i < inputs; ++i) {
            if (bus->IsInputStreamEnabled(LONG(i)) != S_OK) continue;
            CMixerInput* other = mixer->InputPin(LONG(i));
            if (!other || !other->Peek()) return S_OK;
        }
        // The queue moves out whole first: re-delivering puts each sample back behind it.
        IMediaSample* local[256];
        LONG taken = 0;
        for (IMediaSample* head = pin->Peek(); head && taken < LONG(std::size(local)); head = pin->Peek()) {
            // The array needs its own reference, as the sample must outlive its removal from the
            // queue.
            head->AddRef();
            local[taken++] = head;
            if (!pin->Pop()) break;
        }
        m_rejectRenderers.store(TRUE, std::memory_order_release);
        if (hardware) hardware->SetRejectInput(TRUE);
        HRESULT failed = S_OK;
        // After a failure the loop goes on without delivering, so every reference taken is still
        // released and both reject flags are lowered before the error returns.
        for (LONG k = 0; k < taken; ++k) {
            if (SUCCEEDED(failed)) {
                HRESULT d = DeliverInput(bus, first, local[k], nullptr);
                if (FAILED(d)) failed = d;
            }
            local[k]->Release();
        }
        if (hardware) hardware->SetRejectInput(FALSE);
        m_rejectRenderers.store(FALSE, std::memory_order_release);
        if (FAILED(failed)) return EngineFail(failed);
    }
}

// Adds the source's need, the weight of each bus that counts, and one per enabled hardware input
// that is no placeholder. A source need of 4, a kind-1 bus of weight 2, an unconnected bus of
// another kind and two such inputs give 4 + 2 + 0 + 2 = 8, or 6 while a file renderer exists. The
// result is at least 1; on failure out is left untouched.
HRESULT CGraphDelivery::CountSampleBuffers(LONG* out) {
    if (!out) return EngineFail(E_POINTER);
    LONG total = m_maps.AudioSourceBufferNeed();
    for (LONG b = 0, buses = m_maps.BusCount(); b < buses; ++b) {
        CAudioBus* bus = m_maps.BusAt(b);
        if (!bus) continue;
        // A kind-1 bus counts even with nothing connected; any other needs at least one connected
        // input.
        bool counts = bus->GetBusKind() == 1;
        if (!counts) {
            DWORD inputs = 0;
            HRESULT hr = bus->GetInputStreamCount(&inputs);
            if (FAILED(hr)) return EngineFail(hr);
            for (DWORD i = 0; i < inputs && !counts; ++i) {
                LONG id = 0;
                if (FAILED(bus->GetInputStreamId(LONG(i), &id))) continue;
                counts = m_maps.IsInputConnected(bus, id) == S_OK;
            }
        }
        if (counts) total += LONG(bus->GetProcessingWeight());
    }
    const bool fileRendering = m_maps.FileRendererCount() > 0;
    CHwRenderer* hardware = m_maps.HardwareRenderer();
    for (LONG r = 0, renderers = m_maps.RendererCount(); r < renderers; ++r) {
        IAudioRenderer* renderer = m_maps.RendererAt(r);
        if (!renderer || renderer->GetRendererType() != 1 || fileRendering || !hardware) continue;
        DWORD inputs = 0;
        if (FAILED(hardware->GetInputStreamCount(&inputs))) continue;
        for (DWORD i = 0; i < inputs; ++i) {
            CHwRendererInput* in = hardware->Input(LONG(i));
            if (in && in->kind != kHwPlaceholder && hardware->IsInputStreamEnabled(LONG(i)) == S_OK) ++total;
        }
    }
    *out = total < 1 ? 1 : total;
    return S_OK;
}
