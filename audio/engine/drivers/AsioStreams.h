// The streaming half of the ASIO driver core: pairs opened on stream handles, the driver
// buffers made at the first pause, the copies between the engine's interleaved stereo buffers
// and the driver's per-channel halves, and the buffer switch that runs the audio cycle on the
// driver's thread.
#pragma once

#include <vector>

#include "audio/engine/drivers/AsioPairs.h"

// What the buffer switch asks of the engine; the core's owner hands it in.
class IAsioCycle {
public:
    // The render engine exists and can render (no break in place).
    virtual BOOL CanRender() = 0;
    // The audio thread runs in ASIO mode and the device set is not stopping.
    virtual BOOL CycleAllowed() = 0;
    // One audio cycle on this thread (the audio thread's Run); FALSE when none ran (a stop got
    // in after CycleAllowed): the switch then plays silence.
    virtual BOOL RunCycle() = 0;
    // Break the render engine and tell it the devices failed (event 3, E_FAIL).
    virtual void DeviceFailed() = 0;
    virtual LONG BufferFrames() = 0;
    virtual LONG SampleRate() = 0;

protected:
    ~IAsioCycle() = default;
};

class CAsioStreams : public CAsioProbe {
public:
    CAsioStreams(talvo::asio::AsioHost& host, IAsioCycle& cycle);

    // 0, 2 index outside, 1 null handle, 4 already open, 32 the driver refused the format.
    DWORD Open(DriverStreamHandle* handle, bool input, LONG index);
    DWORD Close(DriverStreamHandle* handle, bool input);
    // The first pause after the first open makes the driver buffers: 0, 1 refused, 3 no pair.
    DWORD Pause(DriverStreamHandle* handle);
    DWORD Restart(DriverStreamHandle* handle);
    DWORD Reset(DriverStreamHandle* handle);
    DWORD WriteOutputBuffer(DriverStreamHandle* handle, LONG buffer);
    DWORD AddInputBuffer(DriverStreamHandle* handle, LONG buffer);
    // The low 32 bits of the driver's sample position; the whole of it in 'full'.
    DWORD Position(DriverStreamHandle* handle, LONGLONG* full);

    void BufferSwitch(int32_t index, bool directProcess) override;
    int32_t Message(int32_t selector, int32_t value, void* message, double* opt) override;

    // The buffer-info records made by the last pause, in order.
    LONG BufferInfoCount() const { return m_bufferInfoCount; }
    const talvo::asio::AsioBufferInfo& BufferInfo(LONG i) const { return m_bufferInfos[i]; }
    bool Started() const { return m_started; }
    bool Configured() const { return m_configured; }
    // ASIOStop; the next restart starts the driver again.
    void StopDriver();
    void SetReleasePending(bool pending) { m_releasePending = pending; }
    bool ReleasePending() const { return m_releasePending; }
    // The frames asked for when a driver leaves the buffer size to the host.
    void SetDeviceSetFrames(LONG frames) { m_deviceSetFrames = frames; }
    const CAsioSwitchTimes& SwitchTimes() const { return m_times; }

private:
    DWORD Configure(DriverStreamHandle* handle);
    void InputStep(DriverStreamHandle* handle);
    void NotifyDeviceFailure();

    IAsioCycle& m_cycle;
    std::vector<AsioPairEntry*> m_open;  // inputs first, each direction in entry order
    LONG m_openOutputs = 0, m_openInputs = 0;
    LONG m_preparations = 0;
    LONG m_bufferInfoCount = 0;
    bool m_configured = false;
    bool m_started = false;
    bool m_releasePending = false;
    int32_t m_half = 1;
    CAsioOverloadCount m_overload;
    CAsioSwitchTimes m_times;
};
