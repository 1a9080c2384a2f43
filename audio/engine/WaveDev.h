// Device objects of the device set: one per enabled device, owning its driver stream handle.
#pragma once

#include "audio/engine/DcFilter.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/win/Errors.h"

class CConfig;

class CWaveDev {
public:
    CWaveDev() = default;
    virtual ~CWaveDev();
    CWaveDev(const CWaveDev&) = delete;
    CWaveDev& operator=(const CWaveDev&) = delete;

    virtual BOOL IsEnabled() const = 0;
    void SetEnabled(BOOL enabled) { m_enabled = enabled ? TRUE : FALSE; }
    virtual DWORD GetDevicePosition() = 0;

    // (buffers + spare) buffers of bytes each on the chosen core; an existing handle stays.
    HRESULT CreateHandle(LONG buffers, LONG spareBuffers, LONG bytes);
    void ReleaseHandle();
    // Non-zero while buffer k is with the driver; E_FAIL without a handle.
    HRESULT IsBufferBusy(LONG k) const;
    HRESULT IsBufferOutOfQueue(LONG k) const;
    LONG GetBufferBytes(LONG k) const;
    CWaveCore* Core() const;

    DriverStreamHandle* m_handle = nullptr;
    const CDriverChoice* m_driver = nullptr;  // the set's core choice (null: no core)
    DWORD m_startDevicePosition = 0;
    BOOL m_enabled = FALSE;
    BOOL m_enabledInSet = FALSE;
    LONG m_driverEntryIndex = -1;
};

class CWaveOutDev : public CWaveDev {
public:
    // Also true while "AlwaysOpenAllDevices" is set.
    BOOL IsEnabled() const override;
    DWORD GetDevicePosition() override;
    DWORD m_position = 0;
    const CConfig* m_config = nullptr;  // the set's settings (null: none)
};

class CWaveInDev : public CWaveDev {
public:
    CWaveInDev() { DcFilterClear(&m_dcState); }
    BOOL IsEnabled() const override { return m_enabled; }
    DWORD GetDevicePosition() override;
    DWORD m_position = 0;
    DcFilterState m_dcState;
};
