/*
 * Reduces recorded samples to per-channel peak levels that views read from another thread. Feed
 * and FeedMix turn each sample frame into levels and pass them to Gather, which closes a peak
 * frame into both rings and then publishes the new count in m_written. GetPeaks and GetBlockPeaks
 * load that count before they touch a cell. Start builds the rings and raises m_started, and until
 * then feeding has no effect. Stop resets neither rings nor count, so positions run on across
 * recordings.
 */
#include "audio/engine/record/RecordPeakTap.h"

#include <algorithm>
#include <cmath>

#include "platform/win/Errors.h"

// A channel count other than 2 gives a mono tap. m_frameSamples is worked out from m_sampleRate,
// so the header must keep declaring the rate first: members are initialised in declaration order.
CRecordPeakTap::CRecordPeakTap(LONG channels, LONG sampleRate)
    : m_channels(channels == 2 ? 2 : 1),
      m_sampleRate(sampleRate > 0 ? sampleRate : 44100),
      m_frameSamples(std::max<LONG>(1, m_sampleRate.load() / 100)) {}

void CRecordPeakTap::SetSampleRate(LONG sampleRate) {
    if (sampleRate <= 0) return;
    m_sampleRate.store(sampleRate, std::memory_order_relaxed);
    // The division truncates: 11025 Hz gives 110 samples a frame, a little under 10 ms.
    // GetFrameDuration works from the truncated count, so it reports the true length.
    m_frameSamples.store(std::max<LONG>(1, sampleRate / 100), std::memory_order_relaxed);
}

STDMETHODIMP CRecordPeakTap::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CRecordPeakTap::Release() {
    // The count starts at 1 for the creator. The decremented value is kept in n because the member
    // must not be read again once the object may be gone.
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP CRecordPeakTap::GetChannelCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = m_channels;
    return S_OK;
}

// At 48000 Hz this is 480 × 10000000 / 48000 = 100000 units, 10 ms. The product is 4.8 billion,
// hence the widening before the multiplication.
STDMETHODIMP CRecordPeakTap::GetFrameDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    *duration = LONGLONG(m_frameSamples.load(std::memory_order_relaxed)) * 10000000 / m_sampleRate.load(std::memory_order_relaxed);
    return S_OK;
}

STDMETHODIMP CRecordPeakTap::Start(LONGLONG, LONGLONG, LONGLONG* position) {
    if (!position) return E_POINTER;
    if (!m_ring) {
        std::unique_ptr<std::atomic<float>[]> ring(new (std::nothrow) std::atomic<float>[size_t(kRingFrames) * size_t(m_channels)]);
        std::unique_ptr<std::atomic<float>[]> blocks(new (std::nothrow) std::atomic<float>[size_t(kRingBlocks) * size_t(m_channels)]);
        // Neither ring is adopted unless both were made, so after a failure m_ring is still null
        // and the next Start tries again.
        if (!ring || !blocks) return E_OUTOFMEMORY;
        for (size_t i = 0; i < size_t(kRingFrames) * size_t(m_channels); ++i) ring[i].store(0.0f, std::memory_order_relaxed);
        for (size_t i = 0; i < size_t(kRingBlocks) * size_t(m_channels); ++i) blocks[i].store(0.0f, std::memory_order_relaxed);
        m_blocks = std::move(blocks);
        m_ring = std::move(ring);
    }
    *position = m_written.load(std::memory_order_acquire);
    // Stored after the rings are in place: a feed that sees true through its acquire load also
    // sees the ring pointers.
    m_started.store(true, std::memory_order_release);
    return S_OK;
}

STDMETHODIMP CRecordPeakTap::Stop(LONGLONG* position) {
    // Feed tests the flag once per call, so a call already under way may publish further frames
    // after this.
    m_started.store(false, std::memory_order_release);
    if (position) *position = m_written.load(std::memory_order_acquire);
    return S_OK;
}

LONG CRecordPeakTap::ReadRing(const std::atomic<float>* ring, LONG ringSize, LONGLONG have, LONGLONG position,
                              LONG count, float* buffer) const {
    if (!ring || position >= have) return 0;
    // With 65536 cells and 70000 frames published, frame 70000 goes into cell 4464 next, so oldest
    // is 4465 and frame 4464 already reads as 0.
    const LONG n = LONG(std::min<LONGLONG>(count, have - position));
    // The ring's oldest cell may be the one the audio thread is writing over again: it reads as 0.
    const LONGLONG oldest = have - ringSize + 1;
    for (LONG i = 0; i < n; ++i) {
        const LONGLONG at = position + i;
        const size_t cell = size_t(at % ringSize) * size_t(m_channels);
        for (LONG c = 0; c < m_channels; ++c)
            buffer[size_t(i) * size_t(m_channels) + size_t(c)] =
                at < oldest ? 0.0f : ring[cell + size_t(c)].load(std::memory_order_relaxed);
    }
    return n;
}

