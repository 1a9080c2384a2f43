// Audio compression manager, as far as a reader of wave files asks it: the name of a format tag.
// There are no codec drivers; the names come from a table of the tags this program knows.
#pragma once

#include "platform/mm/MmSystem.h"
#include "platform/win/Types.h"

struct HACMDRIVER__;
typedef HACMDRIVER__* HACMDRIVER;

#define ACMERR_BASE 512
#define ACMERR_NOTPOSSIBLE (ACMERR_BASE + 0)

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
