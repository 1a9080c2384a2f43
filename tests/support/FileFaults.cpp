// The program's own definitions of the file layer's open, transfer and close steps take the place
// of the platform library's for every caller (the libraries are shared objects in the test build)
// and forward to them, applying the budgets set here. They live in the same object as the setters,
// so a program that sets a fault always links them; one that sets none runs on the plain library.
#include "tests/support/FileFaults.h"

#include <atomic>
#include <map>
#include <mutex>

#include "tests/support/NextDefinition.h"

namespace talvotest {
namespace {

using AdoptFn = void (*)(CFile*, int, bool, LPCTSTR);
using PrepareFn = BOOL (*)(const CFile*, const void*, UINT, bool, UINT*, int*);
using EndFn = void (*)(const CFile*, bool, UINT, UINT, UINT, int, bool);
using ReleaseFn = int (*)(CFile*);

AdoptFn LibraryAdopt() {
    static const AdoptFn fn = NextDefinition<AdoptFn>("_ZN5CFile5AdoptEibPKDs", "CFile::Adopt");
    return fn;
}
PrepareFn LibraryPrepare() {
    static const PrepareFn fn =
        NextDefinition<PrepareFn>("_ZNK5CFile15PrepareTransferEPKvjbPjPi", "CFile::PrepareTransfer");
    return fn;
}
EndFn LibraryEnd() {
    static const EndFn fn = NextDefinition<EndFn>("_ZNK5CFile11EndTransferEbjjjib", "CFile::EndTransfer");
    return fn;
}
ReleaseFn LibraryRelease() {
    static const ReleaseFn fn = NextDefinition<ReleaseFn>("_ZN5CFile17ReleaseDescriptorEv", "CFile::ReleaseDescriptor");
    return fn;
}

// Looked up before main as well: a file opened while a test fails allocations must not be the
// first to look them up.
[[maybe_unused]] const bool g_lookedUp = (LibraryAdopt(), LibraryPrepare(), LibraryEnd(), LibraryRelease(), true);

struct Budget {
    bool active = false;
    ULONGLONG left = 0;
    int cause = CFileException::none;
};

struct FileBudgets {
    Budget write, read;
};

// Files are followed from the first fault a test sets; until then every step only forwards.
class Faults {
public:
    void Opened(const CFile& file) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(&file);
        if (m_forNew.active) m_files[&file].write = m_forNew;
    }
    void Closed(const CFile& file) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(&file);
    }
    // How many of `count` bytes may move; a transfer cut short fails with *cause.
    UINT Allow(const CFile& file, bool write, UINT count, int* cause) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(&file);
        if (it == m_files.end()) return count;
        const Budget& b = write ? it->second.write : it->second.read;
        if (!b.active || b.left >= count) return count;
        *cause = b.cause;
        return static_cast<UINT>(b.left);
    }
    void Moved(const CFile& file, bool write, UINT done) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(&file);
        if (it == m_files.end()) return;
        Budget& b = write ? it->second.write : it->second.read;
        if (b.active) b.left -= done < b.left ? done : b.left;
    }
    void Set(const CFile& file, bool write, ULONGLONG bytes, int cause) {
        std::lock_guard<std::mutex> lock(m_mutex);
        (write ? m_files[&file].write : m_files[&file].read) = Budget{true, bytes, cause};
    }
    void Clear(const CFile& file) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(&file);
    }
    void SetForNew(bool active, ULONGLONG bytes, int cause) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_forNew = Budget{active, bytes, cause};
    }

private:
    std::mutex m_mutex;
    std::map<const CFile*, FileBudgets> m_files;
    Budget m_forNew;
};

std::atomic<Faults*> g_faults{nullptr};

Faults* Following() { return g_faults.load(std::memory_order_acquire); }

Faults& Follow() {
    static Faults* faults = [] {
        auto* f = new Faults;  // lives as long as the program: files may close during exit
        g_faults.store(f, std::memory_order_release);
        return f;
    }();
    return *faults;
}

}  // namespace

void SetWriteFault(const CFile& file, ULONGLONG bytesAllowed, int cause) { Follow().Set(file, true, bytesAllowed, cause); }
void SetReadFault(const CFile& file, ULONGLONG bytesAllowed, int cause) { Follow().Set(file, false, bytesAllowed, cause); }
void ClearFaults(const CFile& file) { Follow().Clear(file); }
void SetWriteFaultForNewFiles(ULONGLONG bytesAllowed, int cause) { Follow().SetForNew(true, bytesAllowed, cause); }
void ClearFaultForNewFiles() { Follow().SetForNew(false, 0, CFileException::none); }

}  // namespace talvotest

void CFile::Adopt(int fd, bool regular, LPCTSTR fileName) {
    talvotest::LibraryAdopt()(this, fd, regular, fileName);
    if (talvotest::Faults* f = talvotest::Following()) f->Opened(*this);
}

BOOL CFile::PrepareTransfer(const void* buffer, UINT count, bool write, UINT* want, int* cause) const {
    if (!talvotest::LibraryPrepare()(this, buffer, count, write, want, cause)) return FALSE;
    if (talvotest::Faults* f = talvotest::Following()) {
        const UINT allowed = f->Allow(*this, write, *want, cause);
        if (allowed < *want) *want = allowed;
    }
    return TRUE;
}

void CFile::EndTransfer(bool write, UINT count, UINT want, UINT done, int cause, bool failed) const {
    if (talvotest::Faults* f = talvotest::Following()) f->Moved(*this, write, done);
    talvotest::LibraryEnd()(this, write, count, want, done, cause, failed);
}

int CFile::ReleaseDescriptor() {
    const int err = talvotest::LibraryRelease()(this);
    if (talvotest::Faults* f = talvotest::Following()) f->Closed(*this);
    return err;
}
