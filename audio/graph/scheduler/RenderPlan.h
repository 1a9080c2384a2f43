// What the render threads follow through the graph during a cycle: for every running bus, the
// mixer inputs it sums (in mixing order), whether it hands its input straight through, and its
// enabled outputs with the node and input each one feeds. A plan never changes once published:
// the editing thread builds a new one from the nodes and publishes it; the render thread takes
// it by an atomic exchange when a cycle begins, and the plan it replaces goes back to the editing
// thread to be freed there. So an edit reaches the render threads whole or not at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/win/Types.h"

class CAudioBus;
class CAudioProcessor;
class CHwRenderer;
class CHwRendererInput;
class CMixerInput;
struct IAudioProcessor;
struct IAudioRenderer;
struct IBusParamConnection;

struct RenderPlanOutput {
    LONG position = 0;            // the bus output
    IAudioProcessor* node = nullptr;
    CAudioBus* bus = nullptr;     // the target when it is a bus
    IAudioRenderer* renderer = nullptr;  // the target when it is a renderer
    LONG input = 0;               // the target's input position
    BOOL muted = FALSE;           // the output's solo mute
    BOOL preFader = FALSE;
};

struct RenderPlanBus {
    CAudioBus* bus = nullptr;
    BOOL passThrough = FALSE;
    std::vector<CMixerInput*> inputs;    // by input position: the pin of an enabled input, else null
    std::vector<CMixerInput*> active;    // the mixer's active list, in mixing order
    std::vector<RenderPlanOutput> outputs;  // enabled outputs, by position
    // The width the bus hands its outputs, read when the plan was built (0: it could not tell,
    // and the chain's own width stands): the render thread never asks the bus, whose output
    // records an edit may be changing.
    DWORD outputChannels = 0;
    // The connection whose value is the bus's mute (null: none); it lives as long as the bus.
    IBusParamConnection* mute = nullptr;

    BOOL IsInputEnabled(LONG position) const {
        return position >= 0 && size_t(position) < inputs.size() && inputs[size_t(position)];
    }
};

// One input of the hardware renderer as the render threads see it, by input position.
struct RenderPlanHwInput {
    CHwRendererInput* input = nullptr;
    DWORD channels = 0;
    BOOL enabled = FALSE;
};

class CRenderPlan {
public:
    // Reads the nodes as they stand; editing thread only. Buses may come in any order.
    // fileRendering: an export runs, and the hardware renderer gets nothing. hardware: the
    // renderer whose inputs the plan hands the render threads (null: none).
    static std::unique_ptr<CRenderPlan> Build(const std::vector<CAudioBus*>& buses, LONG generation,
                                              BOOL fileRendering = FALSE, CHwRenderer* hardware = nullptr);

    // The mixers and the hardware renderer set up for `now` after `before` (null: none): at the
    // start of a cycle, on the render thread.
    static void ApplyToMixers(const CRenderPlan& now, const CRenderPlan* before);

    // The bus's entry; null when the plan does not run it.
    const RenderPlanBus* Find(const CAudioBus* bus) const;
    const std::vector<RenderPlanBus>& Buses() const { return m_buses; }
    LONG Generation() const { return m_generation; }
    BOOL FileRendering() const { return m_fileRendering; }
    CHwRenderer* Hardware() const { return m_hardware; }
    const std::vector<RenderPlanHwInput>& HardwareInputs() const { return m_hardwareInputs; }
    // The buffers a cycle of this plan brings the hardware renderer: its enabled inputs but the
    // placeholder.
    LONG HardwareExpectedInputs() const { return m_hardwareExpected; }

private:
    friend class CRenderPlanSlot;
    std::vector<RenderPlanBus> m_buses;  // sorted by bus address
    CHwRenderer* m_hardware = nullptr;
    std::vector<RenderPlanHwInput> m_hardwareInputs;
    LONG m_hardwareExpected = 0;
    LONG m_generation = 0;
    BOOL m_fileRendering = FALSE;
    CRenderPlan* m_retiredNext = nullptr;
};

// The exchange between the editing thread and the render thread.
class CRenderPlanSlot {
public:
    CRenderPlanSlot() = default;
    // No render thread may be inside a cycle any more.
    ~CRenderPlanSlot();
    CRenderPlanSlot(const CRenderPlanSlot&) = delete;
    CRenderPlanSlot& operator=(const CRenderPlanSlot&) = delete;

    // Editing thread: hands the plan over (a plan published before and never taken is freed) and
    // frees the plans the render thread has put back (FreeRetired answers how many).
    void Publish(std::unique_ptr<CRenderPlan> plan);
    size_t FreeRetired();

    // Render thread, before the cycle's first delivery: takes a published plan when there is one,
    // calls apply(new plan, the one it replaces or null) while both still stand, then puts the
    // old one back. No allocation, no lock. Answers the plan of this cycle (null: none yet).
    template <class Apply>
    const CRenderPlan* BeginCycle(Apply apply) {
        CRenderPlan* next = m_pending.exchange(nullptr, std::memory_order_acq_rel);
        if (!next) return m_current.load(std::memory_order_relaxed);
        CRenderPlan* before = m_current.load(std::memory_order_relaxed);
        apply(*next, static_cast<const CRenderPlan*>(before));
        m_current.store(next, std::memory_order_release);
        m_taken.store(next->m_generation, std::memory_order_release);
        if (before) Retire(before);
        return next;
    }
    const CRenderPlan* BeginCycle() {
        return BeginCycle([](const CRenderPlan&, const CRenderPlan*) {});
    }
    // Editing thread, while no render thread runs the graph (it is stopped): takes the pending
    // plan as a cycle would, so that nothing older names what an edit took out.
    void SettleWhileStopped() {
        BeginCycle(CRenderPlan::ApplyToMixers);
        FreeRetired();
    }
    // Any thread inside the cycle: the plan the render thread took (null before the first).
    const CRenderPlan* Current() const { return m_current.load(std::memory_order_acquire); }

    // The generation of the plan the render thread took last (0: none). Once it has reached a
    // plan's generation, no render thread touches what only older plans named.
    LONG TakenGeneration() const { return m_taken.load(std::memory_order_acquire); }


private:
    void Retire(CRenderPlan* plan);

    std::atomic<CRenderPlan*> m_pending{nullptr};
    std::atomic<CRenderPlan*> m_current{nullptr};
    std::atomic<CRenderPlan*> m_retired{nullptr};  // a stack linked through m_retiredNext
    std::atomic<LONG> m_taken{0};
};
