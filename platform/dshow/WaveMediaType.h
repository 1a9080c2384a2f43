// The media types of uncompressed audio as the whole engine builds and tests them: one rule for
// sample formats throughout (32 bits or wider is IEEE float, narrower is integer PCM), the
// extensible form's channel mask from a speaker layout, and the small tests of a format block.
#pragma once

#include "platform/dshow/MediaType.h"
#include "platform/mm/WaveFormat.h"

// What the builder asks of a speaker layout (the surround configuration answers it): the
// channel-mask bit of one channel's speaker (0 for a speaker without one).
struct IWaveSpeakerLayout {
    virtual HRESULT GetChannelMaskBit(DWORD channel, DWORD* bit) = 0;

protected:
    ~IWaveSpeakerLayout() = default;
};

// The layout of a channel mask: channel n has the mask's n-th lowest bit; a mask with fewer bits
// than channels gives the rest no speaker.
class CChannelMaskLayout final : public IWaveSpeakerLayout {
public:
    explicit CChannelMaskLayout(DWORD mask) : m_mask(mask) {}
    HRESULT GetChannelMaskBit(DWORD channel, DWORD* bit) override;

private:
    DWORD m_mask;
};

// Builds the media type of a PCM or float wave format into type, filled whole as the media types
// pins hand out are (what it held is not freed):
// E_INVALIDARG for a width outside 16..64 (0 is not tested) or float (tag 3) other than 32 or
// 64 bits; E_OUTOFMEMORY; a failure of the layout (the block stays with the type). An
// extensible tag (0xFFFE) gets the mask of the layout's channels, or without a layout front
// left alone for 0 or 1 channel and front left and right for any more.
HRESULT SetWaveMediaTypeFormat(AM_MEDIA_TYPE* type, WORD tag, WORD channels, DWORD rate, WORD bits,
                               IWaveSpeakerLayout* layout);
// S_OK when type is fixed-size, uncompressed audio with a wave format block of the tag at a
// width the engine takes for it (and channels channels, unless 0); else VFW_E_INVALIDMEDIATYPE.
HRESULT CheckWaveMediaType(const AM_MEDIA_TYPE* type, WORD tag, DWORD channels);
// S_OK, S_FALSE, or E_INVALIDARG for null. An extensible block must be whole.
HRESULT IsFloatWaveFormat(const WAVEFORMATEX* format);
HRESULT IsPcmWaveFormat(const WAVEFORMATEX* format);
// Bytes of one sample frame.
DWORD GetWaveFrameBytes(const WAVEFORMATEX* format);
