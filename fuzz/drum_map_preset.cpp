// Feeds arbitrary bytes as a drum-map preset file: the map's chunk, then the settings of the
// outputs it uses, read as the manager reads them. Whatever a load leaves, refused or not, can be
// walked row by row; a loaded preset saves and reads again to the same bytes.
#include <cstdlib>
#include <vector>

#include "midiplugins/DrumMap.h"
#include "midiplugins/RouterDestinations.h"

#include "FuzzStreams.h"

namespace {

struct Map {
    Map() : object(CreateDrumMapObject()) {
        if (object) {
            object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
            object->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map));
        }
    }
    ~Map() {
        if (map) map->Release();
        if (persist) persist->Release();
        if (object) object->Release();
    }
    std::vector<LONG> Notes() const {
        std::vector<LONG> notes;
        LONG count = 0;
        map->GetEntryCount(&count);
        for (LONG i = 0; i < count; ++i) {
            DrumMapKey key;
            DrumMapEntry entry;
            if (map->GetEntryAt(i, &key, &entry) != S_OK) std::abort();
            notes.push_back(key.note);
        }
        return notes;
    }
    IUnknown* object;
    IPersistStreamInit* persist = nullptr;
    IDrumMap* map = nullptr;
};

// The preset's two objects, the table narrowed to the map as the host narrows it.
HRESULT Persist(Map& m, CRouterDestinations& table, IStream* stream, bool storing) {
    HRESULT hr = storing ? m.persist->Save(stream, TRUE) : m.persist->Load(stream);
    if (SUCCEEDED(hr)) hr = table.UpdateRouter(m.object);
    if (SUCCEEDED(hr) && SUCCEEDED(hr = table.SetCurrentRouter(m.object))) {
        IPersistStreamInit* face = table.GetPersistFace();
        hr = storing ? face->Save(stream, TRUE) : face->Load(stream);
        table.SetCurrentRouter(nullptr);
    }
    return hr;
}

std::vector<BYTE> Saved(Map& m, CRouterDestinations& table) {
    ComPtr<IStream> out = FuzzEmptyStream();
    if (!out || FAILED(Persist(m, table, out.Get(), true))) return {};
    return FuzzStreamBytes(out.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    Map first;
    if (!first.map) return 0;
    DrumMapKey key;
    key.note = 36;
    DrumMapEntry entry;
    entry.outNote = 36;
    entry.outChannel = 9;
    first.map->AddEntry(&key, &entry);
    CRouterDestinations table;
    ComPtr<IStream> in = FuzzStreamOver(data, size);
    if (!in) return 0;
    const HRESULT loaded = Persist(first, table, in.Get(), false);
    (void)first.Notes();
    if (FAILED(loaded)) return 0;
    const std::vector<BYTE> once = Saved(first, table);
    if (once.empty()) return 0;
    Map second;
    CRouterDestinations again;
    ComPtr<IStream> reread = FuzzStreamOver(once.data(), once.size());
    if (!second.map || !reread || FAILED(Persist(second, again, reread.Get(), false))) std::abort();
    if (Saved(second, again) != once) std::abort();
    return 0;
}
