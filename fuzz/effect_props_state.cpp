// Feeds arbitrary bytes to the plug-in property view's state reader with the block size the bytes
// give and with larger claimed ones. Any outcome but a crash, a sanitizer report or a hang is
// fine; the reader never reads past the block, never takes a negative place in a rack or chain,
// and what it read writes back as a block that reads again to the same values.
#include <cstddef>
#include <cstdint>

#include "app/views/plugins/EffectPropsState.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const DWORD claimed : {DWORD(size), DWORD(size) + 64, DWORD(0xFFFFFFFF)}) {
        CMemFile file;
        if (size) file.Write(data, UINT(size));
        file.SeekToBegin();
        EffectPropsRecord record;
        if (!ReadEffectPropsRecord(&file, claimed, &record)) continue;
        if (file.GetPosition() > size) __builtin_trap();
        if (record.kind == 9 ? record.index != -1 : record.index < 0) __builtin_trap();
        CMemFile out;
        EffectPropsRecord again;
        if (!WriteEffectPropsRecord(&out, record) || out.GetLength() != 8 + kEffectPropsRecordBytes) __builtin_trap();
        out.SeekToBegin();
        if (!ReadEffectPropsRecord(&out, 8 + kEffectPropsRecordBytes, &again) || again.kind != record.kind ||
            again.ownerId != record.ownerId || again.index != record.index || again.classId != record.classId ||
            again.ownerGuid != record.ownerGuid || again.dockedFlag != record.dockedFlag ||
            again.undocked.rcNormalPosition.right != record.undocked.rcNormalPosition.right)
            __builtin_trap();
    }
    return 0;
}
