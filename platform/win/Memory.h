// Global and local memory blocks (fixed and movable handles with lock counts) and page-level
// virtual memory with locking into RAM.
#pragma once

#include "platform/win/Types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_NOTIFY 0x4000
#define GMEM_LOWER GMEM_NOT_BANKED
#define GMEM_VALID_FLAGS 0x7F72
#define GMEM_INVALID_HANDLE 0x8000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// GlobalFlags results
#define GMEM_DISCARDED 0x4000
#define GMEM_LOCKCOUNT 0x00FF

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LMEM_VALID_FLAGS 0x0F72
#define LMEM_INVALID_HANDLE 0x8000
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LMEM_DISCARDED 0x4000
#define LMEM_LOCKCOUNT 0x00FF

// A fixed block's handle is its address. A movable block of size 0 is "discarded": it has no
// memory and GlobalLock gives null (ERROR_DISCARDED) until GlobalReAlloc gives it a size.
// Blocks grow to at most 4 GB - 1 bytes. A handle that is not (or no longer) a live block gives
// ERROR_INVALID_HANDLE.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Resizes (new bytes are zero) or, with GMEM_MODIFY, changes a block's flags: GMEM_MOVEABLE makes
// a fixed block movable (and gives it a new handle). A block that must move to grow moves only
// when unlocked or when GMEM_MOVEABLE is given; the result is then a new handle for fixed blocks.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL mem);
// TRUE while still locked; FALSE with NO_ERROR when the count reaches 0, with ERROR_NOT_LOCKED
// when it was not locked.
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
// Null on success; the handle itself when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL mem);
// The handle of a block from the address GlobalLock gave.
HGLOBAL GlobalHandle(LPCVOID address);
// Lock count in the low byte, GMEM_DISCARDABLE, GMEM_DISCARDED; GMEM_INVALID_HANDLE for a bad handle.
UINT GlobalFlags(HGLOBAL mem);

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
SIZE_T LocalSize(HLOCAL mem);
HLOCAL LocalFree(HLOCAL mem);
HLOCAL LocalHandle(LPCVOID address);
UINT LocalFlags(HLOCAL mem);

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000
#define MEM_RESET 0x00080000
#define MEM_TOP_DOWN 0x00100000
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40

// Reserves and/or commits whole pages (committed pages read as zero). With an address and
// MEM_COMMIT alone, commits pages of an earlier reservation.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_RELEASE frees a whole reservation (address its base, size 0); MEM_DECOMMIT returns pages.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// Keeps committed pages in RAM. When the system's lock limit refuses, FALSE with
// ERROR_WORKING_SET_QUOTA; uncommitted pages give ERROR_NOACCESS.
BOOL VirtualLock(LPVOID address, SIZE_T size);
// ERROR_NOT_LOCKED when a page of the range was not locked.
BOOL VirtualUnlock(LPVOID address, SIZE_T size);
