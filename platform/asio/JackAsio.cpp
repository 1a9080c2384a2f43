/*
 * Bridges a JACK client to the ASIO buffer-switch model. Init opens the client and adds its ports,
 * CreateBuffers maps each buffer record to a port, and Start activates the client so that the
 * server calls Process. There port floats become 24-bit inputs, the host's BufferSwitch runs, and
 * its outputs become floats again. m_running decides whether a cycle plays or is silent, and the
 * client must be closed before the buffers it uses are freed.
 */
#include "platform/asio/JackAsio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace talvo::asio {
namespace {

constexpr float kScale = 8388608.0f;  // 2^23


int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

float Int24ToFloat(int32_t value) { return static_cast<float>(value) / kScale; }

int32_t FloatToInt24(float value) {
    // The negated comparison lets NaN, for which the test is false, enter this branch together
    // with values at or below -1.
    if (!(value > -1.0f)) return value != value ? 0 : -8388608;  // NaN is silence
    if (value >= 1.0f) return 8388607;
    // The clamp still matters below 1.0: the largest float under it, 1 - 2^-24, scales to
    // 8388607.5, which lrint in its default mode rounds to the even 8388608, one past the top.
    return std::clamp(static_cast<int32_t>(std::lrint(value * kScale)), -8388608, 8388607);
}

// Half of kMaxChannels for each direction keeps inputs plus outputs within kMaxChannels and each
// output number within m_outputUsed.
JackAsioDriver::JackAsioDriver(int32_t inputs, int32_t outputs)
    : m_inputs(std::clamp(inputs, 0, AsioBuffers::kMaxChannels / 2)),
      m_outputs(std::clamp(outputs, 0, AsioBuffers::kMaxChannels / 2)) {}

// Members are destroyed in reverse order of declaration, which would free m_buffers before
// m_client and its process thread; Exit closes the client first.
JackAsioDriver::~JackAsioDriver() { Exit(); }

AsioError JackAsioDriver::Init(AsioDriverInfo* info) {
    if (m_client && !m_client->Gone()) return ASE_OK;
    Exit();
    std::string error;
    auto client = jack::Client::Open(jack::kAudioClientName, *this, &error);
    if (!client) {
        if (info) CopyTerminated(info->errorMessage, sizeof info->errorMessage, error);
        return ASE_NotPresent;
    }
    // Ports must be numbered inputs first, then outputs, because the other methods compute an
    // output's port as m_inputs + channel: with 2 inputs, output 0 is port 2. On any other number
    // the local client is closed and m_client stays null.
    for (int32_t c = 0; c < m_inputs; ++c)
        if (client->AddPort("in_" + std::to_string(c + 1), true) != c) return ASE_HWMalfunction;
    for (int32_t c = 0; c < m_outputs; ++c)
        if (client->AddPort("out_" + std::to_string(c + 1), false) != m_inputs + c) return ASE_HWMalfunction;
    m_client = std::move(client);
    // The process thread uses this raw pointer because m_client.reset() nulls the unique_ptr
    // before the client's destructor runs, when a cycle may still be in progress.
    m_processClient = m_client.get();
    if (info) {
        info->driverVersion = 1;
        CopyTerminated(info->name, sizeof info->name, kJackDriverName);
        info->errorMessage[0] = 0;
    }
    return ASE_OK;
}

// Closing the client ends its process thread (deactivation alone does not once the server
// has gone), so the buffers go only after it.
AsioError JackAsioDriver::Exit() {
    Stop();
    m_client.reset();
    m_buffers.Dispose();
    m_callbacks = nullptr;
    return ASE_OK;
}

AsioError JackAsioDriver::Start() {
    if (!m_client || m_client->Gone()) return ASE_NotPresent;
    if (!m_buffers.Created()) return ASE_InvalidParameter;
    if (m_running.load()) return ASE_OK;
    m_index = 0;
    // Raised before Activate, because the first cycle may arrive before that call returns and
    // would otherwise be silent.
    m_running.store(true);
    if (!m_client->Activate()) {
        m_running.store(false);
        return ASE_HWMalfunction;
    }
    return ASE_OK;
}

AsioError JackAsioDriver::Stop() {
    // Lowered first, so a cycle that still arrives during deactivation writes silence and does not
    // call the host.
    m_running.store(false);
    if (m_client) m_client->Deactivate();
    return ASE_OK;
}

AsioError JackAsioDriver::GetChannels(int32_t* inputs, int32_t* outputs) {
    if (!m_client) return ASE_NotPresent;
    if (inputs) *inputs = m_inputs;
    if (outputs) *outputs = m_outputs;
    return ASE_OK;
}

AsioError JackAsioDriver::GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                        int32_t* granularity) {
    if (!m_client) return ASE_NotPresent;
    const auto size = static_cast<int32_t>(m_client->BufferSize());
    if (minimum) *minimum = size;
    if (maximum) *maximum = size;
    if (preferred) *preferred = size;
    if (granularity) *granularity = 0;
    return ASE_OK;
}

AsioError JackAsioDriver::CanSampleRate(double rate) {
    if (!m_client) return ASE_NotPresent;
    return std::fabs(rate - m_client->SampleRate()) < 0.5 ? ASE_OK : ASE_NoClock;
}

AsioError JackAsioDriver::GetSampleRate(double* rate) {
    if (!m_client) return ASE_NotPresent;
    if (rate) *rate = m_client->SampleRate();
    return ASE_OK;
}

// The server's rate is the only one; 0.0 (keep the clock) is accepted.
AsioError JackAsioDriver::SetSampleRate(double rate) {
    if (!m_client) return ASE_NotPresent;
    if (rate == 0.0) return ASE_OK;
    return CanSampleRate(rate);
}

