// What tests add to the virtual MIDI devices: faults, a record of what each output was sent (also
// written as a Standard MIDI File), and scripts of what an input receives (also read from text).
// They answer for the device list set up last through TalvoMidiSetupTools.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/mm/VirtualMidi.h"

// TalvoMidiSetupVirtual with the list wrapped here, so that the calls below reach its devices.
MMRESULT TalvoMidiSetupTools(TalvoMidiSetup setup);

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
    // Run on the sending thread inside each long send before its bytes go out, as a port that
    // blocks in its write; the device is busy with the send meanwhile.
    std::function<void()> duringLongSend;
    // Run on the sending thread inside each short send once it is captured, before it goes on:
    // what the sender's state is at the moment a message goes out.
    std::function<void(DWORD message)> duringShortSend;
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
// Reads a script from text, one event a line ('#' starts a comment):
//   <ms> <hex bytes>             bytes as a device sends them (messages, system exclusive)
//   <ms> error <hex bytes>       an invalid message (MIM_ERROR), at most 4 bytes
//   <ms> longerror <hex bytes>   a broken system-exclusive piece (MIM_LONGERROR)
// FALSE on a line that is none of these; 'badLine' (1-based) then tells which.
BOOL TalvoMidiParseScript(const std::string& text, std::vector<TalvoMidiInEvent>& script, size_t* badLine);
// Writes the capture as a format-0 file: 'ppq' ticks per quarter at 'tempo' microseconds per
// quarter, ticks counted from the capture's origin. Channel and system-exclusive messages go
// in (those inside long buffers too); system common and real-time messages are left out, or with
// 'keepSystem' written as bare events (clock, song position, quarter frames: readers such as mido
// take them, a strict file reader may not). Written to a temporary name and renamed, so a failure
// leaves no half file. 'path' is UTF-8.
MMRESULT TalvoMidiOutWriteSmf(UINT id, const std::string& path, WORD ppq, DWORD tempo, bool keepSystem = false);

// An output (hearing no input) and an input plugged in, as a user plugs in a keyboard with its
// port: the names they are listed under; MMSYSERR_NOERROR when both were added.
MMRESULT TalvoMidiPlugInPair(const std::u16string& output, const std::u16string& input);
