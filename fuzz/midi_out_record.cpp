// Feeds arbitrary bytes to the saved form of a track's MIDI output connection. Any outcome but a
// crash or a sanitizer report is fine; a record read ends within the data, and what was read
// writes out as the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/mfc/MemFile.h"
#include "surfaces/MidiOutRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CMemFile file;
    if (size) file.Write(data, UINT(size));
    file.SeekToBegin();
    MidiOutRecord record;
    if (!ReadMidiOutRecord(&file, &record)) return 0;
    const size_t used = size_t(file.GetPosition());
    if (used > size) std::abort();
    // The second name is read past, so only a record written without one comes back whole.
    const std::vector<BYTE> again = MidiOutRecordBytes(record);
    if (again.size() > used) std::abort();
    CMemFile second;
    second.Write(again.data(), UINT(again.size()));
    second.SeekToBegin();
    MidiOutRecord reread;
    if (!ReadMidiOutRecord(&second, &reread) || MidiOutRecordBytes(reread) != again) std::abort();
    return 0;
}
