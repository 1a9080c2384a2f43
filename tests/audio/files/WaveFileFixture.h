// What the wave file object's tests hand it: an error UI that keeps what it was told, and file
// operations that pass through to the platform except the one a test makes fail.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/engine/ErrorUI.h"
#include "audio/files/WaveFile.h"
#include "audio/files/WaveFileIo.h"
#include "platform/win/Errors.h"
#include "platform/win/FileIo.h"

namespace wavefiletest {

// The tests own this object as a fixture member, so the reference counts are constants and Release
// deletes nothing.
class RecordingErrorUI final : public IErrorUI {
public:
    struct Entry {
        DWORD code;
        // A copy, since the caller's text need not outlive the SetError call.
        std::u16string insert;
    };
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Locked because files on several threads may share one UI, as in the many-threads header
    // test. A null insert is stored as an empty string; the second insert is dropped.
    STDMETHODIMP SetError(DWORD code, LPCWSTR insert1, LPCWSTR) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries.push_back(Entry{code, insert1 ? insert1 : u""});
        return S_OK;
    }
    STDMETHODIMP ShowError() override { return S_FALSE; }
    STDMETHODIMP HasError() override { return m_entries.empty() ? S_FALSE : S_OK; }
    STDMETHODIMP GetErrorText(std::u16string* text) override {
        if (text) text->clear();
        return S_OK;
    }
    // Leaves the record as it is, so tests can compare the number of entries before and after a
    // step.
    STDMETHODIMP ClearError() override { return S_OK; }

    // Returns a copy made under the lock, so callers can walk it while other threads report.
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entries;
    }
    // Searches the copy from Entries and takes no lock itself; m_lock is not recursive, so holding
    // it here would deadlock.
    bool Saw(DWORD code) {
        for (const Entry& e : Entries())
            if (e.code == code) return true;
        return false;
    }

private:
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// One file operation as the fault rule sees it.
struct FileOp {
    // Fields that a kind doesn't use stay 0. Create fills the disposition, Write and Read the
    // bytes and offset, and SetSize puts the new size into offset.
    enum Kind { Create, Write, Read, SetSize, Flush, Close } kind;
    DWORD disposition = 0;
    DWORD bytes = 0;
    ULONGLONG offset = 0;
};

// Asks failWhen before passing an operation on, so a refused one never reaches the platform;
// CloseFile is the exception. A rule that returns false can simply count operations.
class FaultyIo final : public IWaveFileIo {
public:
    // Returns true for the operation that must fail (it then fails with ERROR_WRITE_FAULT).
    std::function<bool(const FileOp&)> failWhen;
    std::atomic<int> failures{0};
    // Answers as a file system that refuses unbuffered I/O (tmpfs on older kernels).
    bool refuseUnbuffered = false;

    HANDLE Create(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        if (Fails(FileOp{FileOp::Create, disposition})) return INVALID_HANDLE_VALUE;
        return Real().Create(name, access, share, disposition, flags);
    }
    BOOL Write(HANDLE file, const void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) override {
        if (Fails(FileOp{FileOp::Write, 0, bytes, Offset(at)})) return FALSE;
        return Real().Write(file, buffer, bytes, done, at);
    }
    BOOL Read(HANDLE file, void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) override {
        if (Fails(FileOp{FileOp::Read, 0, bytes, Offset(at)})) return FALSE;
        return Real().Read(file, buffer, bytes, done, at);
    }
    // Not put to the rule: an overlapped read is made to fail when it starts, not while it is
    // awaited.
    BOOL WaitResult(HANDLE file, OVERLAPPED* at, DWORD* done, BOOL wait) override {
        return Real().WaitResult(file, at, done, wait);
    }
    BOOL GetSize(HANDLE file, ULONGLONG* size) override { return Real().GetSize(file, size); }
    BOOL SetSize(HANDLE file, ULONGLONG size) override {
        if (Fails(FileOp{FileOp::SetSize, 0, 0, size})) return FALSE;
        return Real().SetSize(file, size);
    }
    BOOL Flush(HANDLE file) override {
        if (Fails(FileOp{FileOp::Flush})) return FALSE;
        return Real().Flush(file);
    }
    BOOL CloseFile(HANDLE file) override {
        BOOL ok = Real().CloseFile(file);  // the handle goes in any case
        return Fails(FileOp{FileOp::Close}) ? FALSE : ok;
    }
    BOOL Remove(LPCWSTR name) override { return Real().Remove(name); }
    BOOL Duplicate(HANDLE file, HANDLE* copy) override { return Real().Duplicate(file, copy); }
    BOOL FolderExists(LPCWSTR folder) override { return Real().FolderExists(folder); }
    BOOL IsUnbuffered(HANDLE file) override { return !refuseUnbuffered && Real().IsUnbuffered(file); }

private:
    static IWaveFileIo& Real() { return PlatformWaveFileIo(); }
    static ULONGLONG Offset(const OVERLAPPED* at) {
        // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
        // OffsetHigh 1 and Offset 4096 give 4294971392; no OVERLAPPED counts as 0.
        return at ? (static_cast<ULONGLONG>(at->OffsetHigh) << 32) | at->Offset : 0;
    }
    bool Fails(const FileOp& op) {
        // An empty std::function throws when called, so it is tested first.
        if (!failWhen || !failWhen(op)) return false;
        ++failures;
        // Set after the rule has run, so nothing the rule calls can replace the code the file
        // object then reads.
        SetLastError(ERROR_WRITE_FAULT);
        return true;
    }
};

}  // namespace wavefiletest
