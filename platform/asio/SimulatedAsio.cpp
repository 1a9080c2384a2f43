/*
 * Stands in for an audio device with a timer. Start notes the tick count and starts the worker;
 * NextDue works out when the next buffer is complete, and RunDue calls Switch for each one due,
 * which loops outputs back to inputs and calls the host. m_lock guards the running state and the
 * switch count since Start, while position, stamp and rate are atomics. Buffers must exist before
 * Start and are replaced or freed only after Stop.
 */
#include "platform/asio/SimulatedAsio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/Time.h"

namespace talvo::asio {
namespace {

bool Same(double a, double b) { return std::fabs(a - b) < 0.5; }


}  // namespace

// m_config is declared first, so the rate and position can start from it and not from the
// moved-from argument.
SimulatedAsioDriver::SimulatedAsioDriver(SimulatedAsioConfig config) : m_config(std::move(config)), m_rate(m_config.rate), m_position(m_config.startPosition) {}

// The worker is stopped here because the members it uses are destroyed before the PacedWorker
// base.
SimulatedAsioDriver::~SimulatedAsioDriver() {
    Stop();
}

AsioError SimulatedAsioDriver::Init(AsioDriverInfo* info) {
    if (info) {
        info->driverVersion = 1;
        CopyTerminated(info->name, sizeof info->name, m_config.name);
        info->errorMessage[0] = 0;
    }
    m_initialised = true;
    return ASE_OK;
}

AsioError SimulatedAsioDriver::Exit() {
    Stop();
    DisposeBuffers();
    m_initialised = false;
    return ASE_OK;
}

AsioError SimulatedAsioDriver::Start() {
    if (!m_initialised || !m_buffers.Created()) return ASE_NotPresent;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A second Start returns before the start time is touched, so the running schedule does
        // not shift.
        if (m_running) return ASE_OK;
        m_running = true;
        m_startMs = GetTickCount64();
        m_sinceStart = 0;
        Changed();
    }
    StartThread(false);
    return ASE_OK;
}

AsioError SimulatedAsioDriver::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = false;
        Changed();
    }
    // Called with m_lock released, because RunDue needs that lock to see that m_running is false
    // and return.
    StopThread();
    return ASE_OK;
}

AsioError SimulatedAsioDriver::GetChannels(int32_t* inputs, int32_t* outputs) {
    if (!m_initialised) return ASE_NotPresent;
    if (inputs) *inputs = m_config.inputs;
    if (outputs) *outputs = m_config.outputs;
    return ASE_OK;
}

AsioError SimulatedAsioDriver::GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                             int32_t* granularity) {
    if (!m_initialised) return ASE_NotPresent;
    if (minimum) *minimum = m_config.minimum;
    if (maximum) *maximum = m_config.maximum;
    if (preferred) *preferred = m_config.preferred;
    if (granularity) *granularity = m_config.granularity;
    return ASE_OK;
}

AsioError SimulatedAsioDriver::CanSampleRate(double rate) {
    if (!m_initialised) return ASE_NotPresent;
    for (double r : m_config.rates)
        if (Same(r, rate)) return ASE_OK;
    return ASE_NoClock;
}

AsioError SimulatedAsioDriver::GetSampleRate(double* rate) {
    if (!m_initialised) return ASE_NotPresent;
    if (rate) *rate = m_rate;
    return ASE_OK;
}

AsioError SimulatedAsioDriver::SetSampleRate(double rate) {
    if (!m_initialised) return ASE_NotPresent;
    if (rate == 0.0) return ASE_OK;  // the external clock stays
    // A rate of 0.0 has already returned above, so it succeeds even on a driver whose rate cannot
    // be set.
    if (!m_config.hasClock) return ASE_NoClock;
    if (CanSampleRate(rate) != ASE_OK) return ASE_NoClock;
    m_rate = rate;
    return ASE_OK;
}

AsioError SimulatedAsioDriver::GetSamplePosition(int64_t* samples, int64_t* timeStamp) {
    if (!m_initialised) return ASE_NotPresent;
    if (samples) *samples = m_position.load();
    if (timeStamp) *timeStamp = m_stamp.load();
    return ASE_OK;
}

