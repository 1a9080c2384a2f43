// The ASIO driver core: the common driver-core operations over one ASIO driver at a time, each
// driver offered as stereo devices (one per pair of its channels). There is no buffer-done
// event: the driver's buffer switch runs the audio cycle on the driver's own thread.
#pragma once

#include <memory>
#include <mutex>

#include "audio/engine/drivers/AsioStreams.h"
#include "audio/engine/drivers/WaveCore.h"

// Marks a restart and wakes the audio thread as every core does; then, since no audio thread of
// its own runs, clears the mark again and has the render engine restart the devices itself.
class CCoreAsioAdvise final : public CAudCoreAdvise {
public:
    explicit CCoreAsioAdvise(CWaveCore* core) : m_core(core) {}
    void Resync() override;
    void SetResyncValue(LONG value) override;

private:
    CWaveCore* m_core;
};

class CCoreAsio final : public CWaveCore {
public:
    explicit CCoreAsio(talvo::asio::AsioHost& host);
    ~CCoreAsio();
    CCoreAsio(const CCoreAsio&) = delete;
    CCoreAsio& operator=(const CCoreAsio&) = delete;

    // Lists every installed driver's pairs; S_OK, or the stored failure.
    HRESULT Init();

    BOOL Acquire() override { return TRUE; }
    BOOL Release() override { return FALSE; }
    DriverStreamHandle* CreateStreamHandle(LONG buffers, LONG baseBuffers, LONG bytesPerBuffer) override;
    void DestroyStreamHandle(DriverStreamHandle* handle) override;
    CAudCoreAdvise* GetAdvise() override { return &m_advise; }
    BOOL SetEvents(HANDLE, HANDLE) override { return TRUE; }
    HANDLE GetDoneEvent(DriverStreamHandle*) override { return nullptr; }
    void GetNativeFormat(WAVEFORMATEX* format, LONG* packingMode) override;
    void MeasureBlockFrames(DriverStreamHandle* handle, LONG* frames) override;
    LONG GetOutputCount() override;
    DWORD GetOutputCaps(LONG device, DriverDeviceCaps* caps) override;
    DWORD OpenOutput(DriverStreamHandle* handle, LONG device, DWORD flags) override;
    DWORD CloseOutput(DriverStreamHandle* handle) override;
    DWORD PrepareOutputBuffer(DriverStreamHandle* handle, LONG buffer) override;
    DWORD UnprepareOutputBuffer(DriverStreamHandle* handle, LONG buffer) override;
    DWORD WriteOutputBuffer(DriverStreamHandle* handle, LONG buffer) override;
    DWORD PauseOutput(DriverStreamHandle* handle) override;
    DWORD RestartOutput(DriverStreamHandle* handle) override;
    DWORD ResetOutput(DriverStreamHandle* handle) override;
    DWORD GetOutputPosition(DriverStreamHandle* handle) override;
    void OnOutputDone(UINT message, DriverStreamHandle* handle, WAVEHDR* header) override;
    LONG GetInputCount() override;
    DWORD GetInputCaps(LONG device, DriverDeviceCaps* caps) override;
    DWORD OpenInput(DriverStreamHandle* handle, LONG device, DWORD flags) override;
    DWORD CloseInput(DriverStreamHandle* handle) override;
    DWORD PrepareInputBuffer(DriverStreamHandle* handle, LONG buffer) override;
    DWORD UnprepareInputBuffer(DriverStreamHandle* handle, LONG buffer) override;
    DWORD AddInputBuffer(DriverStreamHandle* handle, LONG buffer) override;
    DWORD PauseInput(DriverStreamHandle* handle) override;
    DWORD StartInput(DriverStreamHandle* handle) override;
    DWORD StopInput(DriverStreamHandle* handle) override;
    DWORD ResetInput(DriverStreamHandle*) override { return 0; }
    DWORD GetInputPosition(DriverStreamHandle* handle) override;
    void OnInputDone(UINT, DriverStreamHandle*, WAVEHDR*) override {}  // the buffer switch books inputs

    // Loads and initialises the driver of the first enabled output (else input); E_FAIL when a
    // driver is loaded already or it cannot be loaded; S_OK with nothing enabled.
    HRESULT LoadSelectedDriver();
    // Stops, drops the buffers and unloads the driver; with 'reload' loads the selected one again.
    void UnloadDriver(bool reload);
    // Unloads and reloads the driver (after a control panel: disposes its probe buffers first).
    void ReleaseDriver();
    // The driver's own settings window, after a release and a probe; S_OK without an enabled output.
    HRESULT ShowControlPanel();
    // The probe of the loaded driver (null name) or of a named one; 0 or the ASIO result.
    talvo::asio::AsioError ProbeDriver(const char* name, LONG* inputs, LONG* outputs);
    // After a probe: drops the probe buffers, with 'exit' also ASIOExit; the last step's result.
    talvo::asio::AsioError FinishProbe(bool exit);
    // Zeroes both halves of both driver buffers of the handle's pair ('bytes' each), when made.
    void ClearOutputHalves(DriverStreamHandle* handle, size_t bytes);
    // Exits the driver and forgets every pair.
    void Free();

    bool DriverLoaded() const { return m_loaded; }
    talvo::asio::AsioHost& Host() { return m_host; }
    CAsioStreams& Streams();

private:
    class Engine;
    class DeviceStreams;

    talvo::asio::AsioHost& m_host;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<DeviceStreams> m_streams;
    bool m_loaded = false;
    std::mutex m_unloadLock;  // unloading and reloading
    CCoreAsioAdvise m_advise{this};
};

// Selection of the ASIO driver model over the given host into a device set's slot: the core is
// made and initialised once per host (a later call answers S_OK with it); a failure is stored
// and answered, and leaves the slot empty.
HRESULT InitAsioCore(talvo::asio::AsioHost* host, std::unique_ptr<CCoreAsio>& slot, CWaveCore** core);
// Unloads the slot's driver and frees its lists (the driver-core teardown).
void FreeAsioCore(std::unique_ptr<CCoreAsio>& slot);
