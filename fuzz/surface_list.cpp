// Feeds arbitrary bytes as the saved control-surface list. Any outcome but a crash, a sanitizer
// report or a hang is fine; what loads must hold records that lie inside the bytes, and written
// again must read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "surfaces/SurfaceListFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<SurfaceListRecord> records;
    if (ReadSurfaceList(data, size, &records) != SurfaceListError::None) {
        if (!records.empty()) std::abort();
        return 0;
    }
    size_t held = 4;
    for (const SurfaceListRecord& r : records) held += kSurfaceRecordHeader + r.state.size();
    if (held > size) std::abort();
    const std::vector<BYTE> again = WriteSurfaceList(records);
    std::vector<SurfaceListRecord> back;
    if (ReadSurfaceList(again.data(), again.size(), &back) != SurfaceListError::None || back.size() != records.size())
        std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].state != records[i].state || back[i].inPort != records[i].inPort ||
            std::memcmp(&back[i].clsid, &records[i].clsid, sizeof(GUID)) != 0)
            std::abort();
    return 0;
}
