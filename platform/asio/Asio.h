// The host face of the ASIO driver model: the records the host calls exchange, the driver's
// operations and the callbacks a driver makes into its host.
#pragma once

#include <cstdint>

namespace talvo::asio {

using AsioError = int32_t;
enum : AsioError {
    ASE_OK = 0,
    ASE_SUCCESS = 0x3f4847a0,  // answer of the message and future calls that were understood
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_NoClock = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoMemory = -994,
};

enum class SampleType : int32_t {
    Int16MSB = 0,
    Int24MSB = 1,
    Int32MSB = 2,
    Float32MSB = 3,
    Float64MSB = 4,
    Int16LSB = 16,
    Int24LSB = 17,
    Int32LSB = 18,
    Float32LSB = 19,
    Float64LSB = 20,
    Int32LSB16 = 24,
    Int32LSB18 = 25,
    Int32LSB20 = 26,
    Int32LSB24 = 27,
};
// Bytes of one sample of the type; 0 for a value outside the list.
int SampleBytes(SampleType type);

// Selectors of the message callback.
enum : int32_t {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
};

struct AsioDriverInfo {
    int32_t asioVersion = 2;
    int32_t driverVersion = 0;
    char name[32] = {};
    char errorMessage[124] = {};
    void* sysRef = nullptr;  // the host's main window, or null
};

struct AsioChannelInfo {
    int32_t channel = 0;  // in: the channel asked for
    int32_t isInput = 0;  // in
    int32_t isActive = 0;
    int32_t channelGroup = 0;
    SampleType type = SampleType::Int16LSB;
    char name[32] = {};  // always terminated
};

struct AsioBufferInfo {
    int32_t isInput = 0;
    int32_t channelNum = 0;
    void* buffers[2] = {nullptr, nullptr};  // the two halves, filled by CreateBuffers
};

struct AsioTime {
    int64_t samplePosition = 0;
    int64_t systemTime = 0;  // nanoseconds
    double sampleRate = 0;
    uint32_t flags = 0;
};

// The four callbacks of the host. BufferSwitch and BufferSwitchTimeInfo run on the driver's
// thread once a buffer; they must keep to real-time rules.
class AsioCallbacks {
public:
    virtual void BufferSwitch(int32_t doubleBufferIndex, bool directProcess) = 0;
    virtual void SampleRateDidChange(double rate) = 0;
    virtual int32_t Message(int32_t selector, int32_t value, void* message, double* opt) = 0;
    virtual AsioTime* BufferSwitchTimeInfo(AsioTime* time, int32_t doubleBufferIndex, bool directProcess) = 0;

protected:
    ~AsioCallbacks() = default;
};

// One loaded driver. Calls come from one host thread at a time; the callbacks come from the
// driver's own thread between Start and Stop.
class AsioDriver {
public:
    virtual ~AsioDriver() = default;
    virtual AsioError Init(AsioDriverInfo* info) = 0;
    virtual AsioError Exit() = 0;
    virtual AsioError Start() = 0;
    virtual AsioError Stop() = 0;
    virtual AsioError GetChannels(int32_t* inputs, int32_t* outputs) = 0;
    // 'preferred' may be -1: the driver leaves the size to the host.
    virtual AsioError GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) = 0;
    virtual AsioError CanSampleRate(double rate) = 0;
    virtual AsioError GetSampleRate(double* rate) = 0;
    virtual AsioError SetSampleRate(double rate) = 0;
    virtual AsioError GetSamplePosition(int64_t* samples, int64_t* timeStamp) = 0;
    virtual AsioError GetChannelInfo(AsioChannelInfo* info) = 0;
    virtual AsioError CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames, AsioCallbacks* callbacks) = 0;
    virtual AsioError DisposeBuffers() = 0;
    virtual AsioError ControlPanel() = 0;
    virtual AsioError OutputReady() = 0;
};

}  // namespace talvo::asio
