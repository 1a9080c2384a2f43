// Overlapped and unbuffered file I/O beyond File.h: completion state, cancelling, and whether a
// handle opened with FILE_FLAG_NO_BUFFERING really bypasses the system cache.
//
// On a handle opened with FILE_FLAG_OVERLAPPED, ReadFile and WriteFile with an OVERLAPPED record
// start the transfer on the layer's I/O threads and return FALSE with ERROR_IO_PENDING; the
// record's event (manual-reset, reset when the transfer starts) is set when it ends, and
// GetOverlappedResult gives the bytes and the error. The buffer and the record must stay valid
// until then. Unbuffered handles need buffers, offsets and counts in multiples of
// kUnbufferedAlignment (ERROR_INVALID_PARAMETER otherwise).
#pragma once

#include "platform/win/File.h"

#define STATUS_PENDING 0x00000103u
#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_INCOMPLETE 996L
#define ERROR_IO_PENDING 997L
#endif
#ifndef ERROR_NOT_FOUND
#define ERROR_NOT_FOUND 1168L
#endif

inline bool HasOverlappedIoCompleted(const OVERLAPPED* overlapped) {
    return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE) != STATUS_PENDING;
}

// Cancels the transfers this thread started on the handle that have not begun yet; they end
// with ERROR_OPERATION_ABORTED (their events are set). A transfer already running completes.
BOOL CancelIo(HANDLE file);
// The same for every thread's transfers on the handle, or only the one of that record;
// ERROR_NOT_FOUND when none was waiting.
BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

namespace talvo::win {

// Sector size of unbuffered transfers: the page size, a multiple of every disk's logical block.
constexpr DWORD kUnbufferedAlignment = 4096;

// True when the handle was opened with FILE_FLAG_NO_BUFFERING and its file system took it;
// false where it was refused and the handle is buffered.
bool IsUnbufferedFile(HANDLE file);

// OVERLAPPED::Internal: 0 done, STATUS_PENDING running, otherwise a failure with its Win32 error.
inline ULONG_PTR OverlappedStatus(DWORD error) { return error ? (0xC0000000u | error) : 0; }
inline DWORD OverlappedError(ULONG_PTR status) { return status ? static_cast<DWORD>(status & 0x0FFFFFFFu) : 0; }

}  // namespace talvo::win
