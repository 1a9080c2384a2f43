// The driver core interface: one object per driver model (MME, kernel streaming, ASIO) with the
// device operations of the WinMM wave API; a device set streams through the one it has chosen.
#pragma once

#include <atomic>
#include <string>

#include "platform/mm/Wave.h"
#include "platform/win/Types.h"

namespace talvo::asio {
class AsioHost;
}
class CConfig;
class CWaveDevSet;

// Driver modes of the engine open, and the model index the engine keeps.
enum : int { kDriverModeMME = 32, kDriverModeKS = 2000, kDriverModeASIO = 666 };
enum : int { kDriverModelMME = 0, kDriverModelKS = 1, kDriverModelASIO = 2 };

// Open flags of the core's open operations.
#define CORE_OPEN_PROBE 0u
#define CORE_OPEN_EVENT 0x50000u
#define CORE_OPEN_FUNCTION 0x30000u

// Device description filled by GetOutputCaps / GetInputCaps.
struct DriverDeviceCaps {
    LONG kind = 0;  // 1 MME, 2 kernel streaming, 3 ASIO
    std::u16string name;
    DWORD flags = 0;
    WORD manufacturerId = 0;  // kind 1
    WORD productId = 0;
    DWORD driverVersion = 0;
    std::u16string driver1;  // kinds 2 and 3: the grouping string (hardware id, driver name)
    std::u16string driver2;  // kind 2: the device description
};

// Drift measurement words of a core (filled by the device set) and the resync marks.
struct CoreStatistics {
    LONG window[8];
    LONG windowSum;
    LONG measure[3];
    LONG resyncValue;
    LONG measure4;
    LONG putIndex;
    LONG takeIndex;
    LONG targetCount;
    LONG runningCount;
    LONG restartMark;
};

// One opened device direction: its buffers (page-locked, each starting on a 4096-byte boundary)
// and the bookkeeping the device set and the core share.
struct DriverStreamHandle {
    void* positionSink;
    void* referenceClock;
    void* ksDevice;
    void* ksPin;
    void* asioPair;
    CoreStatistics* statistics;
    DWORD* bufferWords;  // per buffer: frames, or the finish time when time stamps are on
    BYTE** dataPointers;
    WAVEFORMATEXTENSIBLE format;
    void* deviceHandle;  // MME: the HWAVEOUT or HWAVEIN; others: 1 while open
    DWORD openFlags;
    LONG startPosition;
    LONG runningPosition;
    DWORD lastDoneTime;
    LONG bytesPerBuffer;
    LONG doneIndex;
    LONG queuedIndex;
    LONG queuedCount;
    LONG positionReport;
    LONG syncFlag;
    LONG requeue;
    LONG trace;
    LONG deviceSetWord;
    LONG timeStamp;
    LONG firstAfterStart;
    LONG burst;
    LONG recordFlag;
    LONG nesting;
    LONG bufferCount;
    LONG totalQueued;
    LONG totalFinished;
    LONG baseBufferCount;
    WAVEHDR* headers;  // bufferCount of them
    size_t dataStride;
};

class CAudCoreAdvise {
public:
    virtual void Resync() = 0;
    virtual void SetResyncValue(LONG value) = 0;

protected:
    ~CAudCoreAdvise() = default;
};

class CWaveCore {
public:
    virtual BOOL Acquire() = 0;
    virtual BOOL Release() = 0;
    virtual DriverStreamHandle* CreateStreamHandle(LONG buffers, LONG baseBuffers, LONG bytesPerBuffer) = 0;
    virtual void DestroyStreamHandle(DriverStreamHandle* handle) = 0;
    virtual CAudCoreAdvise* GetAdvise() = 0;
    virtual BOOL SetEvents(HANDLE bufferDone, HANDLE wake) = 0;
    virtual HANDLE GetDoneEvent(DriverStreamHandle* handle) = 0;
    virtual void GetNativeFormat(WAVEFORMATEX* format, LONG* packingMode);
    virtual void MeasureBlockFrames(DriverStreamHandle* handle, LONG* frames) = 0;
    virtual LONG GetOutputCount() = 0;
    // WinMM-style codes: 0 success, 2 bad device id, 11 invalid parameter ...
    virtual DWORD GetOutputCaps(LONG device, DriverDeviceCaps* caps) = 0;
    virtual DWORD OpenOutput(DriverStreamHandle* handle, LONG device, DWORD flags) = 0;
    virtual DWORD CloseOutput(DriverStreamHandle* handle) = 0;
    virtual DWORD PrepareOutputBuffer(DriverStreamHandle* handle, LONG buffer) = 0;
    virtual DWORD UnprepareOutputBuffer(DriverStreamHandle* handle, LONG buffer) = 0;
    // 0 when the buffer is back from the driver, 1 while it is out, E_INVALIDARG for a bad
    // index. Base: the header's done flag.
    virtual HRESULT IsBufferBusy(DriverStreamHandle* handle, LONG buffer);
    virtual DWORD WriteOutputBuffer(DriverStreamHandle* handle, LONG buffer) = 0;
    virtual DWORD PauseOutput(DriverStreamHandle* handle) = 0;
    virtual DWORD RestartOutput(DriverStreamHandle* handle) = 0;
    virtual DWORD ResetOutput(DriverStreamHandle* handle) = 0;
    virtual DWORD GetOutputPosition(DriverStreamHandle* handle) = 0;
    virtual void OnOutputDone(UINT message, DriverStreamHandle* handle, WAVEHDR* header) = 0;
    virtual LONG GetInputCount() = 0;
    virtual DWORD GetInputCaps(LONG device, DriverDeviceCaps* caps) = 0;
    virtual DWORD OpenInput(DriverStreamHandle* handle, LONG device, DWORD flags) = 0;
    virtual DWORD CloseInput(DriverStreamHandle* handle) = 0;
    virtual DWORD PrepareInputBuffer(DriverStreamHandle* handle, LONG buffer) = 0;
    virtual DWORD UnprepareInputBuffer(DriverStreamHandle* handle, LONG buffer) = 0;
    virtual DWORD AddInputBuffer(DriverStreamHandle* handle, LONG buffer) = 0;
    virtual DWORD PauseInput(DriverStreamHandle* handle);
    virtual DWORD StartInput(DriverStreamHandle* handle) = 0;
    virtual DWORD StopInput(DriverStreamHandle* handle) = 0;
    virtual DWORD ResetInput(DriverStreamHandle* handle) = 0;
    virtual DWORD GetInputPosition(DriverStreamHandle* handle) = 0;
    virtual void OnInputDone(UINT message, DriverStreamHandle* handle, WAVEHDR* header) = 0;

