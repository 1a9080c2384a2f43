// The virtual wave devices (our own API): always present, the default where there is no sound
// hardware or TALVO_AUDIO=virtual. They keep time on the tick clock (monotonic, or the virtual
// clock of platform/win/Time.h; TalvoMmAdvance steps through their buffer completions).
// Outputs play into a WAV file, exactly the bytes queued (the default output into the file
// TALVO_WAVE_OUT names; TALVO_WAVE_OUT2, for tests, adds a second output "Virtual Wave Out 2"
// playing into the file it names); opens of one output playing at once are summed there at their
// places on the device's clock, in the format of the open that began the file, which is whole after
// every write and starts afresh at an open that finds no other; inputs record from a WAV file in
// driver-sized blocks (silence without a file, or after its end). TALVO_WAVE_OUT_DROPOUT=N, for
// tests, makes the default output refuse every Nth buffer queued on it, as a device that drops out.
#pragma once

#include <string>
#include <vector>

#include "platform/mm/MmSystem.h"

namespace talvo::mm {
class VirtualWaveWatch;
}

struct TalvoWaveDevice {
    std::u16string name;
    std::string wavPath;  // output: written as it plays; input: read (its format must be the one opened)
    WORD mid = 0;
    WORD pid = 0;
    MMVERSION version = 0x0100;
    DWORD support = 0;    // outputs' dwSupport
    DWORD formats = 0xFFF;
    WORD maxChannels = 8;
    std::vector<DWORD> refusedRates;
    std::vector<WORD> refusedBits;  // container bits (8, 16, 24, 32, 64)
    bool refuseFloat = false;
    bool refuseExtensible = false;
    double clockRate = 1.0;        // device clock against the tick clock (skew), 1.0 exact
    DWORD blockFrames = 0;         // input delivery block; 0: 10 ms at the open rate
    bool constantLowByte = false;  // 32-bit inputs: the low byte stays 0 (24-in-32 data)
    DWORD refuseEvery = 0;         // outputs: every Nth buffer queued is refused (a dropout); 0 none
};

struct TalvoWaveSetup {
    std::vector<TalvoWaveDevice> outputs;
    std::vector<TalvoWaveDevice> inputs;
    // What these devices ask before a format check and hand each opened port to (null: nothing;
    // WaveBackend.h). It outlives the devices.
    talvo::mm::VirtualWaveWatch* watch = nullptr;
};

// One output "Virtual Wave Out" and one input "Virtual Wave In", their files named by the
// environment as it stands now.
TalvoWaveSetup TalvoWaveDefaultSetup();

// Replaces the virtual devices (and makes them current); FALSE while any wave device is open.
BOOL TalvoWaveSetVirtualDevices(const TalvoWaveSetup& setup);
// Back to one output "Virtual Wave Out" and one input "Virtual Wave In"; FALSE while open.
BOOL TalvoWaveResetVirtualDevices();
