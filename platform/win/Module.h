// Modules: the program and the shared libraries it loads, their paths and exported functions,
// and the command line.
#pragma once

#include <string>

#include "platform/win/Types.h"

// Callers cast the result to the function's own type; a void() pointer converts to any without
// a cast warning.
typedef void(WINAPI* FARPROC)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// The module's full path (the program's for a null module). A buffer too small receives the
// cut path with its terminator; the result is then nSize and the error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// A null name gives the program. A name is looked up among the loaded libraries as LoadLibraryW
// would find it.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS the name is an address inside the module.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

// A name with a folder is loaded from that path (through the file-system boundary). A bare name
// is one of our own libraries: "Name.DLL" (or "Name" alone) is "libName.so" in the program's
// folder, the case of the name not mattering; a bare "x.so" goes to the system's search. Anything
// else fails with ERROR_MOD_NOT_FOUND. With LOAD_LIBRARY_AS_DATAFILE (or _EXCLUSIVE) or
// LOAD_LIBRARY_AS_IMAGE_RESOURCE the library is only read: the resources of its ".talvo_res"
// section become the handle's (a library without one has none), no code of it runs, and the
// handle (its low bit set, or the next one for an image resource) serves FindResourceW,
// LoadStringW and FreeLibrary only. A file that is not a 64-bit ELF library, or a damaged
// section, gives ERROR_BAD_EXE_FORMAT.
// A library's exported DllMain is called with DLL_PROCESS_ATTACH when LoadLibrary first loads it
// (FALSE fails the load with ERROR_DLL_INIT_FAILED) and with DLL_PROCESS_DETACH when FreeLibrary
// drops the last of those loads.
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// The file LoadLibraryW would load for the name, found as it finds it but not loaded; empty when
// there is none. A bare system name ("x.so") comes back as it is.
std::string TalvoLibraryFile(LPCWSTR fileName);
// By name only; ordinals give ERROR_PROC_NOT_FOUND. A standard-call decorated name ("_Name@12")
// not exported as such finds the plain export "Name".
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// The program's arguments joined with Windows quoting (as CommandLineToArgvW reads them).
LPWSTR GetCommandLineW();

#ifndef LoadLibrary
#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleFileName GetModuleFileNameW
#define GetModuleHandle GetModuleHandleW
#define GetCommandLine GetCommandLineW
#endif
