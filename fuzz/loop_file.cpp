// Feeds arbitrary bytes to the loop-file reader and loader: random chunk trees and broken "fmt ",
// "data", "acid" and "strc". Any failure must be a clean one; a loaded clip must hold slices that
// lie inside its audio.
#include <cstdint>
#include <cstdlib>

#include "loopdeck/clips/Beatcell.h"
#include "loopdeck/clips/LoopFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    CLoopFileReader reader;
    if (FAILED(reader.OpenMemory(data, DWORD(size)))) return 0;
    const bool single = size & 1;
    const WAVEFORMATEX out = BeatcellFloatFormat(2, 8000);
    CBeatcell clip(nullptr, nullptr);
    // Short limits keep the resampled audio small.
    clip.SetMaxSeconds(2.0);
    LONG detail = 0;
    const HRESULT hr = clip.LoadOpened(reader, "fuzz", "fuzz", out, &detail, single, true, 16);
    if (FAILED(hr)) {
        if (!clip.IsEmpty() || clip.GetWave()) std::abort();
        return 0;
    }
    const CBeatcellWave* w = clip.GetWave();
    if (!w || w->Format().nSamplesPerSec != 8000 || clip.IsEmpty()) std::abort();
    for (size_t i = 0; i < clip.SliceCount(); ++i) {
        const CBeatcellSlice* s = clip.Slice(i);
        if (s->sampleLength < 0 || s->Offset() + LONGLONG(s->sampleLength) > w->Frames()) std::abort();
    }
    return 0;
}
