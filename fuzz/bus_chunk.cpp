// Feeds arbitrary bytes to the bus chunk reader (0x2007 with the node state, the mixer's and the
// effects bin's). A load that fails must leave the bus as it was; one that succeeds must give a
// bus of kind 0..2 whose save loads and saves to the same bytes again.
#include <memory>
#include <vector>

#include "platform/com/Stream.h"
#include "tests/audio/graph/bus/BusTestSupport.h"

namespace {

std::vector<unsigned char> BusSaved(CAudioBus& bus) {
    std::vector<unsigned char> out;
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return out;
    if (SUCCEEDED(bus.GetPersistObject()->Save(stream, TRUE))) {
        STATSTG stat = {};
        stream->Stat(&stat, STATFLAG_NONAME);
        out.resize(size_t(stat.cbSize.QuadPart));
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG n = 0;
        if (!out.empty()) stream->Read(out.data(), ULONG(out.size()), &n);
    }
    stream->Release();
    return out;
}

HRESULT BusLoad(CAudioBus& bus, const unsigned char* data, size_t size) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return E_OUTOFMEMORY;
    ULONG n = 0;
    if (size) stream->Write(data, ULONG(size), &n);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = bus.GetPersistObject()->Load(stream);
    stream->Release();
    return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    bustest::Rig rig(8, 256);
    CAudioBus* raw = nullptr;
    if (FAILED(rig.Make(0, &raw))) return 0;
    std::unique_ptr<CAudioBus> bus(raw);
    bus->AddInputStream(nullptr);
    const std::vector<unsigned char> before = BusSaved(*bus);
    if (FAILED(BusLoad(*bus, data, size))) {
        if (BusSaved(*bus) != before) __builtin_trap();
        return 0;
    }
    if (bus->GetBusKind() < 0 || bus->GetBusKind() > 2) __builtin_trap();
    const std::vector<unsigned char> first = BusSaved(*bus);
    CAudioBus* other = nullptr;
    if (FAILED(rig.Make(0, &other))) return 0;
    std::unique_ptr<CAudioBus> again(other);
    if (FAILED(BusLoad(*again, first.data(), first.size()))) __builtin_trap();
    if (BusSaved(*again) != first) __builtin_trap();
    return 0;
}
