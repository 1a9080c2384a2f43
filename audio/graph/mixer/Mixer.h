// The summing node of the graph: any number of input streams, each with its own gain, pan and
// automation, mixed into one output stream whose own gain stage and meter follow. ProcessInput
// queues one sample per input; ProcessOutput produces one output sample once every enabled input
// has a sample queued.
//
// Real time: ProcessInput and ProcessOutput allocate nothing of their own (samples come from the
// render engine's pool), take only the queues' spin locks and never log or touch files.
#pragma once

#include <atomic>
#include <vector>

#include "audio/engine/MixKernels.h"
#include "audio/graph/mixer/MixerServices.h"
#include "audio/graph/nodes/AudioProcessor.h"
#include "foundation/SpinLock.h"

class CFrameDelayLine;
class CMixer;
class CSurroundConfig;

class CMixerPin {
public:
    CMixerPin(CMixer* owner, LONG streamId);
    virtual ~CMixerPin();
    CMixerPin(const CMixerPin&) = delete;
    CMixerPin& operator=(const CMixerPin&) = delete;

    virtual HRESULT Reset();
    // Fills the record for frames frames; the caller has set its width and channel counts.
    virtual void ComputeGains(MixParams* record, DWORD outputChannels, DWORD frames, double angleOffset) = 0;

    // Frame range of a sample: the expected position, or its own time on a discontinuity.
    void GetSampleFrameRange(IMediaSample* sample, DWORD frames, LONGLONG* start, LONGLONG* end, LONG* mark,
                             BOOL* discontinuity);
    void BringAutomationTo(LONGLONG end);

    CMixer* m_owner;
    double m_previous[2][5][2] = {};  // pass, destination buffer, left/right; divided by the scale
    BOOL m_reset = TRUE;
    IAudParamCollection* m_params = nullptr;
    // The editing thread sets these while render threads compute gains from them.
    std::atomic<DWORD> m_paramCount{0};
    LONGLONG m_paramPosition = -1;
    LONGLONG m_nextPosition = 0;
    LONG m_streamId;
    std::atomic<DWORD> m_paramMode{0};
    std::atomic<BOOL> m_gainBypass{FALSE};
    CVUMeterServer* m_meter = nullptr;
};

enum MixerInputFlags : DWORD {
    kMixInMixFormat = 1,
    kMixInMuted = 2,
    kMixInPhaseNormal = 4,
    kMixInPreFader = 8,
    kMixInPreMeterLive = 16,
    kMixInPostMeterLive = 32,
    kMixInSendPanLinked = 64,
};

class CMixerInput : public CMixerPin {
public:
    static HRESULT Create(CMixer* owner, LONG streamId, CMixerInput** pin);
    ~CMixerInput() override;

    HRESULT Reset() override;
    void ComputeGains(MixParams* record, DWORD outputChannels, DWORD frames, double angleOffset) override;

    DWORD GetEffectiveChannels();
    void SetLinkedBus(CMixer* busMixer) { m_linkedBus.store(busMixer, std::memory_order_release); }
    CMixer* LinkedBus() const { return m_linkedBus.load(std::memory_order_acquire); }
    HRESULT CreateMeters();
    HRESULT StartMeters();
    HRESULT Deliver(IMediaSample* sample);
    void Flush();
    HRESULT GetQueuedFrames(DWORD* frames);
    // Under a render plan both only note the wish; the render thread converts the queued samples
    // when it takes the next plan (ApplyPendingFormat).
    HRESULT SetMixFormatData(BOOL mixFormat);
    HRESULT ResizeMeterBuf(DWORD frames);
    HRESULT MixInto(IMediaSample** output, BOOL first);
    // The channel change of SetInputStreamChannels: queued samples are converted.
    HRESULT SetDeclaredChannels(DWORD channels);
    // The noted sample format and channel count made real, queued samples converted (render
    // thread under a plan, else the caller's).
    HRESULT ApplyPendingFormat();

