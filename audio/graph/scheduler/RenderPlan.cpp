/*
 * Snapshots the buses and the hardware renderer's inputs into a plan, finds buses in it, applies
 * it at the start of a cycle and passes plans between two threads. The editing thread builds and
 * publishes; the render thread's BeginCycle takes the pending plan, runs its apply step with the
 * new and the old plan, then retires the old one. A plan has one owner at a time: the pending
 * slot, the current slot or the retired stack.
 */
#include "audio/graph/scheduler/RenderPlan.h"

#include <algorithm>
#include <new>

#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/mixer/Mixer.h"

std::unique_ptr<CRenderPlan> CRenderPlan::Build(const std::vector<CAudioBus*>& buses, LONG generation,
                                                BOOL fileRendering, CHwRenderer* hardware) {
    std::unique_ptr<CRenderPlan> plan(new (std::nothrow) CRenderPlan());
    if (!plan) return nullptr;
    plan->m_generation = generation;
    plan->m_fileRendering = fileRendering;
    if (hardware) {
        // From now on the render threads see the renderer's inputs only through plans.
        hardware->SetPlanned();
        plan->m_hardware = hardware;
        const auto& records = hardware->Inputs();
        for (size_t i = 0; i < records.size(); ++i) {
            CHwRendererInput* in = hardware->Input(LONG(i));
            if (!in) break;  // records past the input objects are not delivered to
            // A disabled input or a placeholder still gets an entry, so the index stays the input
            // position, but it is not counted. Three records, one of them disabled and one the
            // placeholder, give three entries and an expected count of 1.
            const BOOL enabled = records[i].enabled && in->kind != kHwPlaceholder ? TRUE : FALSE;
            plan->m_hardwareInputs.push_back({in, records[i].channels, enabled});
            if (enabled) ++plan->m_hardwareExpected;
        }
    }
    plan->m_buses.reserve(buses.size());
    for (CAudioBus* bus : buses) {
        if (!bus) continue;
        RenderPlanBus entry;
        entry.bus = bus;
        entry.passThrough = bus->PassThrough();
        CMixer* mixer = bus->Mixer();
        const auto& inputs = bus->Inputs();
        // Disabled inputs keep a null so that positions do not shift: on, off, on gives pin 0,
        // null, pin 2. The outputs below are packed instead and carry their position.
        entry.inputs.assign(inputs.size(), nullptr);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].enabled && mixer) entry.inputs[i] = mixer->InputPin(LONG(i));
        if (mixer) mixer->CopyActiveList(&entry.active);
        DWORD width = 0;
        if (SUCCEEDED(bus->GetOutputStreamChannels(0, &width))) entry.outputChannels = width;
        entry.mute = bus->MuteConnection();
        const auto& outputs = bus->Outputs();
        for (size_t o = 0; o < outputs.size(); ++o) {
            if (!outputs[o].enabled) continue;
            RenderPlanOutput out;
            out.position = LONG(o);
            out.node = outputs[o].targetNode;
            out.input = outputs[o].targetInput;
            out.muted = outputs[o].busOutputMuted;
            out.preFader = outputs[o].preFader;
            if (out.node) {
                out.bus = dynamic_cast<CAudioBus*>(out.node);
                if (!out.bus) out.renderer = dynamic_cast<IAudioRenderer*>(out.node);
            }
            entry.outputs.push_back(out);
        }
        plan->m_buses.push_back(std::move(entry));
    }
    // Find searches by this same order. The sort also has to precede ApplyToMixers, which hands
    // out the entries' addresses.
    std::sort(plan->m_buses.begin(), plan->m_buses.end(),
              [](const RenderPlanBus& a, const RenderPlanBus& b) { return std::less<CAudioBus*>()(a.bus, b.bus); });
    return plan;
}

void CRenderPlan::ApplyToMixers(const CRenderPlan& now, const CRenderPlan* before) {
    for (const RenderPlanBus& entry : now.Buses()) {
        // The bus gets a pointer into the plan itself, so the old plan may be retired only after
        // this has run.
        entry.bus->SetPlanEntry(&entry, now.m_generation);
        CMixer* mixer = entry.bus->Mixer();
        if (!mixer) continue;
        const RenderPlanBus* old = before ? before->Find(entry.bus) : nullptr;
        mixer->ApplyPlan(entry.active.data(), entry.active.size(), old ? old->active.data() : nullptr,
                         old ? old->active.size() : 0);
    }
    if (now.m_hardware) now.m_hardware->ApplyPlan(&now.m_hardwareInputs, now.m_hardwareExpected);
    if (!before) return;
    // A bus that only the old plan ran gets an empty active list. Its pointer is followed here, so
    // a removed bus must live until TakenGeneration reaches the new plan.
    for (const RenderPlanBus& old : before->Buses()) {
        CMixer* mixer = old.bus->Mixer();
        if (mixer && !now.Find(old.bus)) mixer->ApplyPlan(nullptr, 0, old.active.data(), old.active.size());
    }
    // A renderer the new plan leaves out is delivered nothing; it sees no inputs either.
    if (before->m_hardware && before->m_hardware != now.m_hardware) before->m_hardware->ApplyPlan(nullptr, 0);
}

const RenderPlanBus* CRenderPlan::Find(const CAudioBus* bus) const {
    auto it = std::lower_bound(m_buses.begin(), m_buses.end(), bus, [](const RenderPlanBus& e, const CAudioBus* b) {
        return std::less<const CAudioBus*>()(e.bus, b);
    });
    // For an absent bus lower_bound stops at the next higher address, hence the equality test.
    return it != m_buses.end() && it->bus == bus ? &*it : nullptr;
}

CRenderPlanSlot::~CRenderPlanSlot() {
    FreeRetired();
    delete m_pending.exchange(nullptr);
    delete m_current.exchange(nullptr);
}

void CRenderPlanSlot::Publish(std::unique_ptr<CRenderPlan> plan) {
    // The render thread never looks at a plan it did not take, so an untaken one is ours to free.
    delete m_pending.exchange(plan.release(), std::memory_order_acq_rel);
    FreeRetired();
}

size_t CRenderPlanSlot::FreeRetired() {
    // One exchange takes the whole stack, so its links belong to this thread alone. The acquire
    // pairs with the release in Retire, which makes m_retiredNext visible here.
    CRenderPlan* plan = m_retired.exchange(nullptr, std::memory_order_acq_rel);
    size_t freed = 0;
    while (plan) {
        CRenderPlan* next = plan->m_retiredNext;
        delete plan;
        plan = next;
        ++freed;
    }
    return freed;
}

void CRenderPlanSlot::Retire(CRenderPlan* plan) {
    // Only the render thread pushes and the editing thread only takes the whole stack, so the
    // loop ends as soon as no take falls between the load and the exchange.
    CRenderPlan* head = m_retired.load(std::memory_order_relaxed);
    // A failed exchange reloads head, so the link is written again on each try.
    do plan->m_retiredNext = head;
    while (!m_retired.compare_exchange_weak(head, plan, std::memory_order_release, std::memory_order_relaxed));
}
