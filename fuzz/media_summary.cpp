// Feeds arbitrary bytes to the media browser's summary readers: as a wave file through the
// multimedia file functions on a memory block, and as a standard MIDI file. Any outcome but a
// crash, a sanitizer report or a hang is fine; what reads must give figures in their ranges.
#include <cstdint>
#include <cstdlib>

#include "ui/framework/shell/MediaFileSummary.h"
#include "ui/framework/shell/MidiFileSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    info.cchBuffer = LONG(size);
    if (HMMIO file = mmioOpen(nullptr, &info, MMIO_READ)) {
        CWaveFileSummary wave;
        if (wave.ReadOpen(file)) {
            if (wave.m_tempo < 0 || wave.m_rootNote < -1 || wave.m_rootNote > 11 || wave.m_duration < 0) std::abort();
            if (wave.m_frames > size) std::abort();
        }
        mmioClose(file, 0);
    }
    MidiFileSummary midi;
    if (ParseMidiFileSummary(data, size, &midi)) {
        if (midi.format < 0 || midi.format > 2 || midi.keyIndex < -1 || midi.keyIndex > 11 || midi.tempo < 0) std::abort();
    }
    return 0;
}
