// Feeds arbitrary bytes to the metronome's click-sample decoder. Any outcome but a crash, a
// sanitizer report or a hang is fine; a decoded sound must hold the frames it says it has.
#include <cstdint>
#include <cstdlib>

#include "loopdeck/player/LoopDeck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    LoopDeckSound sound;
    if (FAILED(DecodeLoopDeckSound(data, DWORD(size), 1, &sound))) return 0;
    if (sound.frames <= 0 || (sound.channels != 1 && sound.channels != 2) || sound.rate <= 0) std::abort();
    if (sound.samples.size() != size_t(sound.frames) * size_t(sound.channels)) std::abort();
    return 0;
}
