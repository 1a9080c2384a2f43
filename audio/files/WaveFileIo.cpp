/*
 * Carries out the wave file object's file operations by passing them straight to the platform, and
 * copies the engine configuration into the settings that object reads. The one operations object
 * has no state of its own, so every file can share it; results and errors are the platform's.
 */
#include "audio/files/WaveFileIo.h"

#include "audio/engine/AudConfig.h"
#include "foundation/PathUtil.h"
#include "platform/win/FileIo.h"
#include "platform/win/Path.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace {

class CPlatformWaveFileIo final : public IWaveFileIo {
public:
    HANDLE Create(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        // TRUE makes the handle inheritable by child processes; Duplicate asks for the same on its
        // copies.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        return CreateFileW(name, access, share, &inherit, disposition, flags, nullptr);
    }
    BOOL Write(HANDLE file, const void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) override {
        return ::WriteFile(file, buffer, bytes, done, at);
    }
    BOOL Read(HANDLE file, void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) override {
        return ::ReadFile(file, buffer, bytes, done, at);
    }
    BOOL WaitResult(HANDLE file, OVERLAPPED* at, DWORD* done, BOOL wait) override {
        return GetOverlappedResult(file, at, done, wait);
    }
    BOOL GetSize(HANDLE file, ULONGLONG* size) override {
        LARGE_INTEGER s;
        // On failure *size is left as it was, so it is valid only after TRUE.
        if (!GetFileSizeEx(file, &s)) return FALSE;
        *size = static_cast<ULONGLONG>(s.QuadPart);
        return TRUE;
    }
    BOOL SetSize(HANDLE file, ULONGLONG size) override {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(size);
        // SetEndOfFile cuts or extends at the file pointer, so the pointer must move first; it
        // stays at the new end.
        return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
    BOOL Flush(HANDLE file) override { return FlushFileBuffers(file); }
    BOOL CloseFile(HANDLE file) override { return CloseHandle(file); }
    BOOL Remove(LPCWSTR name) override { return DeleteFileW(name); }
    BOOL Duplicate(HANDLE file, HANDLE* copy) override {
        return DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    BOOL FolderExists(LPCWSTR folder) override { return PathIsDirectoryW(folder) ? TRUE : FALSE; }
    BOOL IsUnbuffered(HANDLE file) override { return talvo::win::IsUnbufferedFile(file); }
};

}  // namespace

IWaveFileIo& PlatformWaveFileIo() {
    // Built on the first call, which the language makes safe between threads.
    static CPlatformWaveFileIo io;
    return io;
}

WaveFileSettings WaveFileSettingsFrom(const CAudConfig& config) {
    // mix64 is not taken from the configuration and keeps its default FALSE here.
    WaveFileSettings s;
    s.readCache = config.m_readCache;
    s.writeCache = config.m_writeCache;
    s.diskRecBufSize = config.m_diskRecBufSize;
    s.flushMultiple = config.m_flushMultiple;
    return s;
}
