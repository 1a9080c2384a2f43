// Wave output and input devices (the waveOut and waveIn families), times in MMTIME.
#pragma once

#include "platform/mm/MmSystem.h"
#include "platform/mm/WaveFormat.h"

struct HWAVEOUT__;
typedef HWAVEOUT__* HWAVEOUT;
typedef HWAVEOUT* LPHWAVEOUT;
struct HWAVEIN__;
typedef HWAVEIN__* HWAVEIN;
typedef HWAVEIN* LPHWAVEIN;

#define WAVE_MAPPER ((UINT)-1)

// Open flags besides the CALLBACK_ kinds.
#define WAVE_FORMAT_QUERY 0x0001
#define WAVE_ALLOWSYNC 0x0002
#define WAVE_MAPPED 0x0004
#define WAVE_FORMAT_DIRECT 0x0008

#define WAVERR_BASE 32
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34
#define WAVERR_SYNC 35

#define WOM_OPEN 0x3BB
#define WOM_CLOSE 0x3BC
#define WOM_DONE 0x3BD
#define WIM_OPEN 0x3BE
#define WIM_CLOSE 0x3BF
#define WIM_DATA 0x3C0
#define MM_WOM_OPEN WOM_OPEN
#define MM_WOM_CLOSE WOM_CLOSE
#define MM_WOM_DONE WOM_DONE
#define MM_WIM_OPEN WIM_OPEN
#define MM_WIM_CLOSE WIM_CLOSE
#define MM_WIM_DATA WIM_DATA

typedef struct wavehdr_tag {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;  // the driver sets WHDR_DONE last, so polling it is safe
    DWORD dwLoops;
    struct wavehdr_tag* lpNext;
    DWORD_PTR reserved;
} WAVEHDR, *PWAVEHDR, *LPWAVEHDR;

#define WHDR_DONE 0x00000001
#define WHDR_PREPARED 0x00000002
#define WHDR_BEGINLOOP 0x00000004
#define WHDR_ENDLOOP 0x00000008
#define WHDR_INQUEUE 0x00000010

typedef struct tagWAVEOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
} WAVEOUTCAPSW, *LPWAVEOUTCAPSW;

typedef struct tagWAVEINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
} WAVEINCAPSW, *LPWAVEINCAPSW;

#define WAVECAPS_PITCH 0x0001
#define WAVECAPS_PLAYBACKRATE 0x0002
#define WAVECAPS_VOLUME 0x0004
#define WAVECAPS_LRVOLUME 0x0008
#define WAVECAPS_SYNC 0x0010
#define WAVECAPS_SAMPLEACCURATE 0x0020

// dwFormats bits: 1, 2, 4 kHz (11025, 22050, 44100 Hz), mono or stereo, 8 or 16 bits.
#define WAVE_FORMAT_1M08 0x00000001
#define WAVE_FORMAT_1S08 0x00000002
#define WAVE_FORMAT_1M16 0x00000004
#define WAVE_FORMAT_1S16 0x00000008
#define WAVE_FORMAT_2M08 0x00000010
#define WAVE_FORMAT_2S08 0x00000020
#define WAVE_FORMAT_2M16 0x00000040
#define WAVE_FORMAT_2S16 0x00000080
#define WAVE_FORMAT_4M08 0x00000100
#define WAVE_FORMAT_4S08 0x00000200
#define WAVE_FORMAT_4M16 0x00000400
#define WAVE_FORMAT_4S16 0x00000800

#define TIME_MS 0x0001
#define TIME_SAMPLES 0x0002
#define TIME_BYTES 0x0004
#define TIME_SMPTE 0x0008
#define TIME_MIDI 0x0010
#define TIME_TICKS 0x0020

typedef struct mmtime_tag {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
        DWORD ticks;
        struct {
            BYTE hour, min, sec, frame, fps, dummy;
            BYTE pad[2];
        } smpte;
        struct {
            DWORD songptrpos;
        } midi;
    } u;
} MMTIME, *PMMTIME, *LPMMTIME;

// (device handle, message, instance, header or 0, 0)
typedef void(CALLBACK* LPWAVECALLBACK)(HANDLE, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, LPWAVEOUTCAPSW caps, UINT size);
// With WAVE_FORMAT_QUERY only the format is checked (out may be null) and nothing is opened.
MMRESULT waveOutOpen(LPHWAVEOUT out, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveOutClose(HWAVEOUT handle);
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT handle, LPWAVEHDR header, UINT size);
MMRESULT waveOutPause(HWAVEOUT handle);
MMRESULT waveOutRestart(HWAVEOUT handle);
// Stops, returns every queued buffer as done and sets the position to 0.
MMRESULT waveOutReset(HWAVEOUT handle);
// TIME_SAMPLES and TIME_BYTES; any other kind is answered in samples.
MMRESULT waveOutGetPosition(HWAVEOUT handle, LPMMTIME time, UINT size);
MMRESULT waveOutGetID(HWAVEOUT handle, LPUINT deviceId);

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, LPWAVEINCAPSW caps, UINT size);
MMRESULT waveInOpen(LPHWAVEIN in, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInClose(HWAVEIN handle);
MMRESULT waveInPrepareHeader(HWAVEIN handle, LPWAVEHDR header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN handle, LPWAVEHDR header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN handle, LPWAVEHDR header, UINT size);
MMRESULT waveInStart(HWAVEIN handle);
// Stops recording; the buffer being filled is returned with what it holds.
MMRESULT waveInStop(HWAVEIN handle);
// Stops and returns every buffer.
MMRESULT waveInReset(HWAVEIN handle);
MMRESULT waveInGetPosition(HWAVEIN handle, LPMMTIME time, UINT size);
MMRESULT waveInGetID(HWAVEIN handle, LPUINT deviceId);

// Our own calls: how often an open output ran dry while playing (it restarts with the next
// buffer), and how often an open input lost recorded data (the device overflowed, or nothing
// was queued to take it). The engine reads them to tell glitches; counts start at the open.
MMRESULT TalvoWaveOutGetUnderruns(HWAVEOUT handle, LPDWORD count);
MMRESULT TalvoWaveInGetOverruns(HWAVEIN handle, LPDWORD count);
// Whether the wave devices play into something heard (a JACK server, an ALSA card), not into
// the in-process stand-in.
bool TalvoWaveHasSoundCard();
// What the wave devices are: the in-process ones for want of others, or because TALVO_AUDIO
// asked for them; none (TALVO_AUDIO=jack and no server); a JACK server's; ALSA's.
enum class TalvoWaveKind { Virtual, VirtualAsked, None, Jack, Alsa };
TalvoWaveKind TalvoWaveDevicesKind();
// The JACK server the devices played into ended under them (until the next choice).
bool TalvoWaveDevicesLost();
// While no wave device is open: a choice of the in-process devices for want of others, or of a
// JACK server that has gone, is made again. True when it was.
bool TalvoWaveRescan();

#ifndef waveOutGetDevCaps
#define waveOutGetDevCaps waveOutGetDevCapsW
#define waveInGetDevCaps waveInGetDevCapsW
#endif
