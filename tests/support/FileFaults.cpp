#include "tests/support/FileFaults.h"

#include <map>
#include <mutex>

namespace talvotest {
namespace {

struct Budget {
    bool active = false;
    ULONGLONG left = 0;
    int cause = CFileException::none;
};

struct FileBudgets {
    Budget write, read;
};

class FaultGate final : public ICFileTransferGate {
public:
    void Opened(const CFile& file) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(&file);
        if (m_forNew.active) m_files[&file].write = m_forNew;
    }
    void Closed(const CFile& file) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(&file);
    }
    UINT Allow(const CFile& file, bool write, UINT count, int* cause) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(&file);
        if (it == m_files.end()) return count;
        const Budget& b = write ? it->second.write : it->second.read;
        if (!b.active || b.left >= count) return count;
        *cause = b.cause;
        return static_cast<UINT>(b.left);
    }
    void Moved(const CFile& file, bool write, UINT done) override {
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

FaultGate& Gate() {
    static FaultGate* gate = [] {
        auto* g = new FaultGate;  // lives as long as the program: files may close during exit
        CFileSetTransferGate(g);
        return g;
    }();
    return *gate;
}

}  // namespace

void SetWriteFault(const CFile& file, ULONGLONG bytesAllowed, int cause) { Gate().Set(file, true, bytesAllowed, cause); }
void SetReadFault(const CFile& file, ULONGLONG bytesAllowed, int cause) { Gate().Set(file, false, bytesAllowed, cause); }
void ClearFaults(const CFile& file) { Gate().Clear(file); }
void SetWriteFaultForNewFiles(ULONGLONG bytesAllowed, int cause) { Gate().SetForNew(true, bytesAllowed, cause); }
void ClearFaultForNewFiles() { Gate().SetForNew(false, 0, CFileException::none); }

}  // namespace talvotest
