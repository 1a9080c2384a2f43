/*
 * Cuts a stream of incoming samples into output buffers of requested byte sizes. ProcessInput
 * queues samples; until the first PushRequest, ProcessOutput hands them on as they came. From then
 * on it serves the oldest request in a ring, passing a sample through uncopied when it fits
 * exactly and otherwise collecting bytes in m_current. m_fill counts the bytes written to
 * m_current and m_consumed those already read from the queue's head, and both survive between
 * calls, so a half-filled buffer waits for more input. All sizes are bytes per channel-pair
 * buffer, not per whole frame.
 */
#include "audio/graph/latency/BufferMatcher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/graph/bus/Distributor.h"
#include "audio/graph/latency/ChainLength.h"
#include "audio/graph/mixer/MixerSampleFaces.h"

CBufferMatcher::CBufferMatcher(IMixRenderEngine* engine, const CMixWidth* mixWidth)
    : m_engine(engine), m_mixWidth(mixWidth) {}

CBufferMatcher::~CBufferMatcher() { DropAudio(); }

// With 4-byte samples one channel gives 4 bytes, while two and six channels both give 8. The lower
// bound of 1 keeps the divisions by this value valid.
DWORD CBufferMatcher::PairFrameBytes(DWORD channels) const {
    // A buffer holds one channel pair: wider streams add buffers, not bytes per buffer.
    return std::max<DWORD>(1, std::min<DWORD>(channels, 2)) * MixSampleBytes(m_mixWidth);
}

// Pending requests and m_currentSize stay, so after Flush the next output still answers the oldest
// request.
void CBufferMatcher::DropAudio() {
    if (m_current) {
        m_current->Release();
        m_current = nullptr;
    }
    m_queue.Drain();
    m_fill = 0;
    m_consumed = 0;
}

HRESULT CBufferMatcher::ProcessInput(LONG, IMediaSample* sample) {
    if (!sample) return EngineFail(E_POINTER);
    // Read before the length check, so that an empty sample can still deliver the start time of a
    // discontinuity although it is never queued.
    if (sample->IsDiscontinuity() == S_OK) {
        REFERENCE_TIME start = 0, end = 0;
        if (SUCCEEDED(sample->GetTime(&start, &end))) m_discontinuityStart.store(start);
    }
    if (sample->GetActualDataLength() == 0) return S_OK;
    if (!m_queue.Push(sample)) return EngineFail(E_OUTOFMEMORY);
    return S_OK;
}