    // The engine's settings the core reads (null: none, the defaults hold); handed in by whoever
    // selects the core, changed only while no device of the core streams.
    void AttachConfig(CConfig* config) { m_config.store(config, std::memory_order_release); }
    CConfig* Config() const { return m_config.load(std::memory_order_acquire); }
    // The device set the core was chosen into (null: none); its driver threads read the set's
    // figures and audio thread from it.
    void AttachSet(CWaveDevSet* set) { m_set.store(set, std::memory_order_release); }
    CWaveDevSet* Set() const { return m_set.load(std::memory_order_acquire); }
    // The model the core was chosen under (kDriverModel...), told by the choice that holds it.
    void AttachModel(int model) { m_model.store(model, std::memory_order_release); }
    int Model() const { return m_model.load(std::memory_order_acquire); }

    LONG m_buffersToRender = 0;
    CoreStatistics m_statistics{};

protected:
    ~CWaveCore() = default;

private:
    std::atomic<CConfig*> m_config{nullptr};
    std::atomic<int> m_model{kDriverModelMME};
    std::atomic<CWaveDevSet*> m_set{nullptr};
};

class CCoreAsio;

// The core a device set streams through and its model index (kDriverModel...); null before
// selection. Changed only while no device of the set streams; read on the audio thread.
class CDriverChoice {
public:
    CDriverChoice() = default;
    CDriverChoice(const CDriverChoice&) = delete;
    CDriverChoice& operator=(const CDriverChoice&) = delete;

    CWaveCore* Core() const { return m_core.load(std::memory_order_acquire); }
    int Model() const { return m_model.load(std::memory_order_acquire); }
    void Choose(CWaveCore* core, int model) {
        if (core) core->AttachModel(model);
        m_model.store(model, std::memory_order_release);
        m_core.store(core, std::memory_order_release);
    }
    // The chosen core when it is the ASIO core, else null.
    CCoreAsio* AsioCore() const;
    // The driver events of the choice (null until made): the audio thread waits on the wake
    // event, and with MME on the buffer-done event.
    HANDLE WakeEvent() const { return m_wake.load(std::memory_order_acquire); }
    HANDLE BufferDoneEvent() const { return m_bufferDone.load(std::memory_order_acquire); }
    void SetDriverEvents(HANDLE bufferDone, HANDLE wake) {
        m_bufferDone.store(bufferDone, std::memory_order_release);
        m_wake.store(wake, std::memory_order_release);
    }

private:
    std::atomic<CWaveCore*> m_core{nullptr};
    std::atomic<int> m_model{kDriverModelMME};
    std::atomic<HANDLE> m_bufferDone{nullptr};
    std::atomic<HANDLE> m_wake{nullptr};
};

// Fills a format block with PCM, 2 channels, 44100 Hz, 16 bits.
void SetDefaultStreamFormat(WAVEFORMATEXTENSIBLE* format);

// The engine root's driver events and core selection into a device set. The selected core reads
// config (null: no settings) and the set. The ASIO model needs the host of the installed drivers;
// without one it is absent and fails as with no driver installed.
HRESULT SelectDriverCore(CWaveDevSet& set, int driverMode, CConfig* config,
                         talvo::asio::AsioHost* asioHost = nullptr);
HRESULT CreateCoreEvents(CDriverChoice& choice);
void RegisterCoreEvents(const CDriverChoice& choice);
// MME: the buffer-done event; kernel streaming: the packet event of the set's main device; ASIO: null.
HANDLE GetBufferDoneEvent(const CWaveDevSet& set);
// The buffer-done event that a stop may set to wake a cycle waiting on it: only MME's, which is
// the driver's own. A kernel-streaming packet's event is the device's to set: set by anyone else,
// it says the packet is back while the device still fills it.
HANDLE GetWakeableBufferDoneEvent(const CWaveDevSet& set);
HRESULT ReleaseDriverCore(CWaveDevSet& set);
