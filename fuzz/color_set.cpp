// Feeds arbitrary bytes to the colour-set reader: as a bare blob and as a stream with its length
// word. A refusal must leave every colour as it was. Any outcome but a crash, a sanitizer report,
// a hang or a changed table after a refusal is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/ColorSetBlob.h"

#include "FuzzStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DWORD words[kColorSetEntries], kept[kColorSetEntries];
    for (int i = 0; i < kColorSetEntries; ++i) words[i] = kept[i] = 0x5A0000u + DWORD(i);
    if (!ReadColorSet(data, size, words) && std::memcmp(words, kept, sizeof words) != 0) std::abort();
    std::memcpy(words, kept, sizeof words);
    if (ComPtr<IStream> in = FuzzStreamOver(data, size))
        if (FAILED(LoadColorSet(in.Get(), words)) && std::memcmp(words, kept, sizeof words) != 0) std::abort();
    return 0;
}
