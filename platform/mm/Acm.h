// Audio compression manager, as far as a reader of wave files and the importer ask it: the name of
// a format tag, and conversion streams. There are no codec drivers: the names come from a table of
// the tags this program knows, and the one stream built in converts 8, 16 or 24-bit PCM to 16-bit
// PCM of the same channels and rate; every other conversion is not possible.
#pragma once

#include "platform/mm/MmSystem.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Types.h"

struct HACMDRIVER__;
typedef HACMDRIVER__* HACMDRIVER;

#define ACMERR_BASE 512
#define ACMERR_NOTPOSSIBLE (ACMERR_BASE + 0)
#define ACMERR_BUSY (ACMERR_BASE + 1)
#define ACMERR_UNPREPARED (ACMERR_BASE + 2)
#define ACMERR_CANCELED (ACMERR_BASE + 3)

#define ACM_FORMATTAGDETAILSF_INDEX 0x00000000L
#define ACM_FORMATTAGDETAILSF_FORMATTAG 0x00000001L
#define ACM_FORMATTAGDETAILSF_LARGESTSIZE 0x00000002L

#define ACMFORMATTAGDETAILS_FORMATTAG_CHARS 48

// 120 bytes: six 32-bit fields and the 48-character name.
typedef struct tACMFORMATTAGDETAILSW {
    DWORD cbStruct;
    DWORD dwFormatTagIndex;
    DWORD dwFormatTag;
    DWORD cbFormatSize;
    DWORD fdwSupport;
    DWORD cStandardFormats;
    WCHAR szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
} ACMFORMATTAGDETAILSW, *LPACMFORMATTAGDETAILSW;

// Only ACM_FORMATTAGDETAILSF_FORMATTAG with no driver is answered: MMSYSERR_NOERROR with the tag's
// name, ACMERR_NOTPOSSIBLE for a tag outside the table, MMSYSERR_INVALPARAM for a null record or
// one whose cbStruct is too small, MMSYSERR_NOTSUPPORTED for the other queries.
MMRESULT acmFormatTagDetailsW(HACMDRIVER driver, LPACMFORMATTAGDETAILSW details, DWORD flags);
#define acmFormatTagDetails acmFormatTagDetailsW
#define ACMFORMATTAGDETAILS ACMFORMATTAGDETAILSW

// ---- conversion streams

struct HACMSTREAM__;
typedef HACMSTREAM__* HACMSTREAM;
typedef HACMSTREAM* LPHACMSTREAM;
struct WAVEFILTER;
typedef WAVEFILTER* LPWAVEFILTER;

#define ACM_STREAMOPENF_QUERY 0x00000001
#define ACM_STREAMOPENF_ASYNC 0x00000002
#define ACM_STREAMOPENF_NONREALTIME 0x00000004

#define ACM_STREAMSIZEF_SOURCE 0x00000000L
#define ACM_STREAMSIZEF_DESTINATION 0x00000001L

#define ACM_STREAMCONVERTF_BLOCKALIGN 0x00000004
#define ACM_STREAMCONVERTF_START 0x00000010
#define ACM_STREAMCONVERTF_END 0x00000020

#define ACMSTREAMHEADER_STATUSF_DONE 0x00010000L
#define ACMSTREAMHEADER_STATUSF_PREPARED 0x00020000L
#define ACMSTREAMHEADER_STATUSF_INQUEUE 0x00100000L

typedef struct tACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    LPBYTE pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    LPBYTE pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[10];
} ACMSTREAMHEADER, *LPACMSTREAMHEADER;

// Only synchronous streams without a driver, filter or callback: source PCM of 8, 16 or 24 bits in
// containers of their own size, destination 16-bit PCM with the source's channels and rate.
// MMSYSERR_INVALPARAM for a null format (or a null out without ACM_STREAMOPENF_QUERY),
// MMSYSERR_INVALFLAG for ACM_STREAMOPENF_ASYNC, ACMERR_NOTPOSSIBLE for any other conversion.
// With ACM_STREAMOPENF_QUERY nothing is opened.
MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                       LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
// Bytes of whole frames on the other side for bytes on one side (ACM_STREAMSIZEF_SOURCE: the
// destination bytes needed for bytes of source; ACM_STREAMSIZEF_DESTINATION: the source bytes that
// fill bytes of destination); ACMERR_NOTPOSSIBLE when that is not a single frame.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD bytes, LPDWORD otherBytes, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
// Converts the whole frames that fit both buffers of a prepared header (24-bit samples rounded);
// the used lengths say how many bytes were taken and given. ACMERR_UNPREPARED for a header not prepared on this stream.
MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
