// Feeds arbitrary bytes to the wave reader: the file's own wave, the same at a byte offset, and
// the first two waves appended to it. Any outcome but a crash, a sanitizer report or a hang is
// fine; what opens must describe samples inside the bytes, and never more than its header states
// (a cut file states more: what is missing is told, never read).
#include <cstdint>
#include <cstdlib>

#include "audio/files/WaveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    const DWORD length = DWORD(size);
    auto check = [&](HRESULT hr, const WaveFileInfo& info) {
        if (FAILED(hr)) return;
        if (info.dataOffset > length || info.dataSize > length - info.dataOffset) std::abort();
        if (info.format.Format.nBlockAlign == 0 || info.format.Format.nChannels == 0) std::abort();
        if (info.dataSize > info.statedDataSize && info.unclosedBytes == 0) std::abort();
    };
    WaveFileInfo info;
    check(ParseWaveBytes(data, length, 0, &info), info);
    if (size > 16) check(ParseWaveBytes(data, length, data[0] | data[1] << 8, &info), info);
    for (DWORD index = 0; index < 2; ++index) check(FindEmbeddedWaveBytes(data, length, index, &info), info);
    return 0;
}