AsioError JackAsioDriver::GetSamplePosition(int64_t* samples, int64_t* timeStamp) {
    if (!m_client) return ASE_NotPresent;
    if (samples) *samples = m_position.load();
    if (timeStamp) *timeStamp = m_stamp.load();
    return ASE_OK;
}

AsioError JackAsioDriver::GetChannelInfo(AsioChannelInfo* info) {
    if (!m_client) return ASE_NotPresent;
    if (info == nullptr) return ASE_InvalidParameter;
    const int32_t limit = info->isInput ? m_inputs : m_outputs;
    if (info->channel < 0 || info->channel >= limit) return ASE_InvalidParameter;
    info->isActive = m_buffers.Has(info->isInput != 0, info->channel) ? 1 : 0;
    info->channelGroup = 0;
    info->type = SampleType::Int32LSB24;
    CopyTerminated(info->name, sizeof info->name, std::string(info->isInput ? "in_" : "out_") + std::to_string(info->channel + 1));
    return ASE_OK;
}

AsioError JackAsioDriver::CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames,
                                        AsioCallbacks* callbacks) {
    if (!m_client || m_client->Gone()) return ASE_NotPresent;
    if (callbacks == nullptr || frames != static_cast<int32_t>(m_client->BufferSize())) return ASE_InvalidParameter;
    Stop();
    const AsioError r = m_buffers.Create(infos, count, frames, m_inputs, m_outputs, 4);
    if (r != ASE_OK) return r;
    std::fill(std::begin(m_outputUsed), std::end(m_outputUsed), false);
    for (int32_t i = 0; i < count; ++i) {
        if (!m_buffers.At(i).input) m_outputUsed[m_buffers.At(i).number] = true;
        m_portOf[i] = m_buffers.At(i).input ? m_buffers.At(i).number : m_inputs + m_buffers.At(i).number;
    }
    m_callbacks = callbacks;
    return ASE_OK;
}

AsioError JackAsioDriver::DisposeBuffers() {
    if (!m_buffers.Created()) return ASE_InvalidParameter;
    Stop();
    // Stop is not enough once the server has gone, so the client is closed before its buffers are
    // freed; later calls answer ASE_NotPresent until Init succeeds again.
    if (m_client && m_client->Gone()) m_client.reset();
    m_buffers.Dispose();
    m_callbacks = nullptr;
    return ASE_OK;
}

AsioError JackAsioDriver::ControlPanel() { return m_client ? ASE_OK : ASE_NotPresent; }
AsioError JackAsioDriver::OutputReady() { return ASE_NotPresent; }  // every cycle is one switch

std::string JackAsioDriver::PortName(int32_t channel, bool input) const {
    if (!m_client) return {};
    const int32_t limit = input ? m_inputs : m_outputs;
    if (channel < 0 || channel >= limit) return {};
    return m_client->PortName(input ? channel : m_inputs + channel);
}

void JackAsioDriver::Process(uint32_t frames) {
    // An input joined to one output reads that output's buffer itself: inputs are read before
    // any output is written.
    if (!m_running.load(std::memory_order_acquire) || frames != static_cast<uint32_t>(m_buffers.Frames())) {
        // Silence has to be written explicitly, both while stopped and when the server's period no
        // longer matches the created buffers.
        for (int32_t c = 0; c < m_outputs; ++c) std::memset(m_processClient->Buffer(m_inputs + c, frames), 0, frames * sizeof(float));
        return;
    }
    const int32_t index = m_index;
    for (int32_t i = 0; i < m_buffers.Count(); ++i) {
        const AsioBuffers::Channel& c = m_buffers.At(i);
        if (!c.input) continue;
        const float* from = m_processClient->Buffer(m_portOf[i], frames);
        auto* to = static_cast<int32_t*>(c.half[index]);
        for (uint32_t f = 0; f < frames; ++f) to[f] = FloatToInt24(from[f]);
    }
    m_stamp.store(NowNanoseconds(), std::memory_order_relaxed);
    // The host has to fill the output half before it returns: the loop below reads that same half
    // in the same cycle.
    m_callbacks.load(std::memory_order_acquire)->BufferSwitch(index, true);
    for (int32_t i = 0; i < m_buffers.Count(); ++i) {
        const AsioBuffers::Channel& c = m_buffers.At(i);
        if (c.input) continue;
        // Shifting up as unsigned drops the top byte, and the signed shift down copies bit 23 into
        // it: 0x00FFFFFF becomes -1.
        const auto* from = static_cast<const int32_t*>(c.half[index]);
        float* to = m_processClient->Buffer(m_portOf[i], frames);
        // The low 24 bits are the sample; sign-extend what the host left above them.
        for (uint32_t f = 0; f < frames; ++f)
            to[f] = Int24ToFloat(static_cast<int32_t>(static_cast<uint32_t>(from[f]) << 8) >> 8);
    }
    for (int32_t c = 0; c < m_outputs; ++c)
        if (!m_outputUsed[c]) std::memset(m_processClient->Buffer(m_inputs + c, frames), 0, frames * sizeof(float));
    // Added after the switch, so during BufferSwitch the position is that of the buffer's first
    // frame: with 256 frames 0, then 256, then 512.
    m_position.fetch_add(frames, std::memory_order_relaxed);
    m_index = 1 - index;
}

void JackAsioDriver::ServerGone() {
    m_running.store(false);
    // m_callbacks is null while no buffers exist, and then there is no host to tell. Nothing is
    // freed here; client and buffers last until the host disposes, exits or initialises again.
    if (AsioCallbacks* callbacks = m_callbacks.load()) callbacks->Message(kAsioResetRequest, 0, nullptr, nullptr);
}

}  // namespace talvo::asio
