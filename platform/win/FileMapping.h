// File mappings: a mapping object over an open file and views of it shared with the file
// (mmap MAP_SHARED), so that writes through a view reach the file and other views.
#pragma once

#include "platform/win/File.h"

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F
#define PAGE_WRITECOPY 0x08
#ifndef ERROR_FILE_INVALID
#define ERROR_FILE_INVALID 1006L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

// protect is PAGE_READONLY, PAGE_READWRITE or PAGE_WRITECOPY. A size of 0 maps the file as it is
// (an empty file gives ERROR_FILE_INVALID); a larger size grows a read-write file to it. The
// mapping keeps the file open after its handle is closed. Mappings of the paging file
// (INVALID_HANDLE_VALUE) are not available: ERROR_NOT_SUPPORTED. Names are not shared.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
// The offset must be a multiple of the allocation granularity (64 KB); 0 bytes maps to the end
// of the mapping. A view keeps its mapping alive after the mapping's handle is closed.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytesToMap);
// address must be the start of a view.
BOOL UnmapViewOfFile(LPCVOID baseAddress);
// Writes the view's changed pages of the range to the file (0 bytes: to the end of the view).
BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytesToFlush);

#ifndef CreateFileMapping
#define CreateFileMapping CreateFileMappingW
#endif
