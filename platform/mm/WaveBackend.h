// What a wave back end (virtual devices, ALSA PCM) offers the device calls of Wave.cpp.
#pragma once

#include <memory>
#include <string>

#include "platform/mm/Wave.h"
#include "platform/mm/WaveVirtual.h"

namespace talvo::mm {

struct WaveDeviceInfo {
    std::u16string name;
    WORD mid = 0;
    WORD pid = 0;
    MMVERSION version = 0x0100;
    DWORD formats = 0;
    WORD channels = 2;
    DWORD support = 0;
};

// One open device's data side. Output ports take the bytes as they are played; input ports
// fill the bytes as they are recorded.
class WavePort {
public:
    virtual ~WavePort() = default;
    virtual void Played(const BYTE* data, size_t bytes) {}
    virtual void Record(BYTE* data, size_t bytes);  // silence unless overridden
    // At close: the capture is complete.
    virtual void Finish() {}
    double clockRate = 1.0;  // device clock against the tick clock
    DWORD blockFrames = 0;   // input delivery block (0: 10 ms)
};

class WaveBackend {
public:
    virtual ~WaveBackend() = default;
    virtual UINT Count(bool input) = 0;
    virtual MMRESULT Info(bool input, UINT id, WaveDeviceInfo& info) = 0;
    // The device's own refusals of a format that is valid as such (rate, depth, allocation).
    virtual MMRESULT Check(bool input, UINT id, const WAVEFORMATEX* format) = 0;
    virtual MMRESULT Open(bool input, UINT id, const WAVEFORMATEX* format, std::unique_ptr<WavePort>& port) = 0;
};

// The virtual devices of the setup (null: the two defaults).
std::unique_ptr<WaveBackend> MakeWaveVirtualBackend(const TalvoWaveSetup* setup);
// Null where there is no sound hardware.
std::unique_ptr<WaveBackend> MakeWaveAlsaBackend();
// The back end in use (chosen at first use: TALVO_AUDIO, /dev/snd).
WaveBackend& CurrentWaveBackend();
size_t OpenWaveDeviceCount();
void ReplaceWaveBackend(std::unique_ptr<WaveBackend> backend);
// The format's bytes (18 + cbSize, at most 40 of them kept).
size_t WaveFormatSize(const WAVEFORMATEX* format);

}  // namespace talvo::mm