    IMediaSample* Peek();
    // Drops the oldest queued sample; TRUE while samples remain.
    BOOL Pop();
    LONG QueueCount() const { return m_queueCount.load(std::memory_order_acquire); }
    // Delay compensation's standing delay on this input: the silence it queued (editing thread),
    // and frames it no longer wants, which the render thread drops from the head of the queue at
    // the end of a mix (whole samples only), or, when the mix emptied the queue, as the next whole
    // samples arrive. DropOwedFrames answers TRUE when that emptied the queue.
    void RequestDrop(DWORD frames) { m_dropFrames.fetch_add(frames, std::memory_order_acq_rel); }
    DWORD OwedDropFrames() const { return m_dropFrames.load(std::memory_order_acquire); }
    bool DropOwedFrames();
    // The frames a queued sample holds at this input's width.
    DWORD FramesOf(IMediaSample* sample);
    // Takes that many frames of what is owed when that many are owed (any thread).
    bool TakeOwed(DWORD frames);
    std::atomic<DWORD> m_padFrames{0};
    // The rest of the standing delay, shorter than a buffer, run on the render thread as a frame
    // delay line (editing thread; 0 takes it away). A line of another length replaces the one in
    // use once no mix reads it; what the old line held is not heard.
    HRESULT SetFrameDelay(DWORD frames);
    DWORD FrameDelay() const { return m_lineFrames.load(std::memory_order_acquire); }

    CVUMeterServer* m_postMeter = nullptr;
    IMediaSample* m_meterBuffer = nullptr;
    DWORD m_meterBufferFrames = 0;
    DWORD m_meterBufferChannels = 0;
    std::atomic<double> m_trim{1.0};
    std::atomic<DWORD> m_declaredChannels{2};
    DWORD m_effectiveChannels = 2;  // the render threads' under a plan
    CMixerInput* m_nextActive = nullptr;
    bool m_inActiveList = false;
    // kMixInMixFormat describes the queued samples: under a plan only the render thread changes
    // it, from m_wantMixFormat.
    std::atomic<DWORD> m_flags{kMixInMixFormat | kMixInPhaseNormal};
    std::atomic<BOOL> m_wantMixFormat{TRUE};
    void SetFlag(DWORD bit, bool on) {
        if (on) m_flags.fetch_or(bit);
        else m_flags.fetch_and(~bit);
    }

private:
    CMixerInput(CMixer* owner, LONG streamId);
    void SurroundGains(MixParams* record, DWORD outputChannels, double angleOffset);
    CMixerInput* TrimSource();
    HRESULT ApplyChannels();
    HRESULT ConvertToFormat(BOOL mixFormat);

    std::atomic<CMixer*> m_linkedBus{nullptr};  // the linked bus's mixer: its first input gives format and trim
    std::atomic<DWORD> m_dropFrames{0};
    std::atomic<CFrameDelayLine*> m_line{nullptr};
    std::atomic<DWORD> m_lineFrames{0};
    std::atomic<bool> m_inLine{false};     // a mix reads the line now
    std::atomic<bool> m_clearLine{false};  // flushed: the next mix silences the line first

    // The queue: a ring of samples made when the pin is, so that delivering never allocates.
    static constexpr LONG kQueueCapacity = 256;
    IMediaSample* m_queue[kQueueCapacity] = {};
    LONG m_queueHead = 0;
    std::atomic<LONG> m_queueCount{0};
    CSpinLock m_queueLock;
    alignas(16) BYTE m_passScratch[8 * 4096 + 16];
};

class CMixerOutput : public CMixerPin {
public:
    static HRESULT Create(CMixer* owner, LONG streamId, CMixerOutput** pin);
    ~CMixerOutput() override;

    HRESULT Reset() override;
    void ComputeGains(MixParams* record, DWORD outputChannels, DWORD frames, double angleOffset) override;
    HRESULT CreateMeters();
    HRESULT StartMeters();
    HRESULT Process(IMediaSample* output);

private:
    CMixerOutput(CMixer* owner, LONG streamId);
};

class CMixer : public CAudioProcessor {
public:
    // host: the owner that drives the automation (track stream or bus); may be null, in which
    // case the pins have no parameters and play at unity.
    static HRESULT CreateMixer(CMixer** mixer, IUnknown* host, const MixerServices& services);
    ~CMixer() override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT AddInputStream(LONG* id) override;
    HRESULT AddInputStreamWithId(LONG id) override;
    HRESULT InsertInputStreamWithId(LONG id, LONG position, LONG innerId) override;
    HRESULT RemoveInputStream(LONG id) override;
    HRESULT AddOutputStream(LONG* id) override;
    HRESULT RemoveOutputStream(LONG id) override;
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    HRESULT SetOutputStreamChannels(LONG position, DWORD channels) override;
    HRESULT EnableInputStream(LONG position, BOOL enable) override;
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override;

