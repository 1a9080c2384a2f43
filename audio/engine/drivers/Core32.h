// The MME driver core over the waveOut and waveIn functions.
#pragma once

#include "audio/engine/drivers/WaveCore.h"

// The MME core's advise: marks a restart on the core's statistics and wakes the audio thread.
class CCore32Advise : public CAudCoreAdvise {
public:
    explicit CCore32Advise(CWaveCore* core) : m_core(core) {}
    void Resync() override;
    void SetResyncValue(LONG value) override;

private:
    CWaveCore* m_core;
};

class CCore32 : public CWaveCore {
public:
    BOOL Acquire() override;
    BOOL Release() override;
    DriverStreamHandle* CreateStreamHandle(LONG buffers, LONG baseBuffers, LONG bytesPerBuffer) override;
    void DestroyStreamHandle(DriverStreamHandle* handle) override;
    CAudCoreAdvise* GetAdvise() override { return &m_advise; }
    BOOL SetEvents(HANDLE bufferDone, HANDLE wake) override;
    HANDLE GetDoneEvent(DriverStreamHandle*) override { return m_doneEvent; }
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
    DWORD StartInput(DriverStreamHandle* handle) override;
    DWORD StopInput(DriverStreamHandle* handle) override;
    DWORD ResetInput(DriverStreamHandle* handle) override;
    DWORD GetInputPosition(DriverStreamHandle* handle) override;
    void OnInputDone(UINT message, DriverStreamHandle* handle, WAVEHDR* header) override;

    LONG UseCount() const { return m_useCount; }

private:
    LONG m_useCount = 0;
    HANDLE m_doneEvent = nullptr;
    CCore32Advise m_advise{this};
};

// A handle over page-locked blocks whose buffers share the given statistics; every core's
// handles are made here (null: bad sizes or no memory).
DriverStreamHandle* CreateLockedStreamHandle(LONG buffers, LONG baseBuffers, LONG bytesPerBuffer,
                                             CoreStatistics* statistics);
// Frees every page-locked block of a handle (also for handles of other cores).
void FreeStreamHandleBlocks(DriverStreamHandle* handle);
// The done step of the device set: the done buffer's word joins the running position and the
// done index moves on.
void AdvanceDoneIndex(DriverStreamHandle* handle);
