// The wave profiler's test format: the format record it opens the devices with, and the engine's
// buffer length in frames that goes with it (a fixed 63 KiB of samples).
#pragma once

#include "platform/mm/WaveFormat.h"
#include "platform/win/Errors.h"

// What the profiler's format sets in the engine.
struct IProfilerFormatTarget {
    virtual void SetDeviceFormat(DWORD rate, WORD bits) = 0;
    virtual void SetBufferFrames(DWORD frames) = 0;

protected:
    ~IProfilerFormatTarget() = default;
};

// Plain PCM for 16 bits or less or without the extensible flag, else extensible PCM in a
// container of whole bytes. E_INVALIDARG (nothing set) for a format of no bytes per frame.
HRESULT SetProfilerWaveFormat(WAVEFORMATEXTENSIBLE* format, DWORD rate, WORD channels, WORD bits,
                              WORD bytesPerSample, BOOL extensible, IProfilerFormatTarget* engine);
