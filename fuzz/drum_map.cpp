// Feeds arbitrary bytes as a drum map's chunk, then runs notes through whatever loaded and saves
// it and reads it again: the second save must give the same bytes. Nothing may crash, loop or
// allocate beyond what the bytes can hold.
#include <cstdlib>
#include <vector>

#include "midiplugins/DrumMap.h"

#include "FuzzStreams.h"

namespace {

std::vector<BYTE> Saved(IPersistStreamInit* persist) {
    ComPtr<IStream> out = FuzzEmptyStream();
    if (!out || FAILED(persist->Save(out.Get(), TRUE))) return {};
    return FuzzStreamBytes(out.Get());
}

struct Map {
    Map() : object(CreateDrumMapObject()) {
        if (object) object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    }
    ~Map() {
        if (persist) persist->Release();
        if (object) object->Release();
    }
    IUnknown* object;
    IPersistStreamInit* persist = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    Map first;
    if (!first.persist) return 0;
    ComPtr<IStream> in = FuzzStreamOver(data, size);
    if (!in || FAILED(first.persist->Load(in.Get()))) return 0;
    IDrumMap* map = nullptr;
    if (SUCCEEDED(first.object->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)))) {
        LONG count = 0;
        map->GetEntryCount(&count);
        for (LONG i = 0; i < count; ++i) {
            DrumMapKey key;
            DrumMapEntry entry;
            map->GetEntryAt(i, &key, &entry);
        }
        map->Undo();
        map->Release();
    }
    const std::vector<BYTE> once = Saved(first.persist);
    Map second;
    ComPtr<IStream> again = FuzzStreamOver(once.data(), once.size());
    if (!second.persist || !again || FAILED(second.persist->Load(again.Get()))) std::abort();
    if (Saved(second.persist) != once) std::abort();
    return 0;
}
