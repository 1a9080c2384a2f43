// The audio compressors: one filter per sound codec an AVI file keeps that the media libraries
// can encode (MPEG layer 2, MPEG layer 3, IMA ADPCM), each taking the graph's 16-bit PCM or
// 32-bit float sound of one or two channels at a rate the codec takes and handing on the codec's
// packets, each at its sound's media time. The output type is a wave format block of the codec's
// tag, byte rate and block alignment, the codec's extra data after it. The AVI writer keeps such
// sound as it is.
#pragma once

#include "platform/dshow/FilterGraph.h"

// {A7B1C3F8-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_MediaAudioCompressor = {0xA7B1C3F8, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

enum AviAudioCodec : LONG { kAviAudioMp2 = 0, kAviAudioMp3 = 1, kAviAudioImaAdpcm = 2 };
// Whether the media libraries can compress sound with the codec.
BOOL AviAudioCodecAvailable(LONG codec);
// The codec's name as the device list shows it; null for another number.
const char16_t* AviAudioCodecName(LONG codec);
// E_INVALIDARG for another number, VFW_E_NO_ACCEPTABLE_TYPES when the libraries lack the encoder.
HRESULT CreateAudioCompressor(LONG codec, IBaseFilter** filter);
// The codec of a compressor's output type, or -1 for any other type.
LONG CompressedAudioCodec(const AM_MEDIA_TYPE* type);
