// Processor and disk load: four process-wide timing records of the real-time work, and the
// object that turns them into fractions of real time for the user interface.
#pragma once

#include <atomic>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// One timed kind of work, in performance-counter ticks. Written by one thread (the one doing
// the work), read by the user interface.
class CTimingRecord {
public:
    void Reset();
    void Start();
    // The new average, or the paused flag when paused (elapsed is then 0).
    LONGLONG Stop();
    // Stop with the counter given (for callers that read it themselves).
    LONGLONG StopAt(LONGLONG counter);
    void StartAt(LONGLONG counter);

    LONGLONG Last() const { return m_last.load(std::memory_order_acquire); }
    LONGLONG Average() const { return m_average.load(std::memory_order_acquire); }
    LONGLONG Elapsed() const { return m_elapsed.load(std::memory_order_acquire); }
    void SetPaused(BOOL on) { m_paused.store(on ? 1 : 0, std::memory_order_release); }
    void SetHold(BOOL on) { m_hold.store(on ? 1 : 0, std::memory_order_release); }
    void SetBits(LONG bits) { m_bits.store(bits, std::memory_order_release); }
    LONG Bits() const { return m_bits.load(std::memory_order_acquire); }

private:
    std::atomic<LONGLONG> m_last{0};
    std::atomic<LONGLONG> m_average{0};
    std::atomic<LONGLONG> m_start{0};
    std::atomic<LONGLONG> m_elapsed{0};
    std::atomic<LONG> m_paused{0};
    std::atomic<LONG> m_hold{1};
    std::atomic<LONG> m_bits{16};
};

CTimingRecord& TheDiskReadTimer();
CTimingRecord& TheDiskWriteTimer();
CTimingRecord& TheRenderTimer();
CTimingRecord& TheInputServiceTimer();
// The facade's transport stop resets all four.
void ResetLoadTimers();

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

class CCpuDiskMeters : public IAudDiskMeter, public IAudProcessorMeter {
public:
    HRESULT GetDiskLoad(float* load) override;
    HRESULT GetProcessorLoad(float* load) override;
    // The engine root exists (the figures are 0 otherwise).
    void SetEngineOpen(BOOL open) { m_engineOpen.store(open ? 1 : 0, std::memory_order_release); }
    BOOL IsEngineOpen() const { return m_engineOpen.load(std::memory_order_acquire) != 0; }

private:
    std::atomic<LONG> m_engineOpen{0};
};

CCpuDiskMeters& TheCpuDiskMeters();
