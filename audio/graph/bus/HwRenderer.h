// The sink node for the engine's hardware outputs: one input per enabled stereo output port, a
// placeholder input in front and, with a surround bus, a surround input last. When the last
// expected buffer of a cycle arrives, the surround channels are distributed onto the ports (with
// optional bass management), each port's volume and mute are applied and every port is written.
//
// Real time: ProcessInput allocates nothing after the first cycle (temp samples are made once
// per input, the ports' sum once, the bass-management buffer when the configuration is set),
// takes only spin locks and never logs or touches files. A surround configuration is copied
// with its filters and bass buffer into a set of its own on the editing thread and swapped in whole; a render cycle reads
// the set it took, and the editing thread frees a replaced set only once no cycle can hold it. Once the graph runs by render plans, the render threads see
// the inputs (and their channel counts) of the plan the render thread took last, never the
// editing thread's list; an input removed meanwhile is kept until the owner retires it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/graph/bus/BusServices.h"
#include "audio/graph/nodes/AudioProcessor.h"
#include "foundation/SpinLock.h"
#include "platform/mm/WaveFormat.h"

class CAudEvent;
class CMixWidth;
class CSurroundConfig;
class CVUMeterServer;
struct RenderPlanHwInput;

// The engine's output ports as the renderer writes them.
struct IEngineOutputPorts {
    virtual LONG GetOutputPortCount() = 0;
    // One buffer into the port's current driver buffer: 0 when that is complete, 1 when it waits
    // for more in this cycle. A null sample fills the port's share with silence.
    virtual HRESULT WriteOutputPort(LONG port, IMediaSample* sample, DWORD channels) = 0;
    // E_INVALIDARG for a port outside the set.
    virtual HRESULT SetOutputPortActive(LONG port, BOOL active) = 0;

protected:
    ~IEngineOutputPorts() = default;
};

struct IAudioRenderer : public virtual IAudioProcessor {
    // 1 hardware, 2 WAV file, 3 MP3 file, 4 Windows Media file.
    virtual LONG GetRendererType() = 0;
    virtual DWORD GetRendererId() = 0;
    virtual HRESULT GetProperties(IUnknown** properties) = 0;
    virtual HRESULT SetOutputFormat(const WAVEFORMATEX* format, BOOL filePerChannel, BOOL keepExtensible) = 0;
    virtual HRESULT GetOutputFormat(WAVEFORMATEX* format, BOOL* filePerChannel) = 0;
    virtual HRESULT SetFileName(LONG index, LPCWSTR name) = 0;
    virtual HRESULT GetFileName(LONG index, CString* name) = 0;
    virtual HRESULT CreateAudEvent(LONG index, CAudEvent** clip) = 0;
};

// String ids of the default names of a port's four parameters, in parameter order.
constexpr DWORD kHwParamNameIds[4] = {27685, 27694, 27703, 27721};

enum HwInputKind : DWORD { kHwPlaceholder = 0, kHwPort = 1, kHwSurround = 2 };

class CHwRendererInput {
public:
    // With its meter; E_OUTOFMEMORY (recorded) when either cannot be made.
    static HRESULT Create(DWORD kind, LONG meterFrameSizeMs, CHwRendererInput** input);
    virtual ~CHwRendererInput();
    CHwRendererInput(const CHwRendererInput&) = delete;
    CHwRendererInput& operator=(const CHwRendererInput&) = delete;

    HRESULT AddSample(IMediaSample* sample);
    IMediaSample* Head();
    // The oldest sample with its reference, or null.
    IMediaSample* Take();
    void Drain();
    // Left and right gains from volume (0, 1) and mute (2, 3); both 1.0 without parameters.
    HRESULT GetGains(double* left, double* right) const;
    // The four port parameters against the document; nothing when there are some already or
    // for the surround input. The first failure ends the sequence.
    HRESULT CreateParams(IBusAutomationDoc* document, LONG streamId, DWORD rendererId);
    // Unadvises and drops the own parameters; the surround input only forgets its borrowed list.
    void ReleaseParams();

    std::atomic<DWORD> ready{0};
    // The stream's enabled state as the render threads read it (the stream records are the
    // editing thread's).
    std::atomic<BOOL> enabled{TRUE};
    DWORD kind;
    bool missing = false;  // got no buffer in the render step just run
    IMediaSample* tempSample = nullptr;
    CVUMeterServer* meter = nullptr;  // one reference
    // What the gains read: left volume, right volume, left mute, right mute; on the surround
    // input a volume and mute pair per channel, borrowed from the port inputs.
    std::vector<IBusParamConnection*> params;

private:
    explicit CHwRendererInput(DWORD kind) : kind(kind) {}
    HRESULT CreateParam(IBusAutomationDoc* document, const BusParamAttributes& attributes);
    std::vector<std::unique_ptr<IBusParamConnection>> m_owned;
    static constexpr LONG kQueueCapacity = 8;
    IMediaSample* m_queue[kQueueCapacity] = {};
    LONG m_head = 0;
    LONG m_count = 0;
    CSpinLock m_lock;
};

