// Interfaces of the audio file layer: an open audio file (IFile) and the engine's file system
// (IFileSys), the factory through which the file system makes its file objects, and the
// enumerator of a folder.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/File.h"
#include "platform/win/Types.h"

extern const IID IID_IFile;
extern const IID IID_IFileSys;
extern const GUID GUID_DosFileSys;  // what IFileSys::GetFileSysId writes

// Open modes of IFile::Open and IFileSys::OpenFile (0 to 15).
#define AUDFILE_READ 1
#define AUDFILE_WRITE 2
#define AUDFILE_APPEND 3  // read and write without create: a wave appended to a RIFF file
#define AUDFILE_CREATE 4
#define AUDFILE_DIRECT 8
#define AUDFILE_MODE_MAX 15

// What a writer appends to a file's name while it writes it, renaming the file to its name once
// it is whole. The file's own messages name it without this.
inline constexpr char16_t kPartialFileSuffix[] = u".part~";

// Seek origins of IFile::Seek and IFile::Read.
#define AUDFILE_SEEK_BEGIN 0
#define AUDFILE_SEEK_CURRENT 1
#define AUDFILE_SEEK_END 2

// One audio file on disk. Lengths and positions are in frames of the file's format.
struct IFile : public IUnknown {
    // countOrOffset: the preallocated frames for a create or append, the byte offset of an
    // embedded wave for a read.
    STDMETHOD(Open)(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset) PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD_(BOOL, IsOpen)() PURE;
    STDMETHOD_(HANDLE, GetHandle)() PURE;
    // Formats cross this face in their memory form: a WAVEFORMATEX, or for the extensible tag the
    // WAVEFORMATEXTENSIBLE whose head it is (never the packed bytes of the "fmt " chunk).
    STDMETHOD_(WAVEFORMATEX*, GetWaveFormat)() PURE;
    // Copies at most size bytes of that block (sizeof(WAVEFORMATEXTENSIBLE) takes all of it).
    STDMETHOD(CopyWaveFormat)(WAVEFORMATEX* buffer, DWORD size) PURE;
    STDMETHOD(WriteHeader)(const WAVEFORMATEX* format) PURE;
    STDMETHOD_(LONG, GetLength)() PURE;
    STDMETHOD_(LONG, Seek)(LONG frames, int origin) PURE;
    STDMETHOD_(LONG, Read)(LONG frames, int origin, void* buffer, LONG count) PURE;
    STDMETHOD_(LONG, Write)(const void* buffer, LONG count) PURE;
    STDMETHOD_(BOOL, HasLoopInfo)() PURE;
    STDMETHOD(GetLoopInfo)(void* buffer, DWORD size) PURE;
    STDMETHOD_(DWORD, GetLoopInfoSize)() PURE;
    STDMETHOD(GetSliceInfo)(void* buffer, DWORD size) PURE;
    STDMETHOD_(DWORD, GetSliceInfoSize)() PURE;
};

class CAudEnumFiles;

// The engine's file system. Wherever a slot fails with E_FAIL, E_INVALIDARG or E_OUTOFMEMORY it
// also stores the code in the engine's last-error word (GetDiskSpace excepted).
struct IFileSys : public IUnknown {
    STDMETHOD(GetDiskSpace)(LPCWSTR path, ULONGLONG* totalBytes, ULONGLONG* freeBytes) PURE;
    STDMETHOD(GetDataFolder)(LPWSTR buffer, LONG length) PURE;
    STDMETHOD(SetCurrentFolder)(LPCWSTR path) PURE;
    STDMETHOD(GetCurrentFolder)(LPWSTR buffer, LONG length) PURE;
    STDMETHOD(CreateFileEnum)(CAudEnumFiles** enumerator) PURE;
    STDMETHOD(DeleteFileEnum)(CAudEnumFiles* enumerator) PURE;
    STDMETHOD_(LONG, GetMaxPathLength)() PURE;
    STDMETHOD_(LONG, GetMaxNameLength)() PURE;
    STDMETHOD(DeleteFile)(LPCWSTR name) PURE;
    STDMETHOD(RenameFile)(LPCWSTR oldName, LPCWSTR newName) PURE;
    STDMETHOD(GetFullPath)(LPCWSTR name, LPWSTR buffer, LONG length) PURE;
    STDMETHOD(SplitPath)(LPCWSTR path, LPWSTR folder, LONG folderLength, LPWSTR name, LONG nameLength) PURE;
    STDMETHOD_(BOOL, FileExists)(LPCWSTR name) PURE;
    STDMETHOD(OpenFile)(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset, IFile** file) PURE;
    STDMETHOD_(GUID*, GetFileSysId)(GUID* id) PURE;
};

// Makes and opens the file objects of IFileSys::OpenFile: constructs the wave file object with the
// open arguments under the file-open lock and runs its open. On success *file holds one reference
// for the caller; on failure *file is null and the result is the error the open stored in the
// engine's last-error word.
struct IWaveFileFactory {
    virtual HRESULT OpenWaveFile(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset, IFile** file) = 0;

protected:
    ~IWaveFileFactory() = default;
};

// The factory while no wave file object is built in: every open fails with 0x8CA00103.
IWaveFileFactory& AbsentWaveFileFactory();
