// Processor and disk load: the timing records of the real-time work and of the disk passes (a
// device set holds its engine's), and the object that turns them into fractions of real time
// for the user interface.
#pragma once

#include <atomic>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// One timed kind of work, in performance-counter ticks: the longest pass since the peak was last
// read and a smoothed average of the passes. Written by one thread (the one doing the work), read
// by the user interface.
class CTimingRecord {
public:
    // Peak, average and last 0; the next pass sets the peak; bits 16.
    void Reset();
    void Start();
    void StartAt(LONGLONG counter);
    // The pass does not count: Stop records nothing.
    void Cancel() { m_cancelled.store(1, std::memory_order_release); }
    // Ends a pass: the new average (0 after a cancelled pass).
    LONGLONG Stop();
    // Stop with the counter given (for callers that read it themselves).
    LONGLONG StopAt(LONGLONG counter);
    // The peak; the next pass replaces it.
    LONGLONG ReadPeak();
    // The next pass replaces the peak (as ReadPeak, without reading it).
    void ResetPeak() { m_peakReset.store(1, std::memory_order_release); }
    LONGLONG GetAverage() const { return m_average.load(std::memory_order_acquire); }
    // Ticks of the last pass (0 after a cancelled one).
    LONGLONG GetLast() const { return m_last.load(std::memory_order_acquire); }
    LONG GetBits() const { return m_bits.load(std::memory_order_acquire); }
    // The disk meter raises the sample width it saw.
    void RaiseBits(LONG bits);

private:
    std::atomic<LONGLONG> m_peak{0};
    std::atomic<LONGLONG> m_average{0};
    std::atomic<LONGLONG> m_start{0};
    std::atomic<LONGLONG> m_last{0};
    std::atomic<LONG> m_cancelled{0};
    std::atomic<LONG> m_peakReset{1};
    std::atomic<LONG> m_bits{16};
};

// Times a pass for as long as it lives, unless cancelled.
class CTimingScope {
public:
    explicit CTimingScope(CTimingRecord& record) : m_record(record) { m_record.Start(); }
    ~CTimingScope() { m_record.Stop(); }
    void Cancel() { m_record.Cancel(); }
    CTimingScope(const CTimingScope&) = delete;
    CTimingScope& operator=(const CTimingScope&) = delete;

private:
    CTimingRecord& m_record;
};

class CWaveDevSet;

// The facade's transport stop resets the set's records, the disk ones with them.
void ResetLoadTimers(CWaveDevSet& set);

struct IAudDiskMeter {
    virtual HRESULT GetDiskLoad(float* load) = 0;

protected:
    ~IAudDiskMeter() = default;
};

struct IAudProcessorMeter {
    virtual HRESULT GetProcessorLoad(float* load) = 0;

protected:
    ~IAudProcessorMeter() = default;
};

// The loads of one device set's engine.
class CCpuDiskMeters : public IAudDiskMeter, public IAudProcessorMeter {
public:
    explicit CCpuDiskMeters(CWaveDevSet& set) : m_set(set) {}
    HRESULT GetDiskLoad(float* load) override;
    HRESULT GetProcessorLoad(float* load) override;
    // The engine root exists (the figures are 0 otherwise).
    void SetEngineOpen(BOOL open) { m_engineOpen.store(open ? 1 : 0, std::memory_order_release); }
    BOOL IsEngineOpen() const { return m_engineOpen.load(std::memory_order_acquire) != 0; }

private:
    CWaveDevSet& m_set;
    std::atomic<LONG> m_engineOpen{0};
};