    // The mix of the given pins in their order, as ProcessOutput mixes the active list: the
    // render threads' mix under a render plan.
    HRESULT ProcessPlanned(CMixerInput* const* pins, size_t count, IMediaSample** sample);
    // Once set (editing thread, before any plan runs), enabling and disabling inputs leaves the
    // pins' queues and positions to the render thread, which takes them over in ApplyPlan.
    void SetPlanned(BOOL on) { m_planned = on; }
    BOOL IsPlanned() const { return m_planned; }
    void CopyActiveList(std::vector<CMixerInput*>* out) const;
    // The pins removed since the last call, now the caller's to free (planned mixers only).
    void TakeDetachedPins(std::vector<CMixerInput*>* out) {
        out->insert(out->end(), m_detached.begin(), m_detached.end());
        m_detached.clear();
    }
    // Render thread, between cycles: pins that left are flushed, pins that came start afresh.
    void ApplyPlan(CMixerInput* const* now, size_t count, CMixerInput* const* before, size_t beforeCount);

    HRESULT AddActiveInput(CMixerInput* pin);
    HRESULT RemoveActiveInput(CMixerInput* pin);
    HRESULT FlushInputs();
    BOOL NeedsInput();
    HRESULT SetSurroundConfig(CSurroundConfig* config);
    HRESULT SetAutomationHost(IUnknown* host);
    HRESULT SetStreamPosition(LONGLONG frame);
    HRESULT IsInputPreFader(LONG position);
    HRESULT SetInputPreFader(LONG position, BOOL flag);
    HRESULT IsInputSendPanLinked(LONG position);
    HRESULT SetInputSendPanLinked(LONG position, BOOL flag);
    HRESULT SetInputGainBypass(LONG position, DWORD value);
    HRESULT SetOutputGainBypass(DWORD value);
    HRESULT SetInputParamMode(LONG position, DWORD mode, const std::vector<AudParamDefinition>& definitions);
    HRESULT SetOutputParamMode(DWORD mode, const std::vector<AudParamDefinition>& definitions);
    HRESULT ResetStreamParams(LONG streamId);
    HRESULT AllocOutputSample(IMediaSample** sample, DWORD channels);
    HRESULT StartMeters();
    HRESULT StopMeters();
    HRESULT AddMissingPins();

    DWORD OutputChannels();
    CMixerInput* InputPin(LONG position);
    // Input 0's pin, for another bus's render threads (the pin vector is the editing thread's).
    CMixerInput* FirstPin() const { return m_firstPin.load(std::memory_order_acquire); }
    CMixerOutput* OutputPin() { return m_output; }
    // The active pins with a sample queued (the editing thread's list).
    LONG ReadyCount() const;
    // Whether every pin of a plan's list has a sample queued: a mix can be made. One caller at a
    // time (the delivery's lock): each look starts at the pin the last one found empty, so a
    // cycle's looks at a bus of many inputs cost one pass over them, not one each.
    bool AllQueued(CMixerInput* const* pins, size_t count);
    LONG ActiveCount() const { return m_activeCount.load(); }
    const MixerServices& Services() const { return m_services; }
    CSurroundConfig* SurroundConfig() const { return m_surround; }
    IUnknown* AutomationHost() const { return m_host; }

private:
    explicit CMixer(const MixerServices& services);
    HRESULT AppendPin(LONG id);
    HRESULT FillParams(CMixerPin* pin, const std::vector<AudParamDefinition>& definitions);
    template <class ForEachPin>
    HRESULT MixPins(LONG active, IMediaSample** out, ForEachPin each);

    MixerServices m_services;
    IUnknown* m_host = nullptr;
    IUnknown* m_hostInterface = nullptr;
    CMixerOutput* m_output = nullptr;
    std::vector<CMixerInput*> m_inputPins;
    std::atomic<CMixerInput*> m_firstPin{nullptr};
    void PinsChanged() { m_firstPin.store(m_inputPins.empty() ? nullptr : m_inputPins[0], std::memory_order_release); }
    CMixerInput* m_active = nullptr;
    std::atomic<LONG> m_busy{0};
    std::atomic<LONG> m_activeCount{0};
    CSurroundConfig* m_surround = nullptr;
    BOOL m_planned = FALSE;
    std::vector<CMixerInput*> m_detached;
    size_t m_emptyFrom = 0;  // AllQueued: the pin its last look found empty
};

// 100-ns media time of a frame position and back (rounded to nearest).
LONGLONG MixerFramesToTime(LONGLONG frames, DWORD rate);
LONGLONG MixerTimeToFrames(LONGLONG time, DWORD rate);