class CHwRenderer : public IAudioRenderer, public CAudioProcessor {
public:
    // Inputs: the placeholder and one per engine output port. meterFrameSizeMs: "MeterFrameSizeMS".
    // vectorMixing: the engine's switch its gain stage hands the kernels (null: on). mixWidth:
    // the width the engine mixes at (null: 32).
    static HRESULT Create(CHwRenderer** renderer, IMixRenderEngine* engine, IEngineOutputPorts* ports,
                          LONG meterFrameSizeMs = 40, const std::atomic<bool>* vectorMixing = nullptr,
                          const CMixWidth* mixWidth = nullptr);
    ~CHwRenderer() override;

    LONG GetMeterFrameSizeMs() const { return m_meterFrameSizeMs; }
    LONG GetRendererType() override { return 1; }
    DWORD GetRendererId() override { return m_rendererId; }
    HRESULT GetProperties(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetOutputFormat(const WAVEFORMATEX*, BOOL, BOOL) override { return E_NOTIMPL; }
    HRESULT GetOutputFormat(WAVEFORMATEX*, BOOL*) override { return E_NOTIMPL; }
    HRESULT SetFileName(LONG, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT GetFileName(LONG, CString*) override { return E_NOTIMPL; }
    HRESULT CreateAudEvent(LONG, CAudEvent**) override { return E_NOTIMPL; }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT AddInputStream(LONG* id) override;
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    HRESULT EnableInputStream(LONG position, BOOL enable) override;
    HRESULT RemoveInputStream(LONG id) override;
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    HRESULT ProcessOutput(LONG, IMediaSample** sample) override;

    HRESULT AddInput(DWORD kind, LONG* id);
    HRESULT GetSurroundInputId(LONG* id);
    // Copies the routing, builds the bass-management filters and their buffer and swaps them in
    // for the next render cycle; may allocate (not on the render thread). A failure keeps the
    // set in use.
    HRESULT SetSurroundConfig(CSurroundConfig* config);
    // After the records were loaded: an input object for every record that has none (kind 0 at
    // position 0, kind 1 elsewhere); objects beyond the records are dropped.
    HRESULT RestoreInputs();
    // Not a reference; null outside the inputs.
    CVUMeterServer* GetInputMeter(LONG position);
    // count: 4 for the placeholder and port inputs, 5 for the surround input, whose list of
    // volume and mute pairs per channel is borrowed from the ports it maps to.
    HRESULT GetInputParams(LONG streamId, IBusParamConnection* const** list, DWORD* count);
    // bind 0 drops every input's parameters; otherwise they are made again against the document.
    HRESULT BindAutomation(IBusAutomationDoc* document, BOOL bind);
    // Whether every port input has its parameters, made under the renderer's present id.
    BOOL IsAutomationBound() const;
    // Render thread, after a cycle's deliveries: completes a cycle that has not reached the ports
    // yet. Every enabled input still without its buffer gets an empty one of frames; when that
    // does not complete the cycle (no input plays), every port that got nothing is written
    // silence. Nothing is done for a cycle already rendered.
    HRESULT RenderSilence(DWORD frames);
    HRESULT ResetInputMeters();
    HRESULT ResetAccumulatedLevels();
    HRESULT SetMetersFixedCapacity(BOOL fixed);
    void SetRendererId(DWORD id) { m_rendererId = id; }
    // The buffers a cycle waits for before it renders. Once plans run, each plan carries its own
    // count and this is ignored: set by an edit, it would meet the inputs of an older plan.
    void SetExpectedInputs(LONG n) {
        if (!m_planned.load(std::memory_order_acquire)) m_expected.store(n, std::memory_order_release);
    }
    void SetRejectInput(BOOL on) { m_reject.store(on ? 1u : 0u, std::memory_order_release); }
    // A render of the whole mix: every port is written the sum of what all ports got, each after
    // its own level and mute, so that whichever port is captured holds every main. Off: each port
    // plays its own.
    void SetSumPorts(BOOL on) { m_sumPorts.store(on != FALSE, std::memory_order_release); }
    BOOL SumsPorts() const { return m_sumPorts.load(std::memory_order_acquire) ? TRUE : FALSE; }
    // Arms the counter for the next cycle.
    void BeginCycle();
    HRESULT Flush();
    ULONGLONG Position() const { return m_position; }
    void SetPosition(ULONGLONG frames) { m_position = frames; }
    LONG PendingInputs() const { return m_pending.load(std::memory_order_acquire); }
    // Rendered cycles in which the enabled surround input had no buffer (its ports got silence).
    LONG GetSurroundMissCount() const { return m_surroundMisses.load(std::memory_order_relaxed); }
    CHwRendererInput* Input(LONG position) {
        return position >= 0 && size_t(position) < m_inputs.size() ? m_inputs[size_t(position)] : nullptr;
    }

    // Editing thread, from the first render plan on: render threads see only the inputs a plan
    // hands them, and removed inputs wait in the detached list.
    void SetPlanned() { m_planned.store(true, std::memory_order_release); }
    // Render thread, when it takes a plan before the cycle's first delivery: the inputs by
    // position from now on (null: none) and the buffers each cycle waits for, this one included.
    void ApplyPlan(const std::vector<RenderPlanHwInput>* inputs, LONG expected) {
        m_live.store(inputs, std::memory_order_release);
        m_expected.store(expected, std::memory_order_release);
        m_pending.store(expected, std::memory_order_release);
    }
    // Editing thread: the inputs removed since the last take, for the owner to keep until no
    // plan names them.
    bool HasDetachedInputs() const { return !m_detached.empty(); }
    void TakeDetachedInputs(std::vector<std::unique_ptr<CHwRendererInput>>* out);

    // Crossover setting to Hz: 1 116, 2 120, 3 180, anything else 80.
    static DWORD CrossoverHz(DWORD setting);

private:
    class View;
    struct SurroundSet;
    class SurroundTake;
    CHwRenderer(IMixRenderEngine* engine, IEngineOutputPorts* ports, LONG meterFrameSizeMs,
                const std::atomic<bool>* vectorMixing, const CMixWidth* mixWidth);
    void ReleaseSurroundParams();
    HRESULT FormatMeter(LONG position);
    // Writes the cycle: every port that got nothing gets silence.
    HRESULT RenderStep(const View& view);
    // mask: the device channels it wrote.
    HRESULT ProcessSurroundInput(const View& view, ULONGLONG* mask);
    // Deletes an input the render threads cannot see any more, or detaches it under plans.
    void Discard(CHwRendererInput* input);
    IMediaSample* GetTempBuffer(CHwRendererInput* input);
    // Adds a port's buffer (its gains applied) into the sum; *summed grows to its frames.
    void AddToSum(IMediaSample* sum, DWORD sumChannels, BYTE* data, DWORD frames, DWORD channels, DWORD* summed);
    // Mix-width frames through the mix kernels at the two gains, into or over the destination.
    void MixFrames(BYTE* destination, DWORD destinationChannels, const BYTE* source, DWORD sourceChannels, DWORD frames,
                   double left, double right, BOOL accumulate);
    // Editing thread: frees the replaced sets no render cycle can still hold.
    void ReclaimSurroundSets();
    // Editing thread: the set in use, or null.
    const SurroundSet* Surround() const { return m_set.load(std::memory_order_acquire); }
    // A map entry's port input, or null when it names no port input of this renderer.
    CHwRendererInput* PortInputForDevice(DWORD device);
    static CHwRendererInput* PortInputForDevice(const View& view, DWORD device);

    DWORD m_rendererId = 0;
    LONG m_paramsId = -1;  // the id the inputs' parameters were made under, -1 for none
    std::vector<CHwRendererInput*> m_inputs;  // the editing thread's
    std::vector<CHwRendererInput*> m_detached;
    std::atomic<bool> m_planned{false};
    std::atomic<const std::vector<RenderPlanHwInput>*> m_live{nullptr};
    std::atomic<LONG> m_pending{0};
    std::atomic<LONG> m_expected{0};
    std::atomic<LONG> m_surroundMisses{0};
    std::atomic<bool> m_cycleDone{false};  // the ports were written since BeginCycle
    CSpinLock m_lock;
    // The newest surround set (what the next cycle takes), the generation of the one the render
    // thread took last, and whether a cycle is reading one now.
    std::atomic<SurroundSet*> m_set{nullptr};
    std::atomic<ULONGLONG> m_takenSet{0};
    std::atomic<bool> m_inSurround{false};
    std::atomic<bool> m_resetFilters{false};
    ULONGLONG m_setGeneration = 0;
    std::vector<SurroundSet*> m_retiredSets;  // the editing thread's
    ULONGLONG m_position = 0;
    std::atomic<DWORD> m_reject{0};
    std::atomic<bool> m_sumPorts{false};
    IMediaSample* m_sumSample = nullptr;  // the render threads', under m_lock; made at the first sum
    IMixRenderEngine* m_engine;
    IEngineOutputPorts* m_ports;
    LONG m_meterFrameSizeMs;
    const std::atomic<bool>* m_vectorMixing;
    const CMixWidth* m_mixWidth;
};
