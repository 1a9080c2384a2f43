// MIDI output and input devices with the multimedia system's calls. Devices come from the
// virtual back end (always there, see VirtualMidi.h) or from the ALSA sequencer when
// /dev/snd/seq exists and TALVO_MIDI is not "virtual"; the General MIDI software synthesizer
// (SoftSynth.h) follows their outputs.
#pragma once

#include "platform/mm/MmSystem.h"

struct HMIDIOUT__;
typedef HMIDIOUT__* HMIDIOUT;
typedef HMIDIOUT* LPHMIDIOUT;
struct HMIDIIN__;
typedef HMIDIIN__* HMIDIIN;
typedef HMIDIIN* LPHMIDIIN;

#define MIDI_MAPPER (static_cast<UINT>(-1))

// wTechnology
#define MOD_MIDIPORT 1
#define MOD_SYNTH 2
#define MOD_SQSYNTH 3
#define MOD_FMSYNTH 4
#define MOD_MAPPER 5
#define MOD_WAVETABLE 6
#define MOD_SWSYNTH 7

// dwSupport
#define MIDICAPS_VOLUME 0x0001
#define MIDICAPS_LRVOLUME 0x0002
#define MIDICAPS_CACHE 0x0004
#define MIDICAPS_STREAM 0x0008

// 84 bytes as the system lays it out.
typedef struct tagMIDIOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
} MIDIOUTCAPSW, *LPMIDIOUTCAPSW;

// 76 bytes.
typedef struct tagMIDIINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwSupport;
} MIDIINCAPSW, *LPMIDIINCAPSW;

static_assert(sizeof(MIDIOUTCAPSW) == 84 && sizeof(MIDIINCAPSW) == 76);

typedef struct midihdr_tag {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    struct midihdr_tag* lpNext;
    DWORD_PTR reserved;
    DWORD dwOffset;
    DWORD_PTR dwReserved[8];
} MIDIHDR, *LPMIDIHDR;

// dwFlags of MIDIHDR
#define MHDR_DONE 0x00000001
#define MHDR_PREPARED 0x00000002
#define MHDR_INQUEUE 0x00000004
#define MHDR_ISSTRM 0x00000008

// Callback messages (also the values of the posted MM_* messages)
#define MIM_OPEN MM_MIM_OPEN
#define MIM_CLOSE MM_MIM_CLOSE
#define MIM_DATA MM_MIM_DATA
#define MIM_LONGDATA MM_MIM_LONGDATA
#define MIM_ERROR MM_MIM_ERROR
#define MIM_LONGERROR MM_MIM_LONGERROR
#define MIM_MOREDATA MM_MIM_MOREDATA
#define MOM_OPEN MM_MOM_OPEN
#define MOM_CLOSE MM_MOM_CLOSE
#define MOM_DONE MM_MOM_DONE

// Open flag of midiInOpen: also report MIM_MOREDATA (accepted; input is never held back here).
#define MIDI_IO_STATUS 0x00000020u

// midiOutCachePatches / midiOutCacheDrumPatches modes
#define MIDI_CACHE_ALL 1
#define MIDI_CACHE_BESTFIT 2
#define MIDI_CACHE_QUERY 3
#define MIDI_UNCACHE 4

typedef WORD PATCHARRAY[128];
typedef WORD* LPPATCHARRAY;
typedef WORD KEYARRAY[128];
typedef WORD* LPKEYARRAY;

// (handle, message, instance, param1, param2); cast to DWORD_PTR for the open call.
typedef void(CALLBACK* LPMIDIOUTCALLBACK)(HMIDIOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
typedef void(CALLBACK* LPMIDIINCALLBACK)(HMIDIIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

UINT midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsW(UINT_PTR deviceId, LPMIDIOUTCAPSW caps, UINT size);
MMRESULT midiOutGetErrorTextW(MMRESULT error, LPWSTR text, UINT size);
MMRESULT midiOutOpen(LPHMIDIOUT out, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT midiOutClose(HMIDIOUT out);
MMRESULT midiOutPrepareHeader(HMIDIOUT out, LPMIDIHDR header, UINT size);
MMRESULT midiOutUnprepareHeader(HMIDIOUT out, LPMIDIHDR header, UINT size);
// status | data1 << 8 | data2 << 16; a first byte below 0x80 continues the running status.
MMRESULT midiOutShortMsg(HMIDIOUT out, DWORD message);
MMRESULT midiOutLongMsg(HMIDIOUT out, LPMIDIHDR header, UINT size);
// Ends sounding notes (note-off for each, then sustain off on every channel) and hands back
// every queued long buffer marked done.
MMRESULT midiOutReset(HMIDIOUT out);
MMRESULT midiOutGetVolume(HMIDIOUT out, LPDWORD volume);
MMRESULT midiOutSetVolume(HMIDIOUT out, DWORD volume);
MMRESULT midiOutCachePatches(HMIDIOUT out, UINT bank, LPWORD patches, UINT flags);
MMRESULT midiOutCacheDrumPatches(HMIDIOUT out, UINT patch, LPWORD keys, UINT flags);
MMRESULT midiOutGetID(HMIDIOUT out, LPUINT deviceId);

UINT midiInGetNumDevs();
MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, LPMIDIINCAPSW caps, UINT size);
MMRESULT midiInGetErrorTextW(MMRESULT error, LPWSTR text, UINT size);
MMRESULT midiInOpen(LPHMIDIIN in, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT midiInClose(HMIDIIN in);
MMRESULT midiInPrepareHeader(HMIDIIN in, LPMIDIHDR header, UINT size);
MMRESULT midiInUnprepareHeader(HMIDIIN in, LPMIDIHDR header, UINT size);
MMRESULT midiInAddBuffer(HMIDIIN in, LPMIDIHDR header, UINT size);
// Starting sets the time stamps (ms) back to 0.
MMRESULT midiInStart(HMIDIIN in);
// Hands back a partly filled buffer; empty ones stay queued.
MMRESULT midiInStop(HMIDIIN in);
// Stops input and hands back every queued buffer marked done.
MMRESULT midiInReset(HMIDIIN in);
MMRESULT midiInGetID(HMIDIIN in, LPUINT deviceId);
// Our own call: system-exclusive bytes an open input lost because no buffer was queued (any
// back end); 0 for a handle that is none.
size_t TalvoMidiInDropped(HMIDIIN in);
// Our own call, for tests: the references held to an open device's object (its handle list's
// among them); 0 for a handle that is none. Read without taking one.
long TalvoMidiOutHolders(HMIDIOUT out);
long TalvoMidiInHolders(HMIDIIN in);

#ifndef midiOutGetDevCaps
#define midiOutGetDevCaps midiOutGetDevCapsW
#define midiInGetDevCaps midiInGetDevCapsW
#define midiOutGetErrorText midiOutGetErrorTextW
#define midiInGetErrorText midiInGetErrorTextW
#define MIDIOUTCAPS MIDIOUTCAPSW
#define MIDIINCAPS MIDIINCAPSW
#endif
