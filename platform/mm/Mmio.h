// Multimedia file I/O for reading RIFF files: open a file (or a block of memory), walk its chunks
// and read them. The walk keeps the RIFF rules: a search runs forward from the current position,
// a chunk is skipped by its size rounded up to even, and leaving a chunk steps over its pad byte.
// A search inside a parent chunk stops at the parent's end, or at the end of the file when the
// parent says 0 (a file that was never closed) or claims more than the file holds.
//
// Only reading is built: MMIO_WRITE and MMIO_CREATE fail with MMIOERR_CANNOTWRITE.
#pragma once

#include "platform/mm/MmSystem.h"
#include "platform/win/Types.h"

typedef DWORD FOURCC;
struct MmioFile;
typedef MmioFile* HMMIO;

#define mmioFOURCC(a, b, c, d) \
    ((FOURCC)(BYTE)(a) | ((FOURCC)(BYTE)(b) << 8) | ((FOURCC)(BYTE)(c) << 16) | ((FOURCC)(BYTE)(d) << 24))
#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')
#define FOURCC_DOS mmioFOURCC('D', 'O', 'S', ' ')
#define FOURCC_MEM mmioFOURCC('M', 'E', 'M', ' ')

#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)

#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_CREATE 0x00001000
#define MMIO_ALLOCBUF 0x00010000
#define MMIO_DENYNONE 0x00000040

#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

typedef struct _MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;      // form type of "RIFF" and "LIST" chunks
    DWORD dwDataOffset;  // file offset of the chunk's contents (just after its 8-byte header)
    DWORD dwFlags;
} MMCKINFO, *LPMMCKINFO;
typedef const MMCKINFO* LPCMMCKINFO;

// Only the fields a reader uses: fccIOProc FOURCC_MEM with pchBuffer and cchBuffer opens a block
// of memory (the name is ignored and the memory must outlive the handle); wErrorRet receives the
// reason of a failed open.
typedef struct _MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    void* pIOProc;
    UINT wErrorRet;
    LONG cchBuffer;
    char* pchBuffer;
    LONG lDiskOffset;
} MMIOINFO, *LPMMIOINFO;

// NULL on failure (the reason in info->wErrorRet when info is given).
HMMIO mmioOpenW(LPCWSTR fileName, LPMMIOINFO info, DWORD flags);
MMRESULT mmioClose(HMMIO mmio, UINT flags);
// Bytes read (fewer at the end of the file, 0 there), -1 on a failed read.
LONG mmioRead(HMMIO mmio, char* buffer, LONG count);
// The new position, or -1 when it would fall before the start or past 2^32 - 1 (positions past the
// end are allowed, reads there give 0).
LONG mmioSeek(HMMIO mmio, LONG offset, int origin);
// Without a find flag reads the chunk header at the current position; with MMIO_FINDCHUNK looks
// for ckid, with MMIO_FINDRIFF / MMIO_FINDLIST for a "RIFF" / "LIST" chunk whose form type is
// fccType. On success the position is at the chunk's contents (after the form type for "RIFF"
// and "LIST"); MMIOERR_CHUNKNOTFOUND when the end of the parent or the file comes first.
MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO chunk, LPCMMCKINFO parent, UINT flags);
// Moves to the end of the chunk, past its pad byte when its size is odd.
MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO chunk, UINT flags);
// The file's length in bytes (the memory block's for FOURCC_MEM); ours, for bounding reads.
DWORD TalvoMmioLength(HMMIO mmio);

#define mmioOpen mmioOpenW
