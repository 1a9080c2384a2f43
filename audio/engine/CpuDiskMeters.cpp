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
    m_last.store(0);
    m_average.store(0);
    m_elapsed.store(0);
    m_paused.store(0);
    m_hold.store(1);
    m_bits.store(16);
}

void CTimingRecord::Start() { StartAt(MetersCounter()); }

void CTimingRecord::StartAt(LONGLONG counter) {
    m_paused.store(0, std::memory_order_relaxed);
    m_start.store(counter, std::memory_order_release);
}

LONGLONG CTimingRecord::Stop() { return StopAt(MetersCounter()); }

LONGLONG CTimingRecord::StopAt(LONGLONG counter) {
    if (m_paused.load(std::memory_order_acquire)) {
        m_elapsed.store(0, std::memory_order_release);
        return 1;
    }
    LONGLONG elapsed = counter - m_start.load(std::memory_order_acquire);
    m_elapsed.store(elapsed, std::memory_order_release);
    LONGLONG last = m_last.load(std::memory_order_relaxed);
    if (m_hold.load(std::memory_order_acquire) || elapsed > last) last = elapsed;
    m_last.store(last, std::memory_order_release);
    LONGLONG average = m_average.load(std::memory_order_relaxed);
    average += (last - average) / 4;  // truncates toward zero
    m_average.store(average, std::memory_order_release);
    return average;
}

CTimingRecord& TheDiskReadTimer() {
    static CTimingRecord r;
    return r;
}
CTimingRecord& TheDiskWriteTimer() {
    static CTimingRecord r;
    return r;
}
CTimingRecord& TheRenderTimer() {
    static CTimingRecord r;
    return r;
}
CTimingRecord& TheInputServiceTimer() {
    static CTimingRecord r;
    return r;
}

void ResetLoadTimers() {
    TheDiskReadTimer().Reset();
    TheDiskWriteTimer().Reset();
    TheRenderTimer().Reset();
    TheInputServiceTimer().Reset();
}

HRESULT CCpuDiskMeters::GetProcessorLoad(float* load) {
    if (!load) return EngineFail(E_POINTER);
    double value = 0.0;
    CWaveDevSet& set = TheWaveDevSet();
    if (m_engineOpen.load(std::memory_order_acquire) && set.m_state.load() == CWaveDevSet::kRunning &&
        set.m_sampleRate > 0) {
        double period = double(set.m_bufferFrames) / double(set.m_sampleRate);
        double f = MetersFrequency();
        double r = double(TheRenderTimer().Average()) / f;
        double s = double(TheInputServiceTimer().Average()) / f;
        if (period > 0) value = (r > s ? r : s) / period;
    }
    *load = float(value);
    return S_OK;
}

HRESULT CCpuDiskMeters::GetDiskLoad(float* load) {
    if (!load) return EngineFail(E_POINTER);
    double value = 0.0;
    CWaveDevSet& set = TheWaveDevSet();
    if (m_engineOpen.load(std::memory_order_acquire) && set.m_state.load() == CWaveDevSet::kRunning &&
        set.m_sampleRate > 0) {
        CTimingRecord& rd = TheDiskReadTimer();
        CTimingRecord& wr = TheDiskWriteTimer();
        rd.SetHold(TRUE);
        wr.SetHold(TRUE);
        LONGLONG d = LONGLONG(TheAudConfig().m_diskBufSize) * 1024;
        double f = MetersFrequency();
        LONGLONG writeFrames = d / ((wr.Bits() + 7) / 8);
        LONGLONG readFrames = d / ((rd.Bits() + 7) / 8);
        double writePeriod = double(writeFrames) / set.m_sampleRate;
        double readPeriod = double(readFrames) / set.m_sampleRate;
        if (writePeriod > 0) value += (double(wr.Last()) / f) / writePeriod;
        if (readPeriod > 0) value += (double(rd.Last()) / f) / readPeriod;
    }
    *load = float(value);
    return S_OK;
}

CCpuDiskMeters& TheCpuDiskMeters() {
    static CCpuDiskMeters m;
    return m;
}
