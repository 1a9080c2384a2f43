// Feeds arbitrary bytes to the bitmap file reader the splash window loads "Splash.dib" with
// and the track icons their pictures. Any
// outcome but a crash, a sanitizer report or a hang is fine; a picture read has the size it says.
#include <cstdint>
#include <cstdlib>

#include "foundation/DibFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DibImage image;
    if (ParseDibFile(data, size, &image) &&
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        std::abort();
    return 0;
}
