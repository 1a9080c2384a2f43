// The parts of the ASIO driver core that stand without a stream: probing a driver, the channel
// pairs every installed driver offers as stereo devices, their names, the stream-format rules
// of a channel's sample type, and the count of overloaded buffer switches.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/drivers/WaveCore.h"
#include "platform/asio/AsioHost.h"
#include "platform/win/Errors.h"

struct AsioPairEntry {
    LONG channelCount = 0;  // the driver's channels in this direction
    LONG firstChannel = 0;  // 0, 2, 4, ...
    char driverName[128] = {};
    char channelName[32] = {};
    LONG bufferInfoIndex = 0;
    DriverStreamHandle* handle = nullptr;
    LONG input = 0;
    talvo::asio::SampleType sampleType = talvo::asio::SampleType::Int16LSB;
};

// The driver state the probe and the enumeration share with the core: the host, the callback
// record, the buffer-info array and the reset flags the message callback sets.
class CAsioProbe : public talvo::asio::AsioCallbacks {
public:
    static constexpr LONG kMaxBufferInfos = 256;

    // 'deviceSetFrames': the frames to ask for when a driver leaves the size to the host.
    CAsioProbe(talvo::asio::AsioHost& host, LONG deviceSetFrames) : m_host(host), m_deviceSetFrames(deviceSetFrames) {}
    virtual ~CAsioProbe() = default;

    // Loads (with a name) and initialises a driver, reads its channels and buffer sizes, and
    // runs it briefly at its own rate; 0 (ASE_OK) or the failing call's result. Fewer than two
    // outputs is ASE_NotPresent. The driver stays loaded, probe buffers stay until disposed.
    talvo::asio::AsioError ProbeDriver(const char* name, LONG* inputs, LONG* outputs);
    // ASIODisposeBuffers when buffers were created (its result; else 0) and the records cleared.
    talvo::asio::AsioError DisposeBuffers();
    // A reset request that arrived (or a reconfiguration that failed before): clear it and drop
    // the buffers; forced, or after a failed reconfiguration, the devices are reconfigured too.
    // Only the first entrant works.
    void HandlePendingReset(bool forced = false);

    // Every installed driver's pairs, in list order; a driver that fails the probe offers none.
    // An odd channel count offers no pair for its last channel.
    HRESULT Enumerate();
    const std::vector<AsioPairEntry>& Outputs() const { return m_outputs; }
    const std::vector<AsioPairEntry>& Inputs() const { return m_inputs; }
    // 0, or 2 for an index outside the entries; the name "driver channel".
    DWORD GetCaps(bool output, LONG index, DriverDeviceCaps* caps) const;

    // The callbacks. The switch itself belongs to the streaming core; here it only hands the
    // buffers back at once.
    void BufferSwitch(int32_t index, bool directProcess) override;
    void SampleRateDidChange(double) override {}
    int32_t Message(int32_t selector, int32_t value, void* message, double* opt) override;
    talvo::asio::AsioTime* BufferSwitchTimeInfo(talvo::asio::AsioTime* time, int32_t index, bool direct) override;

    bool ResetRequested() const { return m_resetRequested.load(); }
    bool ReconfigureFailed() const { return m_reconfigureFailed; }
    bool BuffersCreated() const { return m_buffersCreated; }
    bool OutputReadySupported() const { return m_outputReady; }
    talvo::asio::AsioHost& Host() { return m_host; }

protected:
    // The devices' reconfiguration after a driver reset; the probe alone has none to do.
    virtual HRESULT ReconfigureDevices() { return S_OK; }

    talvo::asio::AsioHost& m_host;
    LONG m_deviceSetFrames;
    talvo::asio::AsioBufferInfo m_bufferInfos[kMaxBufferInfos] = {};
    bool m_buffersCreated = false;
    bool m_outputReady = false;
    std::atomic<bool> m_resetRequested{false};
    std::atomic<LONG> m_resetEntry{0};
    bool m_reconfigureFailed = false;
    bool m_haveTime = false;
    talvo::asio::AsioTime m_time;
    std::vector<AsioPairEntry> m_outputs;
    std::vector<AsioPairEntry> m_inputs;
};

// 0 when the channel's information reads, the driver takes the rate and the channel's sample
// type fits the format's bits and block align (the rules of CheckAsioChannelFormat over the
// driver's calls); negative otherwise.
LONG CheckAsioChannelFormat(talvo::asio::AsioHost& host, const WAVEFORMATEX& format, LONG channel, bool input);
// ASE_OK when the driver runs at the rate: set, or on its external clock when that runs at the
// rate (read back); ApplyAsioSampleRate.
talvo::asio::AsioError SetAsioDriverRate(talvo::asio::AsioHost& host, double rate);
// The stream format a pair's sample type asks for at 'rate'; false (the format untouched) for a
// type the engine cannot stream.
bool AsioNativeFormat(talvo::asio::SampleType type, LONG rate, WAVEFORMATEX* format, LONG* packing);

// The time of the last buffer switches as fractions of their buffer, kept by the switch thread
// in a ring made up front (the load figures of the driver's own thread).
class CAsioSwitchTimes {
public:
    static constexpr size_t kKept = size_t(1) << 16;
    CAsioSwitchTimes() : m_fractions(new float[kKept]()) {}
    void Note(double fraction) {
        const uint64_t n = m_count.load(std::memory_order_relaxed);
        m_fractions[n % kKept] = float(fraction);
        m_count.store(n + 1, std::memory_order_release);
    }
    // Switches noted since construction (the ring holds the last kKept of them).
    uint64_t Count() const { return m_count.load(std::memory_order_acquire); }
    // The kept fractions, oldest first; read while no switch runs.
    std::vector<float> Kept() const {
        const uint64_t n = Count();
        const uint64_t first = n > kKept ? n - kKept : 0;
        std::vector<float> out;
        out.reserve(size_t(n - first));
        for (uint64_t i = first; i < n; ++i) out.push_back(m_fractions[i % kKept]);
        return out;
    }

private:
    std::unique_ptr<float[]> m_fractions;
    std::atomic<uint64_t> m_count{0};
};

// Consecutive buffer switches that took at least 95 % of a buffer; more than four break the
// render engine.
class CAsioOverloadCount {
public:
    // Elapsed samples of one switch against its buffer; true when rendering must break.
    bool Note(double elapsedSamples, LONG bufferFrames) {
        if (elapsedSamples >= 0.95 * bufferFrames) return ++m_count > 4;
        m_count = 0;
        return false;
    }
    LONG Count() const { return m_count; }

private:
    LONG m_count = 0;
};
