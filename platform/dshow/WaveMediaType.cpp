#include "platform/dshow/WaveMediaType.h"

#include <cstring>

#include "platform/dshow/Filter.h"
#include "platform/dshow/MediaFileSource.h"

namespace {

const WAVEFORMATEXTENSIBLE& Extensible(const WAVEFORMATEX* format) {
    return *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
}

}  // namespace

HRESULT CChannelMaskLayout::GetChannelMaskBit(DWORD channel, DWORD* bit) {
    if (!bit) return E_POINTER;
    *bit = 0;
    DWORD n = 0;
    for (DWORD b = 0; b < 32; ++b) {
        if (!(m_mask & (DWORD(1) << b))) continue;
        if (n++ == channel) {
            *bit = DWORD(1) << b;
            break;
        }
    }
    return S_OK;
}

HRESULT SetWaveMediaTypeFormat(AM_MEDIA_TYPE* type, WORD tag, WORD channels, DWORD rate, WORD bits,
                               IWaveSpeakerLayout* layout) {
    if (!type) return E_INVALIDARG;
    if (bits != 0 && (bits < 16 || bits > 64 || (tag == WAVE_FORMAT_IEEE_FLOAT && bits != 32 && bits != 64)))
        return E_INVALIDARG;
    *type = AM_MEDIA_TYPE{};
    const bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
    const ULONG size = extensible ? ULONG(sizeof(WAVEFORMATEXTENSIBLE)) : ULONG(sizeof(WAVEFORMATEX));
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, size);
    type->pbFormat = block;
    type->cbFormat = size;
    auto* format = reinterpret_cast<WAVEFORMATEX*>(block);
    if (extensible) {
        auto* ext = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(block);
        DWORD mask = 0;
        if (!layout) {
            mask = channels <= 1 ? SPEAKER_FRONT_LEFT : SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        } else {
            for (DWORD c = 0; c < channels; ++c) {
                DWORD bit = 0;
                if (HRESULT hr = layout->GetChannelMaskBit(c, &bit); FAILED(hr)) return hr;
                mask |= bit;
            }
        }
        ext->dwChannelMask = mask;
        ext->SubFormat = bits >= 32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        ext->Samples.wValidBitsPerSample = bits;
    }
    format->wFormatTag = tag;
    format->nChannels = channels;
    format->nSamplesPerSec = rate;
    format->wBitsPerSample = bits;
    format->nBlockAlign = WORD(((DWORD(bits) + 7) / 8) * channels);
    format->nAvgBytesPerSec = DWORD(format->nBlockAlign) * rate;
    format->cbSize = extensible ? 22 : 0;
    type->majortype = MEDIATYPE_Audio;
    type->subtype = bits >= 32 ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    type->bTemporalCompression = FALSE;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = format->nBlockAlign;
    return S_OK;
}

HRESULT CheckWaveMediaType(const AM_MEDIA_TYPE* type, WORD tag, DWORD channels) {
    if (!type || !type->pbFormat || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
        type->bTemporalCompression || !type->bFixedSizeSamples || type->cbFormat < WAVEFORMATEX_WIRE_SIZE)
        return VFW_E_INVALIDMEDIATYPE;
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    if (format->wFormatTag != tag) return VFW_E_INVALIDMEDIATYPE;
    const WORD bits = format->wBitsPerSample;
    const bool pcmWidth = bits == 16 || bits == 24, floatWidth = bits == 32 || bits == 64;
    bool width = false;
    switch (tag) {
        case WAVE_FORMAT_PCM: width = pcmWidth; break;
        case WAVE_FORMAT_IEEE_FLOAT: width = floatWidth; break;
        case WAVE_FORMAT_EXTENSIBLE: {
            // A short extensible block has no sub-format to read.
            if (type->cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return VFW_E_INVALIDMEDIATYPE;
            const GUID& sub = Extensible(format).SubFormat;
            width = sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ? floatWidth : sub == KSDATAFORMAT_SUBTYPE_PCM && pcmWidth;
            break;
        }
        default: width = bits == 16;
    }
    if (!width) return VFW_E_INVALIDMEDIATYPE;
    if (channels != 0 && format->nChannels != channels) return VFW_E_INVALIDMEDIATYPE;
    return S_OK;
}

HRESULT IsFloatWaveFormat(const WAVEFORMATEX* format) {
    if (!format) return E_INVALIDARG;
    if (format->wBitsPerSample < 32) return S_FALSE;
    if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return S_OK;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        return Extensible(format).SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ? S_OK : S_FALSE;
    return S_FALSE;
}

HRESULT IsPcmWaveFormat(const WAVEFORMATEX* format) {
    if (!format) return E_INVALIDARG;
    if (format->wFormatTag == WAVE_FORMAT_PCM) return S_OK;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        return Extensible(format).SubFormat == KSDATAFORMAT_SUBTYPE_PCM ? S_OK : S_FALSE;
    return S_FALSE;
}

DWORD GetWaveFrameBytes(const WAVEFORMATEX* format) {
    return format ? ((DWORD(format->wBitsPerSample) + 7) / 8) * format->nChannels : 0;
}
