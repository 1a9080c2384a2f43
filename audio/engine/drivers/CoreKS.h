// The kernel-streaming driver core: every audio filter offered as stereo devices, one per pair of
// its channels; the pairs of a filter share one multi-channel pin, made at the first open and
// closed at the last, and a packet goes to the pin once every pair sharing it has handed in
// that buffer.
#pragma once

#include <vector>

#include "audio/engine/drivers/Core32.h"
#include "audio/engine/drivers/KsFilters.h"
#include "audio/engine/drivers/WaveCore.h"

class CPCMAudioFilter;
class CKsPin;

struct KsDeviceEntry {
    CPCMAudioFilter* filter;
    LONG firstChannel;
    LONG channels;
};

class CCoreKS final : public CWaveCore {
public:
    // The filter lists of the device set that owns the core (they outlive it).
    explicit CCoreKS(CKsFilterLists& lists) : m_lists(lists) {}
    ~CCoreKS() { Free(); }
    CCoreKS(const CCoreKS&) = delete;
    CCoreKS& operator=(const CCoreKS&) = delete;

    BOOL Acquire() override { return TRUE; }
    BOOL Release() override { return FALSE; }
    DriverStreamHandle* CreateStreamHandle(LONG buffers, LONG baseBuffers, LONG bytesPerBuffer) override;
    void DestroyStreamHandle(DriverStreamHandle* handle) override;
    CAudCoreAdvise* GetAdvise() override { return &m_advise; }
    BOOL SetEvents(HANDLE, HANDLE) override { return TRUE; }
    HANDLE GetDoneEvent(DriverStreamHandle* handle) override;
    HRESULT IsBufferBusy(DriverStreamHandle* handle, LONG buffer) override;
    void MeasureBlockFrames(DriverStreamHandle* handle, LONG* frames) override;
    LONG GetOutputCount() override { return LONG(m_render.size()); }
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
    LONG GetInputCount() override { return LONG(m_capture.size()); }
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
    void OnInputDone(UINT message, DriverStreamHandle* handle, WAVEHDR* header) override;

    // Builds the entries of every render and capture filter; S_FALSE when kernel streaming is
    // not usable (no devices then). The core holds the discovery lists while it has entries.
    HRESULT Init();
    // Forgets the entries and lets go of the discovery lists.
    void Free();
    // The pin a handle holds (null: none).
    static CKsPin* PinOf(DriverStreamHandle* handle);
    // The discovery lists the core points into.
    CKsFilterLists& Lists() { return m_lists; }

private:
    DWORD Caps(const std::vector<KsDeviceEntry>& entries, LONG device, DWORD flags, DriverDeviceCaps* caps);
    DWORD Open(DriverStreamHandle* h, LONG device, bool capture);
    DWORD Close(DriverStreamHandle* h, bool capture);
    DWORD Pause(DriverStreamHandle* h);
    DWORD Run(DriverStreamHandle* h);
    DWORD Stop(DriverStreamHandle* h, bool earlyWhenStopped);
    DWORD Turn(DriverStreamHandle* h, LONG buffer, bool read);
    DWORD Position(DriverStreamHandle* h);

    std::vector<KsDeviceEntry> m_render, m_capture;
    bool m_holdsLists = false;
    CoreStatistics m_handleStatistics{};
    CCore32Advise m_advise{this};
    CKsFilterLists& m_lists;
};

// Driver mode 2000's selection step into the given core (a device set's own) and the release at
// engine close: the core's entries go; its discovery lists go too unless another core holds them.
HRESULT InitKernelStreamingCore(CCoreKS& core);
HRESULT FreeKernelStreamingDevices(CCoreKS& core);
