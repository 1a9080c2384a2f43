// Feeds arbitrary bytes to the track icon library as its saved chunk and as the old bag. Any
// outcome but a crash, a sanitizer report or a hang is fine; a read that fails leaves the library
// as it was, and every icon kept is a whole 24-bit picture.
#include <cstdint>
#include <cstdlib>

#include "app/icons/IconManager.h"
#include "platform/win/Errors.h"

namespace {

void Check(const CIconManager& m) {
    for (const auto& [id, record] : m.Icons())
        if (!record.bitmap || record.bitmap->BitsSize() != record.bitmap->Stride() * size_t(record.bitmap->Height()))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CIconManager::Settings s;
    CIconManager chunk(s);
    if (FAILED(chunk.LoadChunk(data, size)) && (!chunk.Icons().empty() || !chunk.Tracks().empty())) std::abort();
    Check(chunk);
    CIconManager legacy(s);
    if (FAILED(legacy.LoadLegacyBag(data, size, size % 2)) && (!legacy.Icons().empty() || !legacy.Tracks().empty()))
        std::abort();
    Check(legacy);
    return 0;
}
