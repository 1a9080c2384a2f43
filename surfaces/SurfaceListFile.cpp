#include "surfaces/SurfaceListFile.h"

#include <cstring>

namespace surfacelist {

DWORD ListU32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

uint64_t ListU64(const BYTE* p) { return ListU32(p) | static_cast<uint64_t>(ListU32(p + 4)) << 32; }

void ListPutU32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void ListPutGuid(std::vector<BYTE>& out, const GUID& g) {
    ListPutU32(out, g.Data1);
    out.push_back(static_cast<BYTE>(g.Data2));
    out.push_back(static_cast<BYTE>(g.Data2 >> 8));
    out.push_back(static_cast<BYTE>(g.Data3));
    out.push_back(static_cast<BYTE>(g.Data3 >> 8));
    out.insert(out.end(), g.Data4, g.Data4 + 8);
}

GUID ListGuid(const BYTE* p) {
    GUID g{};
    g.Data1 = ListU32(p);
    g.Data2 = static_cast<WORD>(p[4] | p[5] << 8);
    g.Data3 = static_cast<WORD>(p[6] | p[7] << 8);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

}  // namespace surfacelist

using namespace surfacelist;

SurfaceListError ReadSurfaceList(const BYTE* bytes, size_t size, std::vector<SurfaceListRecord>* out) {
    out->clear();
    if (size < 4) return SurfaceListError::TooShort;
    const DWORD count = ListU32(bytes);
    // Each record takes its header at least: a count beyond that is refused before anything is
    // reserved for it.
    if (count > (size - 4) / kSurfaceRecordHeader) return SurfaceListError::CountTooLarge;
    std::vector<SurfaceListRecord> records;
    records.reserve(count);
    size_t at = 4;
    for (DWORD i = 0; i < count; ++i) {
        if (size - at < kSurfaceRecordHeader) return SurfaceListError::CutShort;
        const BYTE* h = bytes + at;
        SurfaceListRecord r;
        r.clsid = ListGuid(h);
        r.ordinal = ListU32(h + 16);
        r.inPort = static_cast<LONG>(ListU32(h + 20));
        r.outPort = static_cast<LONG>(ListU32(h + 24));
        const uint64_t end = ListU64(h + 44);
        const size_t stateStart = at + kSurfaceRecordHeader;
        // Backward ends would loop or reread; ends past the file would read what is not there.
        if (end < stateStart || end > size) return SurfaceListError::BadEndOffset;
        r.state.assign(bytes + stateStart, bytes + end);
        records.push_back(std::move(r));
        at = static_cast<size_t>(end);
    }
    *out = std::move(records);
    return SurfaceListError::None;
}

std::vector<BYTE> WriteSurfaceList(const std::vector<SurfaceListRecord>& records) {
    std::vector<BYTE> out;
    ListPutU32(out, static_cast<DWORD>(records.size()));
    for (const SurfaceListRecord& r : records) {
        ListPutGuid(out, r.clsid);
        ListPutU32(out, r.ordinal);
        ListPutU32(out, static_cast<DWORD>(r.inPort));
        ListPutU32(out, static_cast<DWORD>(r.outPort));
        out.insert(out.end(), 16, 0);
        const uint64_t end = out.size() + 8 + r.state.size();
        ListPutU32(out, static_cast<DWORD>(end));
        ListPutU32(out, static_cast<DWORD>(end >> 32));
        out.insert(out.end(), r.state.begin(), r.state.end());
    }
    return out;
}
