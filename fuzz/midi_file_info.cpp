// Feeds arbitrary bytes to the MIDI import dialog's header and record scanner. Any outcome but a
// crash, a sanitizer report or a hang is fine; what it reports must be in the ranges it promises.
#include <cstdint>
#include <cstdlib>

#include "app/MidiFileInfo.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    CMemFile file(const_cast<BYTE*>(data), UINT(size));
    MidiFileInfo info;
    const LONG status = ReadMidiFileInfoFrom(&file, &info);
    if (status != kMidiInfoOk && status != kMidiInfoShort && status != kMidiInfoNotMidi) std::abort();
    if (info.hasSeqRecord) {
        if (info.seqValue < 0 || info.seqValue > 0x3FFF || info.seqFlag < 0 || info.seqFlag > 255 || info.seqNote < 0 ||
            info.seqNote > 255)
            std::abort();
        // The text of any note byte stays inside the note-name table.
        (void)MidiSeqRecordText(info);
    }
    return 0;
}
