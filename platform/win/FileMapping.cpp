/*
 * Builds Windows file mappings on mmap in two steps: CreateFileMappingW settles size and
 * protection over an open file, and MapViewOfFile does the actual mmap. Each view is then recorded
 * by start address in one process-wide table guarded by one mutex, because UnmapViewOfFile and
 * FlushViewOfFile are given only an address and must find the length there. References run from
 * view to mapping object to file object, so the descriptor mmap needs outlives the caller's file
 * handle.
 */
#include "platform/win/FileMapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/win/Errors.h"
#include "platform/win/FileObject.h"
#include "platform/win/Memory.h"
#include "platform/win/NativePath.h"

using talvo::win::FileObject;

namespace {

constexpr unsigned long long kMappingGranularity = 0x10000;

class MappingObject : public talvo::win::KernelObject {
public:
    std::shared_ptr<FileObject> m_file;
    unsigned long long m_size = 0;
    DWORD m_protect = 0;
};

struct View {
    size_t length;
    std::shared_ptr<MappingObject> mapping;
};

std::mutex& ViewLock() {
    static std::mutex lock;
    return lock;
}

// Ordered by address, so that FlushViewOfFile can find the view around an address that is not its
// start.
std::map<const void*, View>& Views() {
    static std::map<const void*, View> views;
    return views;
}

BOOL FailMapping(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR) {
    if (file == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto f = talvo::win::LookupFileObject(file);
    if (!f) return nullptr;
    // Flags above the low byte, such as SEC_COMMIT, are dropped and do not fail the check below.
    protect &= 0xFF;
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct stat st;
    if (fstat(f->m_fd, &st) != 0) {
        SetLastError(talvo::win::ErrorFromErrno(errno));
        return nullptr;
    }
    unsigned long long size = (static_cast<unsigned long long>(maximumSizeHigh) << 32) | maximumSizeLow;
    const unsigned long long fileSize = static_cast<unsigned long long>(st.st_size);
    if (size == 0) {
        if (fileSize == 0) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        size = fileSize;
    } else if (size > fileSize) {
        if (protect != PAGE_READWRITE) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Touching a mapped page wholly past the end of the file raises SIGBUS, so the file grows
        // before a view can exist. A descriptor not open for writing fails here with EBADF or
        // EINVAL.
        if (ftruncate(f->m_fd, static_cast<off_t>(size)) != 0) {
            SetLastError(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : talvo::win::ErrorFromErrno(errno));
            return nullptr;
        }
    }
    auto mapping = std::make_shared<MappingObject>();
    mapping->m_file = std::move(f);
    mapping->m_size = size;
    mapping->m_protect = protect;
    SetLastError(ERROR_SUCCESS);
    return talvo::win::InsertHandle(mapping);
}

LPVOID MapViewOfFile(HANDLE mappingHandle, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytesToMap) {
    auto mapping = talvo::win::LookupHandleAs<MappingObject>(mappingHandle);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const unsigned long long offset = (static_cast<unsigned long long>(fileOffsetHigh) << 32) | fileOffsetLow;
    if (offset % kMappingGranularity) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // Testing the offset first keeps the subtraction from wrapping. With a size of 0x18000 and an
    // offset of 0x10000, 0x8000 bytes remain: a request for 0x8001 is refused, and 0 maps 0x8000.
    if (offset >= mapping->m_size || bytesToMap > mapping->m_size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const size_t length = bytesToMap ? bytesToMap : static_cast<size_t>(mapping->m_size - offset);
    // Compared whole, not as a bit: FILE_MAP_ALL_ACCESS also contains 0x0001 but must give a
    // shared view.
    const bool copy = desiredAccess == FILE_MAP_COPY || mapping->m_protect == PAGE_WRITECOPY;
    const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !copy && mapping->m_protect != PAGE_READWRITE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
    const int flags = copy ? MAP_PRIVATE : MAP_SHARED;
    void* address = mmap(nullptr, length, prot, flags, mapping->m_file->m_fd, static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(ViewLock());
    Views()[address] = View{length, std::move(mapping)};
    return address;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    // Outlives the locked block, so that a last reference to the mapping, which may close the
    // file, is dropped without the lock.
    View view;
    {
        std::lock_guard<std::mutex> lock(ViewLock());
        auto it = Views().find(baseAddress);
        if (it == Views().end()) return FailMapping(ERROR_INVALID_ADDRESS);
        view = std::move(it->second);
        Views().erase(it);
    }
    // Only after the record is gone: once the range is free, another thread's mmap may return the
    // same address and record it.
    munmap(const_cast<void*>(baseAddress), view.length);
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytesToFlush) {
    // Held through msync, so that UnmapViewOfFile cannot take the view away meanwhile.
    std::lock_guard<std::mutex> lock(ViewLock());
    const char* at = static_cast<const char*>(baseAddress);
    auto it = Views().upper_bound(baseAddress);
    if (it == Views().begin()) return FailMapping(ERROR_INVALID_ADDRESS);
    --it;
    const char* start = static_cast<const char*>(it->first);
    if (at < start || at >= start + it->second.length) return FailMapping(ERROR_INVALID_ADDRESS);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // msync wants a page-aligned start. With 4096-byte pages, flushing 100 bytes at offset 5000
    // syncs from 4096 up to 5100; a count reaching past the view stops at its end.
    const char* from = start + (static_cast<size_t>(at - start) / page) * page;
    const char* end = start + it->second.length;
    const char* to = bytesToFlush && bytesToFlush < static_cast<size_t>(end - at) ? at + bytesToFlush : end;
    if (msync(const_cast<char*>(from), static_cast<size_t>(to - from), MS_SYNC) != 0)
        return FailMapping(talvo::win::ErrorFromErrno(errno));
    return TRUE;
}
