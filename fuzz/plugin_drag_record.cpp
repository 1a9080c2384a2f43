// Feeds arbitrary bytes to the effects bins' drop as a "CF_PLUGIN" record and as the 188-byte
// entry description alone, with one live chain in the table and one forgotten: a record is read
// only when it is exactly one record in shape, writes back to the same bytes (but for the name
// past its terminator), and names a chain only through a live token.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/views/strips/FxBinRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int live = 0, gone = 0;
    static const DWORD liveToken = fxdrag::Register(&live);
    static const DWORD goneToken = [] {
        const DWORD t = fxdrag::Register(&gone);
        fxdrag::Forget(&gone);
        return t;
    }();
    PlugInDragData record;
    if (PlugInDragData::Read(data, size, &record)) {
        if (size != kPlugInDragBytes || record.isMidi > 1 || record.sourceIsSurround > 1 || record.sourceIndex < 0)
            __builtin_trap();
        if (record.info.version != kPlugInInfoVersion || !std::memchr(record.info.name, 0, kPlugInNameBytes))
            __builtin_trap();
        BYTE again[kPlugInDragBytes];
        record.Write(again);
        // Every word and id comes back; the name as far as its terminator.
        const size_t nameEnd = 12 + 20 + std::strlen(record.info.name);
        if (std::memcmp(again, data, nameEnd) != 0 || std::memcmp(again + 160, data + 160, kPlugInDragBytes - 160) != 0)
            __builtin_trap();
        void* chain = fxdrag::Lookup(record.chainToken);
        if (record.chainToken == goneToken && chain) __builtin_trap();
        if (chain && (chain != &live || record.chainToken != liveToken)) __builtin_trap();
    }
    PlugInInfo info;
    if (PlugInInfo::Read(data, DWORD(size > 0xFFFFFFFFu ? 0 : size), &info)) {
        if (size != kPlugInInfoBytes || info.version != kPlugInInfoVersion) __builtin_trap();
        BYTE again[kPlugInInfoBytes];
        info.Write(again);
        if (std::memcmp(again + 148, data + 148, kPlugInInfoBytes - 148) != 0) __builtin_trap();
    }
    return 0;
}