AsioError SimulatedAsioDriver::GetChannelInfo(AsioChannelInfo* info) {
    if (!m_initialised) return ASE_NotPresent;
    if (info == nullptr) return ASE_InvalidParameter;
    const int32_t limit = info->isInput ? m_config.inputs : m_config.outputs;
    if (info->channel < 0 || info->channel >= limit) return ASE_InvalidParameter;
    info->isActive = m_buffers.Has(info->isInput != 0, info->channel) ? 1 : 0;
    info->channelGroup = 0;
    info->type = m_config.type;
    CopyTerminated(info->name, sizeof info->name,
             std::string(info->isInput ? "In " : "Out ") + std::to_string(info->channel + 1));
    return ASE_OK;
}

AsioError SimulatedAsioDriver::CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames,
                                             AsioCallbacks* callbacks) {
    if (!m_initialised) return ASE_NotPresent;
    if (callbacks == nullptr || frames < m_config.minimum || frames > m_config.maximum) return ASE_InvalidParameter;
    Stop();
    const AsioError r =
        m_buffers.Create(infos, count, frames, m_config.inputs, m_config.outputs, SampleBytes(m_config.type));
    if (r != ASE_OK) return r;
    m_callbacks = callbacks;
    // The host is asked first whether it knows the selector and only then whether it wants time
    // info. The answer is kept, so Switch picks its callback without asking again.
    m_timeInfo = callbacks->Message(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) != 0 &&
                 callbacks->Message(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0;
    return ASE_OK;
}

AsioError SimulatedAsioDriver::DisposeBuffers() {
    if (!m_buffers.Created()) return ASE_InvalidParameter;
    Stop();
    m_buffers.Dispose();
    m_callbacks = nullptr;
    return ASE_OK;
}

AsioError SimulatedAsioDriver::ControlPanel() { return m_initialised ? ASE_OK : ASE_NotPresent; }
AsioError SimulatedAsioDriver::OutputReady() { return m_config.outputReady ? ASE_OK : ASE_NotPresent; }

// Switch k (from 0) falls due once k + 1 buffers have passed since Start.
ULONGLONG SimulatedAsioDriver::NextDue() {
    if (!m_running || m_buffers.Frames() <= 0) return mm::kNever;
    // Counted from Start and not from the last switch, so rounding does not add up: 256 frames at
    // 48000 fall due after 6, 11 and 16 ms, from 5.33, 10.67 and 16.
    const double ms = static_cast<double>(m_sinceStart + 1) * m_buffers.Frames() * 1000.0 / m_rate;
    // Rounding up keeps a switch from coming early; the 1e-9 stops floating-point error from
    // turning an exact 16 into 17.
    return m_startMs + static_cast<ULONGLONG>(std::ceil(ms - 1e-9));
}

void SimulatedAsioDriver::RunDue(ULONGLONG now) {
    // After a late wake-up the overdue switches run one after another. Each pass takes the lock
    // and asks NextDue afresh, so a Stop in between ends the loop.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (NextDue() > now) return;
            ++m_sinceStart;
        }
        Switch();
    }
}

void SimulatedAsioDriver::Switch() {
    const int32_t index = static_cast<int32_t>(m_switches.load() & 1);
    const size_t bytes = static_cast<size_t>(m_buffers.Frames()) * static_cast<size_t>(SampleBytes(m_config.type));
    // What the host wrote at the last switch comes back on the inputs now.
    for (int32_t i = 0; i < m_buffers.Count(); ++i) {
        const AsioBuffers::Channel& c = m_buffers.At(i);
        if (!c.input) continue;
        // Switch 3, for example, has index 1 and reads output half 0, which the host filled in
        // switch 2. An input whose number has no output buffer is silent.
        const AsioBuffers::Channel* out = m_buffers.Output(c.number);
        if (out) std::memcpy(c.half[index], out->half[1 - index], bytes);
        else std::memset(c.half[index], 0, bytes);
    }
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // Computed in double because counter times 1e9 can overflow 64 bits: at 10 MHz after about 922
    // seconds.
    const int64_t nanoseconds =
        frequency.QuadPart > 0 ? static_cast<int64_t>(static_cast<double>(counter.QuadPart) * 1e9 /
                                                      static_cast<double>(frequency.QuadPart))
                               : 0;
    m_stamp.store(nanoseconds);
    if (m_timeInfo) {
        // m_position is advanced only after the callback, so this is the position of the buffer's
        // first frame.
        m_time.samplePosition = m_position.load();
        m_time.systemTime = nanoseconds;
        m_time.sampleRate = m_rate;
        m_callbacks->BufferSwitchTimeInfo(&m_time, index, true);
    } else {
        m_callbacks->BufferSwitch(index, true);
    }
    m_position.fetch_add(m_buffers.Frames());
    m_switches.fetch_add(1);
}

}  // namespace talvo::asio
