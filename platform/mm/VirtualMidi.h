// The virtual MIDI devices: our own calls to set up the device list and faults, to read what an
// output was sent and to script what an input receives. Output k loops back into input k when both
// exist, unless the setup says otherwise.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/mm/Midi.h"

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
};

// Two outputs and two inputs in loopback pairs, with a mapper onto output 0.
TalvoMidiSetup TalvoMidiDefaultSetup();
// Makes the virtual devices current with this list (captures, scripts and faults start empty).
// MMSYSERR_ALLOCATED while any MIDI device is open, MMSYSERR_INVALPARAM for a bad list.
MMRESULT TalvoMidiSetupVirtual(const TalvoMidiSetup& setup);

// Results the next calls give (0 = work normally). 'open' MMSYSERR_ALLOCATED makes the device
// look in use by another program, MMSYSERR_BADDEVICEID look gone, and so on.
struct TalvoMidiOutFaults {
    MMRESULT caps = MMSYSERR_NOERROR;
    MMRESULT open = MMSYSERR_NOERROR;
    MMRESULT shortMsg = MMSYSERR_NOERROR;
    MMRESULT longMsg = MMSYSERR_NOERROR;
    bool holdLongBuffers = false;  // sent long buffers stay queued (MHDR_INQUEUE) until released
    // Run on the opening (closing) thread inside the device's open (close), as a slow device
    // takes its time there; the device's capture and the other devices stay usable meanwhile.
    std::function<void()> duringOpen;
    std::function<void()> duringClose;
};
struct TalvoMidiInFaults {
    MMRESULT caps = MMSYSERR_NOERROR;
    MMRESULT open = MMSYSERR_NOERROR;
};
BOOL TalvoMidiOutSetFaults(UINT id, const TalvoMidiOutFaults& faults);
BOOL TalvoMidiInSetFaults(UINT id, const TalvoMidiInFaults& faults);

// What reached an output, in order, stamped with timeGetTime at the call.
struct TalvoMidiSent {
    DWORD time = 0;
    bool isLong = false;
    std::vector<BYTE> bytes;
};
std::vector<TalvoMidiSent> TalvoMidiOutCaptured(UINT id);
// Empties the capture; its time origin becomes now.
void TalvoMidiOutClearCapture(UINT id);
// The capture and its time origin (GetTickCount64 when it was last emptied), read together; FALSE
// for no such output.
BOOL TalvoMidiOutCaptureSince(UINT id, std::vector<TalvoMidiSent>* sent, ULONGLONG* origin);
// The patch (bank) or drum-key (patch) tables cached on an output, 128 words each.
BOOL TalvoMidiOutCachedPatches(UINT id, UINT bank, WORD patches[128]);
BOOL TalvoMidiOutCachedDrumPatches(UINT id, UINT patch, WORD keys[128]);
// Current volume of an output (what midiOutSetVolume stored).
DWORD TalvoMidiOutVolume(UINT id);

// One scripted input: 'time' in ms after midiInStart.
struct TalvoMidiInEvent {
    enum Kind {
        Short,      // 'message' packed as for midiOutShortMsg
        Bytes,      // raw bytes: a system-exclusive message, a piece of one, or several messages
        Error,      // an invalid message reported as MIM_ERROR with 'message'
        LongError,  // 'bytes' end in a broken system-exclusive message (MIM_LONGERROR)
    };
    DWORD time = 0;
    Kind kind = Short;
    DWORD message = 0;
    std::vector<BYTE> bytes;
};
// Played once, on the device's own thread, from the next midiInStart (at once if started);
// midiInStop and midiInReset drop the part not yet played. Times follow the tick clock, so the
// virtual clock (TalvoMmAdvance) paces it in tests.
BOOL TalvoMidiInSetScript(UINT id, const std::vector<TalvoMidiInEvent>& script);
