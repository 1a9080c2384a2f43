// The console's saved state (the project's "MixMgrBag2" bag and the console's window layout):
// any bytes load without reading past them or asking for more than they hold, and what loads
// saves into a state that loads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/views/console/MixerManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (BOOL withStrips : {FALSE, TRUE}) {
        CMixerManager manager(nullptr);
        size_t used = 0;
        if (FAILED(manager.LoadState(data, size, withStrips, &used))) continue;
        if (used > size) std::abort();
        for (int m = 0; m < CMixerManager::kModuleCount; ++m) {
            const int s = manager.GetModuleState(m);
            if (s < 0 || s > 2) std::abort();
        }
        std::vector<BYTE> first, second;
        manager.SaveState(&first, withStrips);
        CMixerManager again(nullptr);
        if (FAILED(again.LoadState(first.data(), first.size(), withStrips))) std::abort();
        again.SaveState(&second, withStrips);
        if (first != second) std::abort();
    }
    return 0;
}
