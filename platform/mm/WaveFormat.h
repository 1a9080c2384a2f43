// Wave format blocks: WAVEFORMATEX (18 bytes on the wire) and the 40-byte extensible form, with
// their field-by-field little-endian forms and the PCM and float subformats.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_IEEE_FLOAT 3
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#ifndef _WAVEFORMATEX_
#define _WAVEFORMATEX_
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;
#endif

typedef struct {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
} WAVEFORMATEXTENSIBLE, *PWAVEFORMATEXTENSIBLE;

#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2

EXTERN_GUID(KSDATAFORMAT_SUBTYPE_PCM);
EXTERN_GUID(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);

// Wire sizes: 18 bytes for the plain form, 18 + cbSize in general, 40 for the extensible one.
#define WAVEFORMATEX_WIRE_SIZE 18
#define WAVEFORMATEXTENSIBLE_WIRE_SIZE 40

// Writes the 18-byte head of a format field by field.
void WaveFormatToBytes(const WAVEFORMATEX& format, BYTE out[WAVEFORMATEX_WIRE_SIZE]);

// The effective sample encoding of a format: PCM (1) or float (3), taken from the subformat of
// an extensible block (whose cbSize must be at least 22); 0 for anything else.
WORD WaveFormatEncoding(const WAVEFORMATEX* format);
// Bits of one sample that carry the value (valid bits of an extensible block).
WORD WaveFormatValidBits(const WAVEFORMATEX* format);

// A plain PCM format block of the given shape (block alignment and byte rate follow from it).
WAVEFORMATEX MakePcmFormat(WORD channels, DWORD rate, WORD bits);
