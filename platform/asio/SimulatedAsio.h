// A driver without hardware: its buffer switches fall due on the tick clock (virtual in tests),
// every input channel hears the output channel of its number one buffer later. Channel counts,
// sample type, buffer sizes, rates and where its sample position starts are set when it is made.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/asio/Asio.h"
#include "platform/asio/AsioBuffers.h"
#include "platform/mm/PacedWorker.h"

namespace talvo::asio {

struct SimulatedAsioConfig {
    std::string name = "Simulated";
    int32_t inputs = 2;
    int32_t outputs = 2;
    SampleType type = SampleType::Int32LSB24;
    int32_t minimum = 64;
    int32_t maximum = 2048;
    int32_t preferred = 256;  // -1: the host chooses
    int32_t granularity = -1;  // powers of two
    std::vector<double> rates = {44100, 48000, 88200, 96000};
    double rate = 48000;
    bool hasClock = true;  // false: SetSampleRate answers ASE_NoClock
    bool outputReady = true;
    int64_t startPosition = 0;  // a device's sample counter need not start at 0, nor stay below 32 bits
};

class SimulatedAsioDriver final : public AsioDriver, private mm::PacedWorker {
public:
    explicit SimulatedAsioDriver(SimulatedAsioConfig config);
    ~SimulatedAsioDriver() override;

    AsioError Init(AsioDriverInfo* info) override;
    AsioError Exit() override;
    AsioError Start() override;
    AsioError Stop() override;
    AsioError GetChannels(int32_t* inputs, int32_t* outputs) override;
    AsioError GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override;
    AsioError CanSampleRate(double rate) override;
    AsioError GetSampleRate(double* rate) override;
    AsioError SetSampleRate(double rate) override;
    AsioError GetSamplePosition(int64_t* samples, int64_t* timeStamp) override;
    AsioError GetChannelInfo(AsioChannelInfo* info) override;
    AsioError CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames, AsioCallbacks* callbacks) override;
    AsioError DisposeBuffers() override;
    AsioError ControlPanel() override;
    AsioError OutputReady() override;

    int64_t Switches() const { return m_switches.load(); }
    const SimulatedAsioConfig& Config() const { return m_config; }

private:
    ULONGLONG NextDue() override;
    void RunDue(ULONGLONG now) override;
    void Switch();

    const SimulatedAsioConfig m_config;
    bool m_initialised = false;
    bool m_running = false;  // under m_lock
    std::atomic<double> m_rate;  // may be set while switching
    AsioBuffers m_buffers;
    AsioCallbacks* m_callbacks = nullptr;
    bool m_timeInfo = false;
    ULONGLONG m_startMs = 0;
    uint64_t m_sinceStart = 0;  // switches since Start, on the worker
    std::atomic<int64_t> m_position;
    std::atomic<int64_t> m_switches{0};
    std::atomic<int64_t> m_stamp{0};
    AsioTime m_time;
};

}  // namespace talvo::asio
