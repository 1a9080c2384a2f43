// Feeds arbitrary bytes to the panel bitmap list reader with bitmaps that read a length and that
// many bytes. Any outcome but a crash, a sanitizer report or a hang is fine; what loaded is freed.
#include <cstdint>
#include <vector>

#include "platform/mfc/MemFile.h"
#include "seqengine/PanelBitmapStore.h"

namespace {

class FuzzBitmap final : public ISharedBitmap {
public:
    DWORD GetKey() override { return 1; }
    BOOL IsValid() override { return TRUE; }
    BOOL HasData() override { return !m_data.empty(); }
    BOOL WriteData(CFile* file) override { return file->Write(m_data.data(), static_cast<UINT>(m_data.size())); }
    BOOL ReadData(CFile* file) override {
        DWORD n = 0;
        if (file->Read(&n, 4) != 4 || n > file->GetLength()) return FALSE;
        m_data.resize(n);
        return file->Read(m_data.data(), n) == n;
    }
    void AssignTo(IPanelImage* image) override { image->SetBitmap(this); }
    void Delete() override { delete this; }

private:
    std::vector<BYTE> m_data;
};

struct Factory : ISharedBitmapFactory {
    ISharedBitmap* CreateSharedBitmap() override { return new FuzzBitmap; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<BYTE> bytes(data, data + size);
    Factory factory;
    CPanelBitmapStore store(&factory);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    store.Load(&file);
    store.Resolve(1, nullptr);
    return 0;
}
