// Feeds arbitrary bytes to the audio track strip's own saved block. Any outcome but a crash or a
// sanitizer report is fine; a block not taken leaves the data where it was, a block taken ends
// within the data, and what was read writes out as a block again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/views/strips/AudioStripBlock.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CMemFile file;
    if (size) file.Write(data, UINT(size));
    file.SeekToBegin();
    AudioInputMeterSettings settings;
    const BOOL taken = ReadAudioStripBlock(&file, &settings);
    if (!taken && file.GetPosition() != 0) std::abort();
    if (file.GetPosition() > size) std::abort();
    if (settings.tap > 3 || settings.range < 0 || settings.range > 5) std::abort();
    if (AudioStripBlockBytes(settings).size() != 44) std::abort();
    return 0;
}
