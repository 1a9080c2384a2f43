// Feeds arbitrary bytes as a drum map's chunk, then runs notes through whatever loaded and saves
// it and reads it again: the second save must give the same bytes. Nothing may crash, loop or
// allocate beyond what the bytes can hold.
#include <cstdlib>
#include <vector>

#include "midiplugins/DrumMap.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"

namespace {

ComPtr<IStream> StreamOf(const unsigned char* data, size_t size) {
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return {};
    if (size) stream->Write(data, static_cast<ULONG>(size), nullptr);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    return stream;
}

std::vector<BYTE> Saved(IPersistStreamInit* persist) {
    ComPtr<IStream> out = StreamOf(nullptr, 0);
    std::vector<BYTE> bytes;
    if (!out || FAILED(persist->Save(out.Get(), TRUE))) return bytes;
    ULARGE_INTEGER end{};
    out->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end);
    out->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    bytes.resize(static_cast<size_t>(end.QuadPart));
    if (!bytes.empty()) out->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return bytes;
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
    ComPtr<IStream> in = StreamOf(data, size);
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
    ComPtr<IStream> again = StreamOf(once.data(), once.size());
    if (!second.persist || !again || FAILED(second.persist->Load(again.Get()))) std::abort();
    if (Saved(second.persist) != once) std::abort();
    return 0;
}
