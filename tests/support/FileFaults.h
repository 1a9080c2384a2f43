// Makes CFile transfers stop part-way, as a full disk or a failing device would, for files opened
// anywhere in the test program (its own definitions of the file layer's steps apply the faults).
#pragma once

#include "platform/mfc/File.h"

namespace talvotest {

// The file may write `bytesAllowed` more bytes; the write that would pass that writes only what is
// left and fails with `cause` (diskFull records ERROR_DISK_FULL). Opening the file again clears it.
void SetWriteFault(const CFile& file, ULONGLONG bytesAllowed, int cause = CFileException::diskFull);
// The same for reads (hardIO by default).
void SetReadFault(const CFile& file, ULONGLONG bytesAllowed, int cause = CFileException::hardIO);
void ClearFaults(const CFile& file);
// Every file opened from now on gets a write fault, until ClearFaultForNewFiles.
void SetWriteFaultForNewFiles(ULONGLONG bytesAllowed, int cause = CFileException::diskFull);
void ClearFaultForNewFiles();

}  // namespace talvotest
