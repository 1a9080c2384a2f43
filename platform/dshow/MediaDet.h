// The media detector: tells a file's streams (type, length, frame rate, media type) and grabs
// the picture showing at a time, scaled to a given size, as a 40-byte BITMAPINFOHEADER followed
// by bottom-up 24-bit rows. It reads the file through a graph of its own (source, the decoder
// the graph inserts, a grabbing renderer) that runs only while it grabs.
#pragma once

#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/VideoInfo.h"

// {65BD0710-24D2-4FF7-9324-ED2E5D3ABAFA}
inline constexpr IID IID_IMediaDet = {0x65BD0710, 0x24D2, 0x4FF7, {0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA}};
// {65BD0711-24D2-4FF7-9324-ED2E5D3ABAFA}
inline constexpr CLSID CLSID_MediaDet = {0x65BD0711, 0x24D2, 0x4FF7, {0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA}};
// {E436EB83-524F-11CE-9F53-0020AF0BA770}
EXTERN_GUID(MEDIATYPE_Stream);

struct IMediaDet : IUnknown {
    // A source filter to read instead of a file (held by the detector).
    STDMETHOD(put_Filter)(IUnknown* filter) PURE;
    // The file to read: VFW_E_NOT_FOUND, VFW_E_UNKNOWN_FILE_TYPE, VFW_E_UNSUPPORTED_STREAM, or
    // VFW_E_INVALID_FILE_FORMAT for a picture stream whose size is 0 or past 16384 pixels.
    STDMETHOD(put_Filename)(LPCWSTR path) PURE;
    STDMETHOD(get_OutputStreams)(LONG* count) PURE;
    STDMETHOD(get_CurrentStream)(LONG* stream) PURE;
    // E_INVALIDARG for an index past the streams.
    STDMETHOD(put_CurrentStream)(LONG stream) PURE;
    // MEDIATYPE_Video or MEDIATYPE_Audio.
    STDMETHOD(get_StreamType)(GUID* type) PURE;
    // Seconds: the stream's own length, else the file's.
    STDMETHOD(get_StreamLength)(double* seconds) PURE;
    // Frames per second of a picture stream: VFW_E_INVALIDMEDIATYPE for a sound stream,
    // VFW_E_INVALID_FILE_FORMAT when the file states no rate.
    STDMETHOD(get_FrameRate)(double* rate) PURE;
    // A picture stream's FORMAT_VideoInfo type (its coded size and bits per pixel, the codec's
    // tag as the compression), a sound stream's wave format; the caller frees it.
    STDMETHOD(get_StreamMediaType)(AM_MEDIA_TYPE* type) PURE;
    // The picture showing at seconds scaled to width × height. With a null buffer *size
    // receives the bytes needed (40 + rows); with one, it receives them, the picture after the
    // end being the last one. VFW_E_INVALIDMEDIATYPE when the current stream is not a picture
    // stream, E_INVALIDARG for a negative time or a side outside 1..16384.
    STDMETHOD(GetBitmapBits)(double seconds, LONG* size, char* buffer, LONG width, LONG height) PURE;
};

HRESULT CreateMediaDet(IMediaDet** detector);
// Enters CLSID_MediaDet in the in-process class registry (once).
HRESULT RegisterMediaDetClass();
