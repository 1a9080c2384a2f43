// Feeds arbitrary bytes to the saved form of a remote-control input connection, read as the
// project loader reads it: through the project file's stream, which gives its position as its
// length. Any outcome but a crash or a sanitizer report is fine; a record read ends within the
// data, holds no more map entries than the data could, and writes out as bytes that read back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/persist/FileStream.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/OleStreamFile.h"
#include "surfaces/MidiOutRecord.h"

namespace {

BOOL ReadThroughProjectStream(CMemFile* memory, MidiInRecord* record) {
    CFileStream stream(memory);
    COleStreamFile file(&stream);
    const BOOL read = ReadMidiInRecord(&file, record);
    file.Detach();
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CMemFile file;
    if (size) file.Write(data, UINT(size));
    file.SeekToBegin();
    MidiInRecord record;
    if (!ReadThroughProjectStream(&file, &record)) return 0;
    const size_t used = size_t(file.GetPosition());
    if (used > size || (record.steps.size() + record.scales.size()) * 6 > size) std::abort();
    const std::vector<BYTE> again = MidiInRecordBytes(record);
    CMemFile second;
    second.Write(again.data(), UINT(again.size()));
    second.SeekToBegin();
    MidiInRecord reread;
    if (!ReadThroughProjectStream(&second, &reread) || MidiInRecordBytes(reread) != again) std::abort();
    return 0;
}