HRESULT CBufferMatcher::Stamp(IMediaSample* sample, const Request& request) {
    HRESULT hr = sample->SetDiscontinuity((request.flags & kRequestDiscontinuity) ? TRUE : FALSE);
    if (FAILED(hr)) return EngineFail(hr);
    MixSetMark(sample, (request.flags & kRequestMark) ? 1 : 0);
    const DWORD rate = std::max<DWORD>(1, SampleRate());
    // The position is in frames and the time in 100 ns units: frame 24000 at 48000 Hz becomes
    // 5000000, half a second.
    REFERENCE_TIME start = request.position * 10000000LL / LONGLONG(rate);
    hr = sample->SetTime(&start, nullptr);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

void CBufferMatcher::PopRequest() {
    if (m_requestCount == 0) return;
    m_readIndex = (m_readIndex + 1) % kRequestSlots;
    --m_requestCount;
}

// S_FALSE means no output yet and leaves the out pointer null. A returned sample carries its
// reference to the caller.
HRESULT CBufferMatcher::ProcessOutput(LONG, IMediaSample** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    if (!m_requestMode) {
        *out = m_queue.Take();
        return *out ? S_OK : S_FALSE;
    }
    const Request request = m_requests[m_readIndex];
    // With no request pending the last size stays in force.
    if (m_requestCount > 0) m_currentSize = request.bytes;
    const DWORD size = m_currentSize;
    if (size == 0) return S_FALSE;

    while (m_fill < size) {
        IMediaSample* head = m_queue.Peek();
        if (!head) return S_FALSE;
        const DWORD length = DWORD(std::max<LONG>(0, std::min(head->GetActualDataLength(), head->GetSize())));
        // Only allowed with nothing collected and the head untouched; otherwise the bytes would
        // leave out of order or twice.
        if (m_fill == 0 && m_consumed == 0 && !m_current && length == size) {
            // The chain's own buffer goes on without a copy.
            IMediaSample* whole = m_queue.Take();
            PopRequest();
            HRESULT hr = Stamp(whole, request);
            if (FAILED(hr)) {
                whole->Release();
                return hr;
            }
            *out = whole;
            return S_OK;
        }
        MixSampleBuffers in;
        MixGatherBuffers(head, &in);
        BYTE* source[kMixMaxBuffers] = {};
        for (LONG i = 0; i < in.count; ++i) {
            // Buffers still marked as deferred get their silence here, through the pointer that
            // does not trigger the fill, and only over the length bytes the copy below can read.
            if (in.deferred[i]) {
                IDeferZeroFill* defer = nullptr;
                if (SUCCEEDED(in.samples[i]->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer)))) {
                    BYTE* data = nullptr;
                    if (SUCCEEDED(defer->GetPointerNoFill(&data)) && data)
                        FillSilenceBuffer(m_mixWidth, data, int(length), int(MixSampleBits(m_mixWidth)));
                    defer->Release();
                }
            }
        }
        HRESULT hr = MixMaterialise(in, source);
        if (FAILED(hr)) return hr;

        if (!m_current) {
            // Buffers by the stream's channel count, not by whichever sample happens to be first.
            const LONG buffers = LONG((std::max<DWORD>(m_channels, 1) + 1) / 2);
            // Six channels make (6 + 1) / 2 = 3 pair buffers, three channels make 2.
            hr = m_engine ? m_engine->AllocMediaSample(&m_current, buffers, "CBufferMatcher::ProcessOutput")
                          : E_NOTIMPL;
            if (FAILED(hr) || !m_current) {
                m_current = nullptr;
                return EngineFail(FAILED(hr) ? hr : E_OUTOFMEMORY);
            }
            hr = SetChainLength(m_current, LONG(size));
            if (SUCCEEDED(hr)) hr = Stamp(m_current, request);
            if (FAILED(hr)) {
                m_current->Release();
                m_current = nullptr;
                return EngineFail(hr);
            }
        }
        MixSampleBuffers outBuffers;
        MixGatherBuffers(m_current, &outBuffers);
        BYTE* target[kMixMaxBuffers] = {};
        hr = MixMaterialise(outBuffers, target);
        if (FAILED(hr)) return hr;

        // For size 960 and inputs of 640, the first round copies 640 and uses up its sample; the
        // second copies 320 and leaves m_consumed at 320. The next output starts with the
        // remaining 320 bytes of that sample.
        const DWORD n = std::min(size - m_fill, length - m_consumed);
        // A stereo input for a six-channel stream shares one buffer; the other two get silence
        // over the same n bytes.
        const LONG shared = std::min(in.count, outBuffers.count);
        for (LONG i = 0; i < shared; ++i) std::memcpy(target[i] + m_fill, source[i] + m_consumed, n);
        // Pairs the input does not carry are silent rather than left over from an earlier use.
        for (LONG i = shared; i < outBuffers.count; ++i)
            FillSilenceBuffer(m_mixWidth, target[i] + m_fill, int(n), int(MixSampleBits(m_mixWidth)));
        m_consumed += n;
        m_fill += n;
        if (m_consumed >= length) {
            if (IMediaSample* done = m_queue.Take()) done->Release();
            m_consumed = 0;
        }
    }

    // Here the time recorded by ProcessInput replaces the one Stamp derived from the request. The
    // end follows from the bytes of one pair buffer: 3840 bytes at 8 bytes per frame and 48000 Hz
    // last 100000 units, which is 10 ms.
    if (m_current->IsDiscontinuity() == S_OK) {
        REFERENCE_TIME start = m_discontinuityStart.load();
        const LONGLONG perSecond = LONGLONG(PairFrameBytes(m_channels)) * LONGLONG(std::max<DWORD>(1, SampleRate()));
        REFERENCE_TIME end = start + LONGLONG(m_fill) * 10000000LL / perSecond;
        HRESULT hr = m_current->SetTime(&start, &end);
        if (FAILED(hr)) return EngineFail(hr);
    }
    *out = m_current;
    m_current = nullptr;
    m_fill = 0;
    PopRequest();
    return S_OK;
}

