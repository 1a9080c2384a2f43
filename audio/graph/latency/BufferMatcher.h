// Re-cuts a plug-in chain's output into buffers of the length and position the graph asks for.
// Until the first request it passes buffers on as they come; from then on every pulled buffer
// answers one pushed request. Sizes are bytes per channel-pair buffer.
//
// Real time: ProcessInput and ProcessOutput allocate nothing of their own (output buffers come
// from the render engine's pool) and take only the input ring's spin lock.
#pragma once

#include <atomic>

#include "audio/graph/latency/SampleRing.h"
#include "audio/graph/mixer/MixerServices.h"
#include "audio/graph/nodes/AudioProcessor.h"

class CBufferMatcher : public CAudioProcessor {
public:
    static constexpr LONG kRequestSlots = 128;
    static constexpr LONG kQueueSlots = 256;
    enum RequestFlags : DWORD { kRequestDiscontinuity = 1, kRequestMark = 2 };

    // mixWidth: the width the engine mixes at (null: 32).
    explicit CBufferMatcher(IMixRenderEngine* engine, const CMixWidth* mixWidth = nullptr);
    ~CBufferMatcher() override;

    // A discontinuity's start time is kept; empty samples are dropped. E_POINTER for null and
    // E_OUTOFMEMORY when the ring is full (both recorded).
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    // S_OK with one buffer (one reference for the caller); S_FALSE with null while the queued
    // input does not fill the request, whose partial state is kept for the next call.
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    // Switches to request mode for good. E_OUTOFMEMORY (recorded) with all slots pending.
    HRESULT PushRequest(LONGLONG position, DWORD bytes, DWORD flags);
    void ResetRequests();
    // Throws queued audio away; pending requests stay.
    void Flush();
    // Re-expresses queued audio, the partial output and every size in a new channel count.
    HRESULT SetChannelCount(DWORD channels);

    LONG PendingRequests() const { return m_requestCount; }
    DWORD Fill() const { return m_fill; }
    DWORD Consumed() const { return m_consumed; }
    DWORD CurrentRequestSize() const { return m_currentSize; }
    DWORD RequestSizeAt(LONG pending) const {
        return m_requests[(m_readIndex + pending) % kRequestSlots].bytes;
    }
    DWORD ChannelCount() const { return m_channels; }
    BOOL InRequestMode() const { return m_requestMode; }

private:
    struct Request {
        LONGLONG position = 0;
        DWORD bytes = 0;
        DWORD flags = 0;
    };
    HRESULT Stamp(IMediaSample* sample, const Request& request);
    void PopRequest();
    void DropAudio();
    // After the base stop or pause: all audio and all requests are thrown away.
    HRESULT Halted(HRESULT base);
    // Bytes per frame in one channel-pair buffer.
    DWORD PairFrameBytes(DWORD channels) const;

    IMixRenderEngine* m_engine;
    const CMixWidth* m_mixWidth;
    IMediaSample* m_current = nullptr;
    CSampleRing<kQueueSlots> m_queue;
    DWORD m_fill = 0;
    DWORD m_consumed = 0;
    Request m_requests[kRequestSlots];
    LONG m_readIndex = 0;
    LONG m_writeIndex = 0;
    LONG m_requestCount = 0;
    DWORD m_currentSize = 32768;
    BOOL m_requestMode = FALSE;
    std::atomic<LONGLONG> m_discontinuityStart{0};
    DWORD m_channels = 2;
};

// A matcher with one input and one output; E_POINTER (recorded) for a null out.
HRESULT CreateBufferMatcher(IMixRenderEngine* engine, CBufferMatcher** matcher, const CMixWidth* mixWidth = nullptr);