STDMETHODIMP CRecordPeakTap::GetPeaks(LONGLONG position, LONG frames, float* buffer, LONG* read) {
    if (!buffer || !read || frames < 0 || position < 0) return E_INVALIDARG;
    const LONGLONG written = m_written.load(std::memory_order_acquire);
    *read = ReadRing(m_ring.get(), kRingFrames, written, position, frames, buffer);
    return S_OK;
}

STDMETHODIMP CRecordPeakTap::GetBlockFrames(LONG* frames) {
    if (!frames) return E_POINTER;
    *frames = kBlockFrames;
    return S_OK;
}

STDMETHODIMP CRecordPeakTap::GetBlockPeaks(LONGLONG block, LONG blocks, float* buffer, LONG* read) {
    if (!buffer || !read || blocks < 0 || block < 0) return E_INVALIDARG;
    // The count is rounded up to blocks: 64 frames make (64 + 63) / 64 = 1 block, 65 make 2, the
    // second holding one frame so far.
    const LONGLONG written = m_written.load(std::memory_order_acquire);
    // Blocks with at least one frame published; the one still gathering among them.
    *read = ReadRing(m_blocks.get(), kRingBlocks, (written + kBlockFrames - 1) / kBlockFrames, block, blocks, buffer);
    return S_OK;
}

// written is the caller's local copy of the published count, moved on here so that a long buffer
// need not reload it for each frame. At written 130 the peak goes to cell 130 and raises block 2,
// which frame 128 started.
void CRecordPeakTap::Gather(const float* levels, LONGLONG& written, LONG frameSamples) {
    for (LONG c = 0; c < m_channels; ++c) m_peak[c] = std::max(m_peak[c], levels[c]);
    if (++m_gathered < frameSamples) return;
    const size_t cell = size_t(written % kRingFrames) * size_t(m_channels);
    // A block's first frame starts it over; the rest raise it.
    const bool blockStart = written % kBlockFrames == 0;
    const size_t blockCell = size_t((written / kBlockFrames) % kRingBlocks) * size_t(m_channels);
    for (LONG c = 0; c < m_channels; ++c) {
        m_ring[cell + size_t(c)].store(m_peak[c], std::memory_order_relaxed);
        std::atomic<float>& block = m_blocks[blockCell + size_t(c)];
        block.store(blockStart ? m_peak[c] : std::max(block.load(std::memory_order_relaxed), m_peak[c]),
                    std::memory_order_relaxed);
        m_peak[c] = 0.0f;
    }
    m_gathered = 0;
    // Published after the cells are stored, with release, so a reader that acquires the new count
    // finds this frame's levels in place.
    m_written.store(++written, std::memory_order_release);
}

void CRecordPeakTap::Feed(const int32_t* samples, LONG frames, LONG stride, LONG first) {
    if (!m_started.load(std::memory_order_acquire) || !samples) return;
    constexpr float kScale = 1.0f / 2147483648.0f;
    const LONG frameSamples = m_frameSamples.load(std::memory_order_relaxed);
    LONGLONG written = m_written.load(std::memory_order_relaxed);
    float levels[2] = {0.0f, 0.0f};
    for (LONG i = 0; i < frames; ++i) {
        const int32_t* frame = samples + size_t(i) * size_t(stride) + size_t(first);
        // The sample becomes a float before its absolute value is taken, since the most negative
        // integer has no positive counterpart; it reads as exactly 1.0.
        for (LONG c = 0; c < m_channels; ++c) levels[c] = std::fabs(float(frame[c]) * kScale);
        Gather(levels, written, frameSamples);
    }
}

template <class T>
void CRecordPeakTap::FeedReal(const T* samples, LONG frames, LONG channels) {
    if (!m_started.load(std::memory_order_acquire) || !samples || channels < 1) return;
    const LONG frameSamples = m_frameSamples.load(std::memory_order_relaxed);
    // A relaxed load is enough, as the feeding thread is the one that writes the count.
    LONGLONG written = m_written.load(std::memory_order_relaxed);
    float levels[2] = {0.0f, 0.0f};
    for (LONG i = 0; i < frames; ++i) {
        const T* frame = samples + size_t(i) * size_t(channels);
        const float left = float(std::fabs(frame[0]));
        const float right = channels >= 2 ? float(std::fabs(frame[1])) : left;
        if (m_channels == 2) {
            levels[0] = left;
            levels[1] = right;
        } else {
            levels[0] = std::max(left, right);
        }
        Gather(levels, written, frameSamples);
    }
}

void CRecordPeakTap::FeedMix(const float* samples, LONG frames, LONG channels) { FeedReal(samples, frames, channels); }
void CRecordPeakTap::FeedMix(const double* samples, LONG frames, LONG channels) { FeedReal(samples, frames, channels); }
