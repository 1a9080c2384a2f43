// The audio engine's file system for user-interface code: each shortcut takes the open engine's
// file system, calls one operation of it and answers TRUE when it succeeded. Every shortcut
// answers FALSE without a file system (the engine not open).
#pragma once

#include "platform/win/Types.h"

class CAudEnumFiles;
struct IFileSys;

BOOL FileSysGetDiskSpace(IFileSys* fileSys, LPCWSTR path, ULONGLONG* totalBytes, ULONGLONG* freeBytes);
BOOL FileSysSetFolder(IFileSys* fileSys, LPCWSTR folder);
// length in characters.
BOOL FileSysGetFolder(IFileSys* fileSys, LPWSTR buffer, LONG length);
BOOL FileSysCreateEnumerator(IFileSys* fileSys, CAudEnumFiles** enumerator);
BOOL FileSysDeleteEnumerator(IFileSys* fileSys, CAudEnumFiles* enumerator);
BOOL FileSysDeleteFile(IFileSys* fileSys, LPCWSTR path);
