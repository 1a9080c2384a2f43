#include "audio/engine/record/RecordPeakTap.h"

#include <algorithm>
#include <cmath>

#include "platform/win/Errors.h"

CRecordPeakTap::CRecordPeakTap(LONG channels, LONG sampleRate)
    : m_channels(channels == 2 ? 2 : 1),
      m_sampleRate(sampleRate > 0 ? sampleRate : 44100),
      m_frameSamples(std::max<LONG>(1, m_sampleRate.load() / 100)) {}

void CRecordPeakTap::SetSampleRate(LONG sampleRate) {
    if (sampleRate <= 0) return;
    m_sampleRate.store(sampleRate, std::memory_order_relaxed);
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
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP CRecordPeakTap::GetChannelCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = m_channels;
    return S_OK;
}

STDMETHODIMP CRecordPeakTap::GetFrameDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    *duration = LONGLONG(m_frameSamples.load(std::memory_order_relaxed)) * 10000000 / m_sampleRate.load(std::memory_order_relaxed);
    return S_OK;
}

STDMETHODIMP CRecordPeakTap::Start(LONGLONG, LONGLONG, LONGLONG* position) {
    if (!position) return E_POINTER;
    if (!m_ring) {
        m_ring.reset(new (std::nothrow) std::atomic<float>[size_t(kRingFrames) * size_t(m_channels)]);
        if (!m_ring) return E_OUTOFMEMORY;
        for (size_t i = 0; i < size_t(kRingFrames) * size_t(m_channels); ++i) m_ring[i].store(0.0f, std::memory_order_relaxed);
    }
    *position = m_written.load(std::memory_order_acquire);
    m_started.store(true, std::memory_order_release);
    return S_OK;
}

STDMETHODIMP CRecordPeakTap::Stop(LONGLONG* position) {
    m_started.store(false, std::memory_order_release);
    if (position) *position = m_written.load(std::memory_order_acquire);
    return S_OK;
}

STDMETHODIMP CRecordPeakTap::GetPeaks(LONGLONG position, LONG frames, float* buffer, LONG* read) {
    if (!buffer || !read || frames < 0 || position < 0) return E_INVALIDARG;
    *read = 0;
    if (!m_ring) return S_OK;
    const LONGLONG written = m_written.load(std::memory_order_acquire);
    if (position >= written) return S_OK;
    const LONG n = LONG(std::min<LONGLONG>(frames, written - position));
    // A frame the audio thread may be writing over again (the ring's oldest) reads as 0.
    const LONGLONG oldest = written - kRingFrames + 1;
    for (LONG f = 0; f < n; ++f) {
        const LONGLONG at = position + f;
        const size_t cell = size_t(at % kRingFrames) * size_t(m_channels);
        for (LONG c = 0; c < m_channels; ++c)
            buffer[size_t(f) * size_t(m_channels) + size_t(c)] =
                at < oldest ? 0.0f : m_ring[cell + size_t(c)].load(std::memory_order_relaxed);
    }
    *read = n;
    return S_OK;
}

void CRecordPeakTap::Feed(const int32_t* samples, LONG frames, LONG stride, LONG first) {
    if (!m_started.load(std::memory_order_acquire) || !samples) return;
    constexpr float kScale = 1.0f / 2147483648.0f;
    const LONG frameSamples = m_frameSamples.load(std::memory_order_relaxed);
    LONGLONG written = m_written.load(std::memory_order_relaxed);
    for (LONG i = 0; i < frames; ++i) {
        const int32_t* frame = samples + size_t(i) * size_t(stride) + size_t(first);
        for (LONG c = 0; c < m_channels; ++c) m_peak[c] = std::max(m_peak[c], std::fabs(float(frame[c]) * kScale));
        if (++m_gathered < frameSamples) continue;
        const size_t cell = size_t(written % kRingFrames) * size_t(m_channels);
        for (LONG c = 0; c < m_channels; ++c) {
            m_ring[cell + size_t(c)].store(m_peak[c], std::memory_order_relaxed);
            m_peak[c] = 0.0f;
        }
        m_gathered = 0;
        m_written.store(++written, std::memory_order_release);
    }
}
