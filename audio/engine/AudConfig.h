// The audio configuration as the sequencer glue asks it for the output latency.
#pragma once

#include "platform/win/Types.h"

struct IAudConfig {
    virtual ~IAudConfig() = default;
    virtual LONG GetCurrentDevice() = 0;
    // E_INVALIDARG for a device out of range.
    virtual HRESULT QueryDevice(LONG device, LONG* out) = 0;
    // The device's "LatencyMsec".
    virtual HRESULT GetLatencyMsec(LONG device, LONG* out) = 0;
    virtual void Release() = 0;
};