// Audio and requests are dropped only after the base class has made the state change; if that
// failed, both stay as they were.
HRESULT CBufferMatcher::Halted(HRESULT hr) {
    if (FAILED(hr)) return EngineFail(hr);
    DropAudio();
    ResetRequests();
    return hr;
}

HRESULT CBufferMatcher::Stop() { return Halted(CAudioProcessor::Stop()); }

HRESULT CBufferMatcher::Pause() { return Halted(CAudioProcessor::Pause()); }

// The first call ends the pass-through mode, and ResetRequests does not bring it back. A full ring
// refuses the new request and keeps the ones it has.
HRESULT CBufferMatcher::PushRequest(LONGLONG position, DWORD bytes, DWORD flags) {
    m_requestMode = TRUE;
    if (m_requestCount >= kRequestSlots) return EngineFail(E_OUTOFMEMORY);
    m_requests[m_writeIndex] = Request{position, bytes, flags};
    m_writeIndex = (m_writeIndex + 1) % kRequestSlots;
    ++m_requestCount;
    return S_OK;
}

void CBufferMatcher::ResetRequests() {
    m_requestCount = 0;
    m_readIndex = 0;
    m_writeIndex = 0;
}

void CBufferMatcher::Flush() { DropAudio(); }

// Converts the audio already held as well, so queued samples, the buffer being filled and later
// input share one layout.
HRESULT CBufferMatcher::SetChannelCount(DWORD channels) {
    if (channels == m_channels) return S_OK;
    if (channels == 0) return EngineFail(E_INVALIDARG);
    const DWORD from = m_channels;
    HRESULT hr = m_queue.ForEach([&](IMediaSample* s) { return ConvertChainChannels(s, from, channels, MixSampleBits(m_mixWidth)); });
    if (SUCCEEDED(hr) && m_current) hr = ConvertChainChannels(m_current, from, channels, MixSampleBits(m_mixWidth));
    if (FAILED(hr)) return EngineFail(hr);
    // Sizes count bytes per pair buffer, so only the width of one pair rescales them.
    const DWORD oldPair = PairFrameBytes(from), newPair = PairFrameBytes(channels);
    // From one channel to two the pair width doubles, so a fill of 480 becomes 960; from two to
    // six nothing changes. The product is taken in 64 bits so that it cannot overflow before the
    // division.
    auto scale = [&](DWORD v) { return DWORD(uint64_t(v) * newPair / oldPair); };
    m_consumed = scale(m_consumed);
    m_fill = scale(m_fill);
    m_currentSize = scale(m_currentSize);
    // Only the pending slots are rescaled, from the oldest on and around the end of the ring.
    for (LONG i = 0; i < m_requestCount; ++i) {
        Request& r = m_requests[(m_readIndex + i) % kRequestSlots];
        r.bytes = scale(r.bytes);
    }
    m_channels = channels;
    return S_OK;
}

HRESULT CreateBufferMatcher(IMixRenderEngine* engine, CBufferMatcher** matcher, const CMixWidth* mixWidth) {
    if (!matcher) return EngineFail(E_POINTER);
    *matcher = nullptr;
    auto* node = new (std::nothrow) CBufferMatcher(engine, mixWidth);
    if (!node) return EngineFail(E_OUTOFMEMORY);
    LONG id = 0;
    // The node is handed out only once it has both its streams; before that a failure deletes it
    // and the caller's pointer stays null.
    HRESULT hr = node->AddInputStream(&id);
    if (SUCCEEDED(hr)) hr = node->AddOutputStream(&id);
    if (FAILED(hr)) {
        delete node;
        return hr;
    }
    *matcher = node;
    return S_OK;
}
