#include "audio/engine/CpuDiskMeters.h"

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/win/Time.h"

namespace {

LONGLONG MetersCounter() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

double MetersFrequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? double(f.QuadPart) : 1.0;
}

}  // namespace

void CTimingRecord::Reset() {
    m_peak.store(0);
    m_average.store(0);
    m_last.store(0);
    m_cancelled.store(0);
    m_peakReset.store(1);
    m_bits.store(16);
}

void CTimingRecord::Start() { StartAt(MetersCounter()); }

void CTimingRecord::StartAt(LONGLONG counter) {
    m_cancelled.store(0, std::memory_order_relaxed);
    m_start.store(counter, std::memory_order_release);
}

LONGLONG CTimingRecord::Stop() { return StopAt(MetersCounter()); }

LONGLONG CTimingRecord::StopAt(LONGLONG counter) {
    if (m_cancelled.load(std::memory_order_acquire)) {
        m_last.store(0, std::memory_order_release);
        return 0;
    }
    const LONGLONG last = counter - m_start.load(std::memory_order_acquire);
    m_last.store(last, std::memory_order_release);
    if (m_peakReset.exchange(0, std::memory_order_acq_rel))
        m_peak.store(last, std::memory_order_release);
    else if (last > m_peak.load(std::memory_order_relaxed))
        m_peak.store(last, std::memory_order_release);
    LONGLONG average = m_average.load(std::memory_order_relaxed);
    average += (last - average) / 4;  // truncates toward zero
    m_average.store(average, std::memory_order_release);
    return average;
}

LONGLONG CTimingRecord::ReadPeak() {
    const LONGLONG peak = m_peak.load(std::memory_order_acquire);
    m_peakReset.store(1, std::memory_order_release);
    return peak;
}

void CTimingRecord::RaiseBits(LONG bits) {
    LONG seen = m_bits.load(std::memory_order_relaxed);
    while (bits > seen && !m_bits.compare_exchange_weak(seen, bits, std::memory_order_acq_rel)) {
    }
}

void ResetLoadTimers(CWaveDevSet& set) {
    set.DiskReadTimer().Reset();
    set.DiskWriteTimer().Reset();
    set.RenderTimer().Reset();
    set.InputServiceTimer().Reset();
}

HRESULT CCpuDiskMeters::GetProcessorLoad(float* load) {
    if (!load) return EngineFail(E_POINTER);
    double value = 0.0;
    CWaveDevSet& set = m_set;
    if (m_engineOpen.load(std::memory_order_acquire) && set.m_state.load() == CWaveDevSet::kRunning &&
        set.m_sampleRate > 0) {
        double period = double(set.m_bufferFrames) / double(set.m_sampleRate);
        double f = MetersFrequency();
        CTimingRecord& render = set.RenderTimer();
        CTimingRecord& service = set.InputServiceTimer();
        double r = double(render.GetAverage()) / f;
        double s = double(service.GetAverage()) / f;
        render.ResetPeak();
        service.ResetPeak();
        if (period > 0) value = (r > s ? r : s) / period;
    }
    *load = float(value);
    return S_OK;
}

HRESULT CCpuDiskMeters::GetDiskLoad(float* load) {
    if (!load) return EngineFail(E_POINTER);
    double value = 0.0;
    CWaveDevSet& set = m_set;
    if (m_engineOpen.load(std::memory_order_acquire) && set.m_state.load() == CWaveDevSet::kRunning &&
        set.m_sampleRate > 0) {
        CTimingRecord& rd = set.DiskReadTimer();
        CTimingRecord& wr = set.DiskWriteTimer();
        LONGLONG d = LONGLONG(set.AudSettings().m_diskBufSize) * 1024;
        double f = MetersFrequency();
        LONGLONG writeFrames = d / ((wr.GetBits() + 7) / 8);
        LONGLONG readFrames = d / ((rd.GetBits() + 7) / 8);
        double writePeriod = double(writeFrames) / set.m_sampleRate;
        double readPeriod = double(readFrames) / set.m_sampleRate;
        // The longest pass since the last reading.
        const double write = double(wr.ReadPeak()) / f, read = double(rd.ReadPeak()) / f;
        if (writePeriod > 0) value += write / writePeriod;
        if (readPeriod > 0) value += read / readPeriod;
    }
    *load = float(value);
    return S_OK;
}
