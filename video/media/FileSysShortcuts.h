// The audio engine's file system for code that does not hold it: each shortcut calls one
// operation of the open engine's file system and answers TRUE when it succeeded. Every shortcut
// answers FALSE while the engine is not open.
#pragma once

#include "platform/win/Types.h"

class CAudEnumFiles;

BOOL FileSysGetDiskSpace(LPCWSTR path, ULONGLONG* totalBytes, ULONGLONG* freeBytes);
BOOL FileSysSetFolder(LPCWSTR folder);
// length in characters.
BOOL FileSysGetFolder(LPWSTR buffer, LONG length);
BOOL FileSysCreateEnumerator(CAudEnumFiles** enumerator);
BOOL FileSysDeleteEnumerator(CAudEnumFiles* enumerator);
BOOL FileSysDeleteFile(LPCWSTR path);
