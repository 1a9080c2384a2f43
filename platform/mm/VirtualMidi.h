// The virtual MIDI devices, a device kind of our own: their list, and the call that makes a list
// current. Output k loops back into input k when both exist, unless the setup says otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mm/Midi.h"

namespace talvo::mm {
class MidiBackend;
}

struct TalvoMidiOutDesc {
    std::u16string name;
    WORD mid = 0;
    WORD pid = 0;
    MMVERSION version = 0x0100;
    WORD technology = MOD_MIDIPORT;
    WORD voices = 0;
    WORD notes = 0;
    WORD channelMask = 0xFFFF;
    DWORD support = MIDICAPS_VOLUME | MIDICAPS_LRVOLUME | MIDICAPS_CACHE;
    int loopbackInput = -2;  // input that hears this output; -2 the same index, -1 none
};

struct TalvoMidiInDesc {
    std::u16string name;
    WORD mid = 0;
    WORD pid = 0;
    MMVERSION version = 0x0100;
    DWORD support = 0;
};

struct TalvoMidiSetup {
    std::vector<TalvoMidiOutDesc> outputs;
    std::vector<TalvoMidiInDesc> inputs;
    bool mapper = true;     // MIDI_MAPPER exists and plays through mapperTarget
    UINT mapperTarget = 0;
    // The General MIDI software synthesizer follows the outputs (when a SoundFont is found), as
    // it does in the list the program gets without a setup.
    bool softSynth = false;
    // What the list is handed through once made (null: nothing): test support wraps it there to
    // script, fault and record its devices (MidiBackend.h).
    std::unique_ptr<talvo::mm::MidiBackend> (*wrap)(std::unique_ptr<talvo::mm::MidiBackend> devices) = nullptr;
};

// Two outputs and two inputs in loopback pairs, with a mapper onto output 0.
TalvoMidiSetup TalvoMidiDefaultSetup();
// Makes the virtual devices current with this list (what tests add to them starts empty).
// MMSYSERR_ALLOCATED while any MIDI device is open, MMSYSERR_INVALPARAM for a bad list.
MMRESULT TalvoMidiSetupVirtual(const TalvoMidiSetup& setup);

// A device plugged in while the program runs: listed after those there are (their numbers stay),
// and the program's windows told as the system tells them (WM_DEVICECHANGE). MMSYSERR_NODRIVER
// when the virtual devices are not current, MMSYSERR_INVALPARAM for a nameless device.
MMRESULT TalvoMidiAddVirtualOutput(const TalvoMidiOutDesc& desc);
MMRESULT TalvoMidiAddVirtualInput(const TalvoMidiInDesc& desc);
