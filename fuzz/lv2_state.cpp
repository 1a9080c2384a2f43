// Feeds arbitrary bytes as an LV2 effect's saved state. Any outcome but a crash, a sanitizer
// report or a hang is fine; what is read must write back to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/lv2/Lv2State.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::lv2::SavedState state;
    if (!talvo::lv2::ReadState(data, size, &state)) return 0;
    // A version 1 state is written back as version 2; the same bytes come back from that.
    const std::vector<uint8_t> again = talvo::lv2::WriteState(state);
    talvo::lv2::SavedState reread;
    if (!talvo::lv2::ReadState(again.data(), again.size(), &reread) || talvo::lv2::WriteState(reread) != again) std::abort();
    if (data[4] == 2 && (again.size() != size || !std::equal(again.begin(), again.end(), data))) std::abort();
    return 0;
}
