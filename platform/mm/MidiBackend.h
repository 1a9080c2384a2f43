// What a MIDI back end (virtual devices, ALSA sequencer) offers the device calls of Midi.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"

namespace talvo::mm {

// What a back end tells of a device (the virtual devices' description; loopback is theirs).
using MidiOutInfo = TalvoMidiOutDesc;
using MidiInInfo = TalvoMidiInDesc;

// What an input port hands to the device layer: raw MIDI bytes (whole messages or pieces of a
// system-exclusive message), an invalid short message, or a broken system-exclusive piece.
enum class InputKind { Bytes, Error, LongError };

class MidiInSink {
public:
    virtual ~MidiInSink() = default;
    // 'when' on the tick clock (GetTickCount64); the message is handed on at that time.
    virtual void Arrive(ULONGLONG when, InputKind kind, const BYTE* data, size_t size) = 0;
};

// Told by a port that a long buffer it took is out: one call a buffer, in the order taken, from
// any thread (it takes no lock). The device then hands the buffer back to its owner.
class MidiLongDataDone {
public:
    virtual void LongDataOut() = 0;

protected:
    ~MidiLongDataDone() = default;
};

class MidiOutPort {
public:
    virtual ~MidiOutPort() = default;
    // One whole short message (1 to 3 bytes), or the bytes of a long buffer.
    virtual MMRESULT Send(const BYTE* data, size_t size, bool isLong) = 0;
    // A long buffer's bytes; once they are out the port tells done (within the call, for a port
    // that writes them as it takes them). Nothing is told of a buffer the port refused.
    virtual MMRESULT SendLong(const BYTE* data, size_t size, MidiLongDataDone& done) = 0;
    // A port without volume control or a patch cache answers MMSYSERR_NOTSUPPORTED.
    virtual MMRESULT SetVolume(DWORD volume) = 0;
    virtual MMRESULT GetVolume(DWORD* volume) = 0;
    virtual MMRESULT CachePatches(UINT bank, WORD* patches, UINT flags) = 0;
    virtual MMRESULT CacheDrumPatches(UINT patch, WORD* keys, UINT flags) = 0;
};

class MidiInPort {
public:
    virtual ~MidiInPort() = default;
    // Input is handed to the sink from Start until Stop; the sink lives until the port is gone.
    virtual void Start(ULONGLONG startTime) = 0;
    virtual void Stop() = 0;
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    virtual UINT OutCount() = 0;
    virtual MMRESULT OutInfo(UINT id, MidiOutInfo& info) = 0;
    virtual MMRESULT OpenOut(UINT id, std::unique_ptr<MidiOutPort>& port) = 0;
    virtual UINT InCount() = 0;
    virtual MMRESULT InInfo(UINT id, MidiInInfo& info) = 0;
    virtual MMRESULT OpenIn(UINT id, MidiInSink* sink, std::unique_ptr<MidiInPort>& port) = 0;
    // The device the mapper (MIDI_MAPPER) plays through, or false when there is no mapper.
    virtual bool MapperTarget(UINT& id) = 0;
};

// Number of open devices of any kind.
size_t OpenDeviceCount();

std::unique_ptr<MidiBackend> MakeVirtualBackend();
std::unique_ptr<MidiBackend> MakeVirtualBackendWith(const TalvoMidiSetup& setup);
// Null when there is no sequencer.
std::unique_ptr<MidiBackend> MakeAlsaBackend();
MidiBackend* VirtualBackend();  // the virtual devices when they are current, else null
// The virtual devices are handed through the setup's wrap once made (TalvoMidiSetup::wrap): a
// test-support library wraps them there to script, fault and record them; the program gives none.
using VirtualMidiWrapper = decltype(TalvoMidiSetup::wrap);

// The back end's devices with the General MIDI software synthesizer after its outputs (when a
// SoundFont is found; SoftSynth.h), and the back end inside such a list (else 'backend').
std::unique_ptr<MidiBackend> WithSoftSynth(std::unique_ptr<MidiBackend> backend);
MidiBackend* WithoutSoftSynth(MidiBackend* backend);
// Runs f on the port of an open output while no send uses it; MMSYSERR_INVALHANDLE for a handle
// that is not one.
MMRESULT WithOpenOutPort(HMIDIOUT handle, const std::function<MMRESULT(MidiOutPort&)>& f);

// SendLong of a port that writes a long buffer as it takes it: Send, then done at once.
inline MMRESULT SendLongAtOnce(MidiOutPort& port, const BYTE* data, size_t size, MidiLongDataDone& done) {
    const MMRESULT r = port.Send(data, size, true);
    if (r == MMSYSERR_NOERROR) done.LongDataOut();
    return r;
}

// MMSYSERR_INVALPARAM for a header that is missing or too small.
MMRESULT CheckMidiHeader(const MIDIHDR* header, UINT size);
// Sets and clears a header's flags in one store, for a caller that polls them.
void SetMidiHeaderFlags(LPMIDIHDR header, DWORD set, DWORD clear);

// Length of a message that starts with 'status' (0 for a data byte, sysex or an undefined code).
size_t ShortMessageLength(BYTE status);
// Splits a long buffer for a port that sends system-exclusive data as it comes: f(true, ...)
// gets each run of system-exclusive bytes (from F0, or going on with one the buffer before left
// open, up to and with F7, or up to a status byte that breaks it off), f(false, ...) every other
// stretch (channel, common and real-time messages; a real-time byte inside a system-exclusive
// message comes on its own). 'inSysex' carries over from buffer to buffer.
template <class F>
void SplitLongBuffer(const BYTE* data, size_t size, bool& inSysex, F f) {
    size_t at = 0;
    while (at < size) {
        const BYTE b = data[at];
        if (b == 0xF0) inSysex = true;
        else if (b >= 0x80 && b < 0xF8 && b != 0xF7) inSysex = false;  // a status byte breaks it off
        if (inSysex) {
            if (b >= 0xF8) {
                f(false, data + at, size_t(1));
                ++at;
                continue;
            }
            size_t end = at + 1;
            if (b != 0xF7)
                while (end < size && data[end] < 0x80) ++end;
            if (b != 0xF7 && end < size && data[end] == 0xF7) ++end;
            if (data[end - 1] == 0xF7) inSysex = false;
            f(true, data + at, end - at);
            at = end;
            continue;
        }
        size_t end = at + 1;
        while (end < size && data[end] != 0xF0) ++end;
        f(false, data + at, end - at);
        at = end;
    }
}

// UTF-16 device name, cut to MAXPNAMELEN - 1 characters.
std::u16string DeviceNameFromUtf8(const std::string& utf8);

}  // namespace talvo::mm
