// Feeds arbitrary bytes to the lyrics view's state readers, current and older, with the block size
// the bytes give and with larger claimed ones. Any outcome but a crash, a sanitizer report or a
// hang is fine; the reader never reads past the block, and what it read writes back as a current
// block that reads again to the same values.
#include <cstddef>
#include <cstdint>

#include "app/views/lyrics/LyricsState.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const bool current : {true, false})
        for (const DWORD claimed : {DWORD(size), DWORD(size) + 64, DWORD(0xFFFFFFFF)}) {
            CMemFile file;
            if (size) file.Write(data, UINT(size));
            file.SeekToBegin();
            LyricsRecord record;
            const BOOL read = current ? ReadLyricsRecord(&file, claimed, &record) : ReadOldLyricsRecord(&file, claimed, &record);
            if (!read) continue;
            if (file.GetPosition() > size) __builtin_trap();
            CMemFile out;
            LyricsRecord again;
            if (!WriteLyricsRecord(&out, record) || out.GetLength() != 8 + kLyricsRecordBytes) __builtin_trap();
            out.SeekToBegin();
            if (!ReadLyricsRecord(&out, 8 + kLyricsRecordBytes, &again) || again.fontCode != record.fontCode ||
                again.trackIndex != record.trackIndex || again.dockedFlag != record.dockedFlag ||
                again.undocked.rcNormalPosition.right != record.undocked.rcNormalPosition.right)
                __builtin_trap();
        }
    return 0;
}
