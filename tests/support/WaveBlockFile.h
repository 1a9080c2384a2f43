#pragma once
// Writes a short WAV of silence whose fmt chunk is a media type's wave format block, field by
// field as the file form has it (16 bytes for plain PCM, 18, or 40 for the extensible form), so that an outside
// reader (soxi, ffprobe) says what the block describes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dshow/MediaType.h"
#include "platform/mm/WaveFormat.h"

namespace talvotest {

inline bool WriteWavOfMediaType(const std::string& path, const AM_MEDIA_TYPE& type, uint32_t frames) {
    if (!type.pbFormat) return false;
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    std::vector<uint8_t> fmt(WAVEFORMATEX_WIRE_SIZE);
    WaveFormatToBytes(*format, fmt.data());
    // A PCM block without extra bytes is the 16-byte form files carry.
    if (format->wFormatTag == WAVE_FORMAT_PCM && format->cbSize == 0) fmt.resize(16);
    auto put16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        put16(fmt, ext->Samples.wValidBitsPerSample);
        put32(fmt, ext->dwChannelMask);
        put32(fmt, ext->SubFormat.Data1);
        put16(fmt, ext->SubFormat.Data2);
        put16(fmt, ext->SubFormat.Data3);
        for (uint8_t b : ext->SubFormat.Data4) fmt.push_back(b);
    }
    const uint32_t data = uint32_t(format->nBlockAlign) * frames;
    std::vector<uint8_t> file;
    auto tag = [&](const char* t) { file.insert(file.end(), t, t + 4); };
    tag("RIFF");
    put32(file, uint32_t(4 + 8 + fmt.size() + 8 + data));
    tag("WAVE");
    tag("fmt ");
    put32(file, uint32_t(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    tag("data");
    put32(file, data);
    file.resize(file.size() + data, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace talvotest
