// Feeds arbitrary bytes as an LV2 effect's saved controls. Any outcome but a crash, a sanitizer
// report or a hang is fine; what is read must write back to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/lv2/Lv2State.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::lv2::SavedControls controls;
    if (!talvo::lv2::ReadState(data, size, &controls)) return 0;
    const std::vector<uint8_t> again = talvo::lv2::WriteState(controls);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    return 0;
}
