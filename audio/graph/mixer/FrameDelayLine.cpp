/*
 * Delays audio by a fixed number of frames through one ring segment per channel-pair buffer.
 * Create makes the ring and the one output sample up front, so Pass has nothing to allocate. Pass
 * swaps audio through the ring: the frames stored m_frames ago go out and the new ones take their
 * places, with one position shared by all pairs. The returned sample is the line's own and is
 * filled again by the next Pass.
 */
#include "audio/graph/mixer/FrameDelayLine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/graph/mixer/MixerSampleFaces.h"

HRESULT CFrameDelayLine::Create(IMixRenderEngine* engine, DWORD frames, DWORD pairs, CFrameDelayLine** line) {
    if (!line) return EngineFail(E_POINTER);
    *line = nullptr;
    if (!engine || frames == 0 || pairs == 0 || pairs > DWORD(kMixMaxBuffers)) return EngineFail(E_INVALIDARG);
    CFrameDelayLine* made = new (std::nothrow) CFrameDelayLine(frames, pairs);
    if (!made) return EngineFail(E_OUTOFMEMORY);
    try {
        // Sized for the widest frame, so a change of width needs a clear and no new memory: 480
        // frames and 2 pairs take 480 * 16 * 2 = 15360 bytes.
        made->m_ring.assign(size_t(frames) * kMaxFrameBytes * pairs, 0);
    } catch (const std::bad_alloc&) {
        delete made;
        return EngineFail(E_OUTOFMEMORY);
    }
    HRESULT hr = engine->AllocMediaSample(&made->m_sample, LONG(pairs), "frameDelayLine");
    if (SUCCEEDED(hr) && !made->m_sample) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        // Its buffers are written by every pass: none stands for silence.
        MixSampleBuffers buffers;
        MixGatherBuffers(made->m_sample, &buffers);
        BYTE* data[kMixMaxBuffers] = {};
        hr = buffers.count >= LONG(pairs) ? MixMaterialise(buffers, data) : E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete made;
        return EngineFail(hr);
    }
    *line = made;
    return S_OK;
}

CFrameDelayLine::~CFrameDelayLine() {
    if (m_sample) m_sample->Release();
}

void CFrameDelayLine::Clear() {
    std::fill(m_ring.begin(), m_ring.end(), 0);
    m_at = 0;
}

IMediaSample* CFrameDelayLine::Pass(IMediaSample* in, DWORD frameBytes) {
    if (!in || frameBytes == 0 || frameBytes > kMaxFrameBytes) return nullptr;
    MixSampleBuffers src, dst;
    MixGatherBuffers(in, &src);
    MixGatherBuffers(m_sample, &dst);
    const LONG length = std::max<LONG>(in->GetActualDataLength(), 0);
    // Checked before the ring is touched: an input refused here leaves the stored audio and the
    // position as they were.
    if (src.count > LONG(m_pairs) || src.count > dst.count || length > m_sample->GetSize()) return nullptr;
    if (frameBytes != m_frameBytes) {
        Clear();  // frames of another width are no audio of this one
        m_frameBytes = frameBytes;
    }
    const DWORD n = DWORD(length) / frameBytes;
    const size_t segment = size_t(m_frames) * kMaxFrameBytes;
    for (LONG k = 0; k < src.count; ++k) {
        BYTE* from = nullptr;
        BYTE* to = nullptr;
        // Deferred silence is read as zeros without being written.
        if (!src.deferred[k] && (FAILED(src.samples[k]->GetPointer(&from)) || !from)) return nullptr;
        if (FAILED(dst.samples[k]->GetPointer(&to)) || !to) return nullptr;
        unsigned char* ring = m_ring.data() + size_t(k) * segment;
        DWORD done = 0, at = m_at;
        while (done < n) {
            // A run stops at the ring's end. With 480 frames, at = 400 and n = 200, the first run
            // is 80 frames and the second 120 from index 0, which leaves at = 120.
            const DWORD run = std::min(n - done, m_frames - at);
            const size_t bytes = size_t(run) * frameBytes;
            // Read before write: this place holds the frame from m_frames ago, and storing the
            // input first would send it straight out undelayed.
            std::memcpy(to + size_t(done) * frameBytes, ring + size_t(at) * frameBytes, bytes);
            if (from) std::memcpy(ring + size_t(at) * frameBytes, from + size_t(done) * frameBytes, bytes);
            else std::memset(ring + size_t(at) * frameBytes, 0, bytes);
            done += run;
            at = (at + run) % m_frames;
        }
    }
    // Moved once, after the pair loop, because every pair must start from the same position. The
    // sum is 64 bits wide so that it cannot wrap before the modulo.
    m_at = DWORD((ULONGLONG(m_at) + n) % m_frames);
    for (LONG k = 0; k < dst.count; ++k) dst.samples[k]->SetActualDataLength(k < src.count ? length : 0);
    REFERENCE_TIME t0 = 0, t1 = 0;
    const HRESULT times = in->GetTime(&t0, &t1);
    // The sample is reused, so times the input lacks are cleared; otherwise those of an earlier
    // pass would stay on it.
    if (times == S_OK) m_sample->SetTime(&t0, &t1);
    else if (times == VFW_S_NO_STOP_TIME) m_sample->SetTime(&t0, nullptr);
    else m_sample->SetTime(nullptr, nullptr);
    LONGLONG m0 = -1, m1 = -1;
    if (in->GetMediaTime(&m0, &m1) == S_OK) m_sample->SetMediaTime(&m0, &m1);
    else m_sample->SetMediaTime(nullptr, nullptr);
    m_sample->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    m_sample->SetSyncPoint(in->IsSyncPoint() == S_OK);
    MixSetMark(m_sample, MixGetMark(in));
    return m_sample;
}
