// The driver over a JACK server: our client's input and output ports are its channels, the
// server's process callback is the buffer switch, its period the buffer size and its rate the
// only sample rate. Channels are Int32LSB24 and convert to and from the server's float exactly
// (value / 2^23). When the server goes away the host gets a reset request; with no server,
// Init answers ASE_NotPresent.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/asio/Asio.h"
#include "platform/asio/AsioBuffers.h"
#include "platform/jack/JackClient.h"

namespace talvo::asio {

inline constexpr const char* kJackDriverName = "JACK";

class JackAsioDriver final : public AsioDriver, private jack::ClientHandler {
public:
    JackAsioDriver(int32_t inputs, int32_t outputs);
    ~JackAsioDriver() override;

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

    // While initialised: our client (to connect its ports), or null.
    jack::Client* Client() const { return m_client.get(); }
    // The port of a channel, for connections.
    std::string PortName(int32_t channel, bool input) const;

private:
    void Process(uint32_t frames) override;
    void ServerGone() override;

    const int32_t m_inputs;
    const int32_t m_outputs;
    std::unique_ptr<jack::Client> m_client;
    // The same client for the process thread, set only while no process thread runs.
    jack::Client* m_processClient = nullptr;
    AsioBuffers m_buffers;
    // Set before the client is active; read on the process thread and by the shutdown notice.
    std::atomic<AsioCallbacks*> m_callbacks{nullptr};
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_position{0};
    std::atomic<int64_t> m_stamp{0};
    int32_t m_index = 0;  // the half of the next switch, on the process thread
    int m_portOf[AsioBuffers::kMaxChannels] = {};  // our port of each buffer record
    bool m_outputUsed[AsioBuffers::kMaxChannels / 2] = {};
};

// The exact conversions of the Int32LSB24 channels: a right-aligned 24-bit value v is v / 2^23;
// floats outside [-1, 1) are clipped.
float Int24ToFloat(int32_t value);
int32_t FloatToInt24(float value);

}  // namespace talvo::asio
