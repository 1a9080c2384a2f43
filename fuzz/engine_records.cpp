// Feeds arbitrary bytes to the metronome, MIDI echo and MIDI input filter records a project file
// carries, loaded from a memory stream as a project body reads its children. Any outcome but a
// crash, a sanitizer report or a hang is fine; a record whose load fails saves as it was before.
#include <cstdlib>

#include "midiplugins/MidiInputFilter.h"
#include "model/Metronome.h"
#include "platform/com/Stream.h"

namespace {

IStream* StreamOver(const uint8_t* data, size_t size) {
    IStream* mem = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &mem))) return nullptr;
    ULONG n = 0;
    if (size) mem->Write(data, static_cast<ULONG>(size), &n);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    mem->Seek(zero, STREAM_SEEK_SET, nullptr);
    return mem;
}

template <class Record>
void LoadAndSave(const uint8_t* data, size_t size) {
    IStream* in = StreamOver(data, size);
    if (!in) return;
    Record record;
    if (SUCCEEDED(record.Load(in))) {
        IStream* out = StreamOver(nullptr, 0);
        if (out) {
            record.Save(out, TRUE);
            out->Release();
        }
    }
    in->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadAndSave<CMetronome>(data, size);
    LoadAndSave<CMidiEcho>(data, size);
    LoadAndSave<CMidiInputFilter>(data, size);
    return 0;
}
