// Feeds arbitrary bytes as a system-exclusive file loaded into a bank that already holds a
// message, once from the start and once from the middle. The bank must end as before or with
// exactly the file's bytes after its own, and they must form whole F0 ... F7 data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/views/sysx/SysxText.h"
#include "platform/mfc/MemFile.h"
#include "seqengine/SysxBank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    static const BYTE kBefore[] = {0xF0, 0x7E, 0xF7};
    for (size_t from : {size_t(0), size / 2}) {
        CSysxBank bank(nullptr, 0);
        if (!bank.AppendData(kBefore, sizeof kBefore)) return 0;
        CMemFile file(const_cast<BYTE*>(data), UINT(size));
        file.Seek(LONGLONG(from), CFile::begin);
        const LONG result = AppendSysxFile(&bank, &file);
        const DWORD length = bank.GetLength();
        const BYTE* held = bank.GetData();
        if (std::memcmp(held, kBefore, sizeof kBefore) != 0) std::abort();
        if (result != SYSX_APPEND_OK) {
            if (length != sizeof kBefore) std::abort();
            continue;
        }
        const size_t added = size - from;
        if (length != sizeof kBefore + added || std::memcmp(held + sizeof kBefore, data + from, added) != 0) std::abort();
        if (held[sizeof kBefore] != 0xF0 || held[length - 1] != 0xF7) std::abort();
    }
    return 0;
}
