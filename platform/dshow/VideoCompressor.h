// The video compressors: one filter per codec of the AVI writer's list (FFV1, Motion JPEG,
// MPEG-4 part 2), each taking the RGB24 or RGB32 pictures of the graph and handing on the codec's
// packets, one a sample, key frames as sync points, each at its picture's time. Their output type
// is a video info header whose subtype and compression are the codec's four-character code; the
// codec's extra data, when it has any, follows the header. The AVI writer takes such pictures as
// they are. The data rate is the output format's bit rate (IAMStreamConfig); key frames and
// quality are set through IAMVideoCompression, and what a codec cannot do is refused, not
// dropped. The same settings are on the compressor's property page.
#pragma once

#include "platform/dshow/FilterGraph.h"

// {C6E13340-30AC-11D0-A18C-00A0C9118956}
inline constexpr IID IID_IAMStreamConfig = {0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// {C6E13343-30AC-11D0-A18C-00A0C9118956}
inline constexpr IID IID_IAMVideoCompression = {0xC6E13343, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// {A7B1C3F7-5D41-4F0A-9C63-2E8F1B7D4A10}: the page of a compressor's settings, which each
// compressor names through ISpecifyPropertyPages.
inline constexpr CLSID CLSID_VideoCompressorPage = {0xA7B1C3F7, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};
// {A7B1C3F6-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_MediaVideoCompressor = {0xA7B1C3F6, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

// The format of an output pin; set while the filter is stopped.
struct IAMStreamConfig : IUnknown {
    // VFW_E_NOT_CONNECTED before the input knows its pictures; E_INVALIDARG for a type of
    // another codec or size, or a bit rate the codec cannot hold to.
    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* type) PURE;
    // A new type, freed with DeleteMediaType.
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** type) PURE;
};

enum CompressionCaps : LONG {
    CompressionCaps_CanQuality = 0x01,
    CompressionCaps_CanCrunch = 0x02,  // holds to a data rate
    CompressionCaps_CanKeyFrame = 0x04,
    CompressionCaps_CanBFrame = 0x08,
    CompressionCaps_CanWindow = 0x10,
};

// Set while the filter is stopped (VFW_E_NOT_STOPPED otherwise); E_NOTIMPL for what the codec's
// capabilities leave out.
struct IAMVideoCompression : IUnknown {
    // Frames between key frames; negative: the codec's own.
    STDMETHOD(put_KeyFrameRate)(LONG frames) PURE;
    STDMETHOD(get_KeyFrameRate)(LONG* frames) PURE;
    // 0.0 to 1.0; negative: the codec's own. E_INVALIDARG above 1.0.
    STDMETHOD(put_Quality)(double quality) PURE;
    STDMETHOD(get_Quality)(double* quality) PURE;
    // Any pointer may be null; the texts are cut to their buffers' lengths in bytes, as given.
    STDMETHOD(GetInfo)(LPWSTR version, int* versionBytes, LPWSTR description, int* descriptionBytes,
                       LONG* defaultKeyFrameRate, LONG* defaultPFramesPerKey, double* defaultQuality,
                       LONG* capabilities) PURE;
};

// The compressor of the AVI writer's codec (AviVideoCodec); E_INVALIDARG for another number,
// VFW_E_NO_ACCEPTABLE_TYPES when the media libraries lack its encoder.
HRESULT CreateVideoCompressor(LONG codec, IBaseFilter** filter);
// Enters the page's class (once); a compressor's GetPages does it too.
void RegisterVideoCompressorPage();
// The AVI writer's codec of a compressor's output type, or -1 for any other type.
LONG CompressedVideoCodec(const AM_MEDIA_TYPE* type);
