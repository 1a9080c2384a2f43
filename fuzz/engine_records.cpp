// Feeds arbitrary bytes to the metronome, MIDI echo and MIDI input filter records a project file
// carries, loaded from a memory stream as a project body reads its children. Any outcome but a
// crash, a sanitizer report or a hang is fine; a record whose load fails saves as it was before.
#include <cstdlib>

#include "midiplugins/MidiInputFilter.h"
#include "model/Metronome.h"

#include "FuzzStreams.h"

namespace {

template <class Record>
void LoadAndSave(const uint8_t* data, size_t size) {
    ComPtr<IStream> in = FuzzStreamOver(data, size);
    Record record;
    if (!in || FAILED(record.Load(in.Get()))) return;
    if (ComPtr<IStream> out = FuzzEmptyStream()) record.Save(out.Get(), TRUE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadAndSave<CMetronome>(data, size);
    LoadAndSave<CMidiEcho>(data, size);
    LoadAndSave<CMidiInputFilter>(data, size);
    return 0;
}
