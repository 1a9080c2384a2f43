// Resources of our own modules: string tables by module handle, the module that currently
// supplies resources, and version blocks. Modules have no resource section here, so each module
// registers its string table and version block when the program (or a test) starts.
#pragma once

#include <cstddef>

#include "platform/win/Types.h"

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

// LoadStringW: copies at most bufferMax - 1 characters and a terminator and returns the number
// copied; a bufferMax of 0 stores a read-only pointer to the text in *(LPCWSTR*)buffer and returns
// its full length; 0 when the module has no such string.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// The module the framework loads its resources from; defaults to the first module that
// registered a string table.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);

// Version information.
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

// Registration of a module's resources (our own API).
struct ResourceString {
    UINT id;
    LPCWSTR text;
};

struct ResourceVersionValue {
    LPCWSTR key;  // "FileVersion", "ProductName", ...
    LPCWSTR value;
};

struct ResourceVersionBlock {
    DWORD fileVersionMS, fileVersionLS;
    DWORD productVersionMS, productVersionLS;
    DWORD fileType;  // VFT_APP or VFT_DLL
    const ResourceVersionValue* values;  // written as the string table 040904b0 (US English, Unicode)
    size_t valueCount;
};

// Adds (or replaces) strings of a module's table. The texts are copied. Pointers handed out by
// LoadStringW stay valid for the life of the process, even when an id is replaced.
BOOL ResourceRegisterStrings(HINSTANCE module, const ResourceString* strings, size_t count);
// Gives the module file at path (as GetModuleFileNameW reports it) a version block; a later
// registration for the same path replaces it.
BOOL ResourceRegisterVersion(LPCWSTR modulePath, const ResourceVersionBlock& block);
// A handle for a module that lives inside the process (the resource library is linked in, not
// loaded): the same name always gives the same handle.
HINSTANCE ResourceModuleHandle(LPCWSTR name);

// Binary resources (bitmaps and other typed data). Names and types are integer ids
// (MAKEINTRESOURCEW) or texts compared without regard to case. Data stays valid for the life of
// the process; LoadResource needs no freeing.
typedef struct HRSRC__* HRSRC;
#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef RT_BITMAP
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#endif
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);
// Adds (or replaces) a module's resource; the bytes are copied.
BOOL ResourceRegisterData(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, DWORD size);
// Drops a module's strings and resources from the look-ups (data already handed out stays valid).
void ResourceForgetModule(HMODULE module);

// A library of ours carries its resources in two tables it exports with C linkage as
// TalvoModuleResources and TalvoModuleStrings (both take a size_t* count); the first look-up in a
// loaded library's handle registers them, so FindResourceW and LoadStringW find them by id.
struct ResourceModuleEntry {
    WORD type;  // RT_* number
    WORD id;
    const void* data;
    DWORD size;
};
// Entries and texts are copied from those tables as they are first found, so that what was handed
// out stays valid when the library goes.
typedef const ResourceModuleEntry* (*ResourceModuleTableProc)(size_t* count);
typedef const ResourceString* (*ResourceModuleStringsProc)(size_t* count);
// A loaded library about to be unmapped: its tables are no longer read (what was found from them
// stays), and a later load of it looks them up again.
void ResourceForgetLibraryTables(HMODULE module);
