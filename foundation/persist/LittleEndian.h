// Little-endian fields of the saved forms: the platform's stores, loads and appends, and GUIDs as
// files hold them. Header-only and light, so that any library may write its bytes with it.
#pragma once

#include <cstring>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/LittleEndian.h"

namespace persistio {

// Every field writer and reader of the platform, under the names the saved forms use.
using namespace littleendian;

// A GUID as files hold it: Data1, Data2 and Data3 little-endian, then the eight bytes of Data4.
inline void PutGuid(BYTE* p, const GUID& g) {
    PutU32(p, g.Data1);
    PutU16(p + 4, g.Data2);
    PutU16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}
inline GUID GetGuid(const BYTE* p) {
    GUID g;
    g.Data1 = GetU32(p);
    g.Data2 = GetU16(p + 4);
    g.Data3 = GetU16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

inline void AppendGuid(std::vector<BYTE>& out, const GUID& g) {
    const size_t at = out.size();
    out.resize(at + 16);
    PutGuid(out.data() + at, g);
}

}  // namespace persistio
