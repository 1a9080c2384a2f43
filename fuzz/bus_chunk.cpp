// Feeds arbitrary bytes to the bus chunk reader (0x2007 with the node state, the mixer's and the
// effects bin's). A load that fails must leave the bus as it was; one that succeeds must give a
// bus of kind 0..2 whose save loads and saves to the same bytes again.
#include <memory>
#include <vector>

#include "tests/audio/graph/bus/BusTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    bustest::Rig rig(8, 256);
    CAudioBus* raw = nullptr;
    if (FAILED(rig.Make(0, &raw))) return 0;
    std::unique_ptr<CAudioBus> bus(raw);
    bus->AddInputStream(nullptr);
    const std::vector<BYTE> before = bustest::Save(*bus);
    if (FAILED(bustest::Load(*bus, std::vector<BYTE>(data, data + size)))) {
        if (bustest::Save(*bus) != before) __builtin_trap();
        return 0;
    }
    if (bus->GetBusKind() < 0 || bus->GetBusKind() > 2) __builtin_trap();
    const std::vector<BYTE> first = bustest::Save(*bus);
    CAudioBus* other = nullptr;
    if (FAILED(rig.Make(0, &other))) return 0;
    std::unique_ptr<CAudioBus> again(other);
    if (FAILED(bustest::Load(*again, first))) __builtin_trap();
    if (bustest::Save(*again) != first) __builtin_trap();
    return 0;
}
