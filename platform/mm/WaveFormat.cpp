/*
 * Writes the 18-byte head of a wave format, reads the encoding and bit depth out of plain or
 * extensible blocks, and builds plain PCM blocks. No function keeps state. The two readers answer
 * 0 for null and look past the plain head only when cbSize promises at least 22 more bytes.
 */
#include "platform/mm/WaveFormat.h"

DEFINE_GUID_VALUE(KSDATAFORMAT_SUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
DEFINE_GUID_VALUE(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38,
                  0x9b, 0x71);

void WaveFormatToBytes(const WAVEFORMATEX& f, BYTE out[WAVEFORMATEX_WIRE_SIZE]) {
    // Shifting gives little-endian order on any host: 0x1234 goes out as 0x34, 0x12.
    auto put16 = [&](int at, WORD v) {
        out[at] = BYTE(v);
        out[at + 1] = BYTE(v >> 8);
    };
    auto put32 = [&](int at, DWORD v) {
        for (int i = 0; i < 4; ++i) out[at + i] = BYTE(v >> (8 * i));
    };
    put16(0, f.wFormatTag);
    put16(2, f.nChannels);
    put32(4, f.nSamplesPerSec);
    put32(8, f.nAvgBytesPerSec);
    put16(12, f.nBlockAlign);
    put16(14, f.wBitsPerSample);
    put16(16, f.cbSize);
}

WORD WaveFormatEncoding(const WAVEFORMATEX* f) {
    if (!f) return 0;
    if (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return f->wFormatTag;
    if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE || f->cbSize < 22) return 0;
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
    // Subformats differ from the plain tags only in their first two bytes.
    const GUID& s = x->SubFormat;
    const GUID& pcm = KSDATAFORMAT_SUBTYPE_PCM;
    if (s.Data2 != pcm.Data2 || s.Data3 != pcm.Data3) return 0;
    for (int i = 0; i < 8; ++i)
        if (s.Data4[i] != pcm.Data4[i]) return 0;
    // The cast below keeps only the low half of Data1; without this test 0x00010001 would pass for
    // PCM.
    if ((s.Data1 >> 16) != 0) return 0;
    WORD tag = WORD(s.Data1);
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT ? tag : 0;
}

WORD WaveFormatValidBits(const WAVEFORMATEX* f) {
    if (f && f->wFormatTag == WAVE_FORMAT_EXTENSIBLE && f->cbSize >= 22) {
        WORD v = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->Samples.wValidBitsPerSample;
        // Valid bits of 0 count as unset, so the container size stands in.
        return v ? v : f->wBitsPerSample;
    }
    return f ? f->wBitsPerSample : 0;
}

WAVEFORMATEX MakePcmFormat(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, hence 192000 bytes a second at 48000
    // Hz.
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}
