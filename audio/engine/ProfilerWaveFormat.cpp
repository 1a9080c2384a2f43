/*
 * Builds a PCM format record in a local copy and hands the matching device format and buffer
 * length to the engine. The caller's record and the engine are touched only after the frame size
 * is known to be nonzero, so a refused format changes neither.
 */
#include "audio/engine/ProfilerWaveFormat.h"

#include <cstring>

HRESULT SetProfilerWaveFormat(WAVEFORMATEXTENSIBLE* format, DWORD rate, WORD channels, WORD bits,
                              WORD bytesPerSample, BOOL extensible, IProfilerFormatTarget* engine) {
    if (!format) return E_POINTER;
    WAVEFORMATEXTENSIBLE f;
    std::memset(&f, 0, sizeof(f));
    WORD deviceBits;
    if (bits <= 16 || !extensible) {
        f.Format.wFormatTag = WAVE_FORMAT_PCM;
        f.Format.nChannels = channels;
        f.Format.nSamplesPerSec = rate;
        f.Format.wBitsPerSample = bits;
        f.Format.nBlockAlign = WORD(bytesPerSample * channels);
        f.Format.cbSize = 0;
        deviceBits = bits;
    } else {
        // Rounds up to whole bytes: 20 bits become 24, and a stereo frame then takes 6 bytes.
        // bytesPerSample is not used on this path.
        const WORD container = WORD((bits + 7) / 8 * 8);
        f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f.Format.nChannels = channels;
        f.Format.nSamplesPerSec = rate;
        f.Format.wBitsPerSample = container;
        f.Format.nBlockAlign = WORD(container * channels / 8);
        f.Format.cbSize = 22;
        f.Samples.wValidBitsPerSample = container;
        f.dwChannelMask = channels == 2 ? 3 : 1;
        f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        deviceBits = container;
    }
    // A frame of no bytes would give no buffer length: the caller's format is refused whole.
    if (f.Format.nBlockAlign == 0) return E_INVALIDARG;
    f.Format.nAvgBytesPerSec = DWORD(f.Format.nBlockAlign) * rate;
    *format = f;
    if (engine) {
        engine->SetDeviceFormat(rate, deviceBits);
        // The division rounds down to whole frames: 4-byte frames give 16128. The nonzero check
        // above also protects this divisor.
        engine->SetBufferFrames(64512u / f.Format.nBlockAlign);
    }
    return S_OK;
}
