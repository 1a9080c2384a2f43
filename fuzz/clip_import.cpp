// Feeds arbitrary bytes to the readers of a file's loop and slice records as an import applies
// them to a clip: the first byte picks the split between the two records and the scale. Any
// outcome but a crash, a sanitizer report or a hang is fine; transients stay inside the clip.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudFileConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t split = std::min<size_t>(size - 1, size_t(data[0]) * 2);
    const std::vector<BYTE> acid(data + 1, data + 1 + split);
    const std::vector<BYTE> strc(data + 1 + split, data + size);
    CAudClip* clip = CreateAudClip();
    if (!clip) return 0;
    // A silent clip of a length taken from the input.
    const LONG length = 1 + LONG(data[size - 1]) * 997;
    if (!clip->InsertSilence(0, length)) std::abort();
    ApplyLoopRecord(*clip, acid, 1 + (data[0] & 7) * 11025);
    if (LoopRecordIsOneShot(acid) && (acid.size() < 24 || !(acid[0] & 1))) std::abort();
    ApplySliceRecord(*clip, strc, 0.25 * (1 + (data[0] >> 5)));
    for (LONG t : clip->GetImp()->transients)
        if (t <= 0 || t >= length) std::abort();
    if (clip->GetImp()->transients.size() > 2048 + strc.size() / 32) std::abort();
    delete clip;
    return 0;
}
