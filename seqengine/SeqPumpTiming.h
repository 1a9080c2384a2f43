// The pump interval and the audio latency the pump's lookahead is made of, one set per engine.
// The editing thread sets them; the play thread, the MIDI timer pass and the audio thread read
// them without a lock or an allocation.
#pragma once

#include <atomic>

class CSeqPumpTiming {
public:
    static constexpr int kDefaultPumpIntervalMsec = 500;
    static constexpr int kDefaultAudioLatencyMsec = 100;
    static constexpr int kMinPumpIntervalMsec = 20;

    // At least kMinPumpIntervalMsec.
    void SetPumpInterval(int msec) {
        m_pumpIntervalMsec.store(msec >= kMinPumpIntervalMsec ? msec : kMinPumpIntervalMsec,
                                 std::memory_order_relaxed);
    }
    int GetPumpIntervalMsec() const { return m_pumpIntervalMsec.load(std::memory_order_relaxed); }
    void SetAudioLatency(int msec) { m_audioLatencyMsec.store(msec, std::memory_order_relaxed); }
    int GetAudioLatencyMsec() const { return m_audioLatencyMsec.load(std::memory_order_relaxed); }
    // The pump interval while the latency is under half of it, else three latencies.
    int GetLookaheadMsec() const;

    // The values of an engine whose maker gave it none (never changed).
    static const CSeqPumpTiming& Defaults();

private:
    std::atomic<int> m_pumpIntervalMsec{kDefaultPumpIntervalMsec};
    std::atomic<int> m_audioLatencyMsec{kDefaultAudioLatencyMsec};
};
