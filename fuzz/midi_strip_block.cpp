// Feeds arbitrary bytes to the MIDI track strip's own saved block. Any outcome but a crash or a
// sanitizer report is fine; a block not taken leaves the data where it was, a block taken ends
// within the data and holds no more lanes than the data has room for, and what was read writes
// out as a block again that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/views/strips/MidiStripBlock.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CMemFile file;
    if (size) file.Write(data, UINT(size));
    file.SeekToBegin();
    MidiPrvSettings settings;
    const BOOL taken = ReadMidiStripBlock(&file, &settings);
    if (!taken && file.GetPosition() != 0) std::abort();
    if (file.GetPosition() > size) std::abort();
    if (settings.lanes.size() * 16 > size) std::abort();
    const std::vector<BYTE> again = MidiStripBlockBytes(settings);
    CMemFile second;
    second.Write(again.data(), UINT(again.size()));
    second.SeekToBegin();
    MidiPrvSettings reread;
    if (!ReadMidiStripBlock(&second, &reread) || !(reread == settings)) std::abort();
    return 0;
}
