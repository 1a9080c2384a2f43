// Feeds arbitrary bytes to the piano roll's view state block reader: whatever the bytes, it
// answers without reading past them, never takes a level outside its set, and what it reads is
// written again and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/views/pianoroll/PianoRollViewState.h"
#include "app/views/pianoroll/PianoRollZoom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PianoRollViewState s;
    if (!ReadPianoRollViewState(data, size, &s)) return 0;
    if (!CPianoRollZoom::IsLevel(s.Get(viewstate::kNoteLevel)) || !CPianoRollZoom::IsLevel(s.Get(viewstate::kDrumLevel)))
        __builtin_trap();
    std::vector<BYTE> again;
    WritePianoRollViewState(s, &again);
    PianoRollViewState back;
    if (!ReadPianoRollViewState(again.data(), again.size(), &back)) __builtin_trap();
    std::vector<BYTE> twice;
    WritePianoRollViewState(back, &twice);
    if (twice != again) __builtin_trap();
    return 0;
}
