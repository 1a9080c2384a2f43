// The inspector's saved block: any bytes are read without reading past them, and what is taken
// writes into a block that reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/views/console/MixerInspectorState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MixerInspectorState state;
    size_t used = 0;
    if (FAILED(ReadInspectorState(data, size, &state, &used))) return 0;
    if (used > size || state.widthMode < 0 || state.widthMode > 2 || (state.locked != 0 && state.locked != 1) ||
        state.outputIndex < 0 || state.outputIndex > MixerInspectorState::kMaxOutputIndex)
        std::abort();
    for (int32_t w : state.defaults.widths)
        if (w < 0 || w > 2) std::abort();
    if (state.version < 3) return 0;
    std::vector<BYTE> first, second;
    WriteInspectorState(state, &first);
    MixerInspectorState again;
    if (FAILED(ReadInspectorState(first.data(), first.size(), &again, nullptr))) std::abort();
    WriteInspectorState(again, &second);
    if (first != second) std::abort();
    return 0;
}
