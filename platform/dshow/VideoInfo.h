// Uncompressed pictures in the media graph: RGB24 and RGB32 frames described by a video info
// header (bottom-up rows, each padded to four bytes), and the decoder the graph inserts behind a
// media-file source's video pins to make them.
#pragma once

#include <cstddef>

#include "platform/dshow/FilterGraph.h"
#include "platform/gdi/Gdi.h"

// {E436EB7D-524F-11CE-9F53-0020AF0BA770}
EXTERN_GUID(MEDIASUBTYPE_RGB24);
// {E436EB7E-524F-11CE-9F53-0020AF0BA770}
EXTERN_GUID(MEDIASUBTYPE_RGB32);
// {05589F80-C356-11CE-BF01-00AA0055595A}
EXTERN_GUID(FORMAT_VideoInfo);
// {A7B1C3E8-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_MediaVideoDecoder = {0xA7B1C3E8, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
static_assert(sizeof(VIDEOINFOHEADER) == 88, "the video info header is 88 bytes");

// Where a video info format block holds the picture's width (its height follows), and the
// least bytes such a block takes; for formats read as bytes, as in profiles.
inline constexpr size_t kVideoInfoSizeOffset = offsetof(VIDEOINFOHEADER, bmiHeader) + offsetof(BITMAPINFOHEADER, biWidth);
inline constexpr size_t kVideoInfoMinimum = sizeof(VIDEOINFOHEADER);
static_assert(kVideoInfoSizeOffset == 52, "biWidth follows the rectangles, rates, frame time and biSize");

// The largest picture side the decoder and the detector take.
inline constexpr LONG kMaxPictureSide = 16384;

// Bytes of one row of a bottom-up DIB: bits × width rounded up to whole 32-bit words.
inline LONG DibStride(LONG width, WORD bits) { return LONG(((LONGLONG(width) * bits + 31) / 32) * 4); }

// The video info of an uncompressed RGB24 or RGB32 type, or null.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* type);
// A type for width × height frames of bits 24 or 32, one frame each timePerFrame (0: unknown).
HRESULT SetVideoInfoType(AM_MEDIA_TYPE* type, LONG width, LONG height, WORD bits, REFERENCE_TIME timePerFrame);

// {A7B1C3EA-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr IID IID_IVideoFrameSkip = {0xA7B1C3EA, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

// Asked of the video decoder while it runs: frames that end at or before time (media time, 100-ns
// units) are dropped before they are converted; -1 drops none. A stop clears it.
struct IVideoFrameSkip : IUnknown {
    STDMETHOD(SkipUntil)(REFERENCE_TIME time) PURE;
};

// The decoder of coded video packets: its output offers RGB32 and RGB24 at the stream's size and
// takes any other size a receiver asks for, converted and scaled in one pass of the media
// libraries' scaler; frames before a run's start are dropped, so the
// first frame handed on is the one showing at the start. Each sample's time is the frame's.
HRESULT CreateMediaVideoDecoder(IBaseFilter** filter);
DecoderMaker MediaVideoDecoderMaker();
