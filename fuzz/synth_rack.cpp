// Feeds arbitrary bytes as a project's synth rack: the topology records, then the rack's own
// chunk. Whatever loads is saved and read again. Nothing may crash, loop or allocate beyond
// what the bytes can hold.
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "midiplugins/synth/SynthRack.h"

#include "FuzzStreams.h"

namespace {

LONG NoHardware() { return 0; }

// The plug-ins are not brought back: that would create objects by the class ids read.
bool Read(CSynthRack& rack, IStream* stream) {
    {
        CPersistArchive archive(stream, FALSE, FALSE);
        if (FAILED(rack.SerializeTopology(&archive))) return false;
    }
    return SUCCEEDED(rack.GetPersistStreamFace()->Load(stream));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    SynthRackServices services;
    services.hardwareOutputCount = &NoHardware;
    CSynthRack rack(services);
    ComPtr<IStream> in = FuzzStreamOver(data, size);
    if (!in || !Read(rack, in.Get())) return 0;
    ComPtr<IStream> out = FuzzEmptyStream();
    {
        CPersistArchive archive(out.Get(), TRUE, FALSE);
        if (FAILED(rack.SerializeTopology(&archive))) return 0;
    }
    if (FAILED(rack.GetPersistStreamFace()->Save(out.Get(), FALSE))) return 0;
    out->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    CSynthRack again(services);
    Read(again, out.Get());
    return 0;
}
