// What a wave file object needs from outside: the file operations it runs (handed in, so tests
// can fail any one of them), the engine settings it reads, and the error UI of the current audio
// document it reports to.
#pragma once

#include "audio/files/BroadcastWave.h"
#include "platform/win/File.h"
#include "platform/win/Types.h"

struct IErrorUI;
class CAudConfig;
class CWaveStreamCache;

// The file operations of the wave file object, with the platform's meanings.
struct IWaveFileIo {
    virtual HANDLE Create(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) = 0;
    // With a record the transfer is at its offset; on an overlapped handle it may end later
    // (FALSE with ERROR_IO_PENDING), and WaitResult gives its outcome.
    virtual BOOL Write(HANDLE file, const void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) = 0;
    virtual BOOL Read(HANDLE file, void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) = 0;
    virtual BOOL WaitResult(HANDLE file, OVERLAPPED* at, DWORD* done, BOOL wait) = 0;
    virtual BOOL GetSize(HANDLE file, ULONGLONG* size) = 0;
    virtual BOOL SetSize(HANDLE file, ULONGLONG size) = 0;
    virtual BOOL Flush(HANDLE file) = 0;
    virtual BOOL CloseFile(HANDLE file) = 0;
    virtual BOOL Remove(LPCWSTR name) = 0;
    virtual BOOL Duplicate(HANDLE file, HANDLE* copy) = 0;
    // Whether the path names an existing folder. Writers make no folder: one the user did not
    // choose is never made behind their back.
    virtual BOOL FolderExists(LPCWSTR folder) = 0;
    // Whether an unbuffered handle really bypasses the system cache.
    virtual BOOL IsUnbuffered(HANDLE file) = 0;

protected:
    ~IWaveFileIo() = default;
};

// The platform's file operations.
IWaveFileIo& PlatformWaveFileIo();

// The engine settings ("Aud" section of AUD.INI) the wave file object reads.
struct WaveFileSettings {
    LONG readCache = 0;        // "ReadCache": reads go through the system cache
    LONG writeCache = 0;       // "WriteCache": writes go through the system cache
    LONG diskRecBufSize = 128; // "DiskRecBufSize": kilobytes per half of the write buffer
    LONG flushMultiple = 1;    // "FlushMultiple": pending halves of all files issued together
    BOOL mix64 = FALSE;        // the engine mixes in 64-bit floats
};
WaveFileSettings WaveFileSettingsFrom(const CAudConfig& config);

// Where a wave file object finds, at each open, the error UI of the current audio document.
struct IWaveFileErrorSinks {
    // One reference added; null while no audio document is current (or it has no error UI).
    virtual IErrorUI* CurrentErrorSink() = 0;

protected:
    ~IWaveFileErrorSinks() = default;
};

// Everything a wave file object is made with. The error UI it reports to is errorUI when given,
// else the one errorSinks answers at the open; without either every open fails with E_INVALIDARG.
// A null io uses the platform's. The read cache is the engine's; without one the file bounces its
// direct reads through a buffer of its own and streams every piece from the file. The identity
// names the program in the coding history a Broadcast Wave file's header is written with.
struct WaveFileServices {
    IErrorUI* errorUI = nullptr;
    IWaveFileErrorSinks* errorSinks = nullptr;
    IWaveFileIo* io = nullptr;
    WaveFileSettings settings;
    CWaveStreamCache* streamCache = nullptr;
    CBroadcastWaveIdentity identity;
};
