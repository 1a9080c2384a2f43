// The media file writers (a multiplexer and its file writer in one filter): a video input that
// takes the decoder's RGB24 and RGB32 frames and an audio input that takes PCM (16-bit) or 32-bit
// float sound, compressed with the codecs of the media libraries. The AVI writer ("AVI Mux") and
// the QuickTime writer store the video as FFV1, Motion JPEG or MPEG-4 part 2 and the sound as
// 16-bit PCM (an AVI file also keeps the packets of the video and audio compressors as they come);
// the Windows Media writer stores Windows Media Video 8 and Audio 2 in an ASF file
// with the header attributes it was given; the DV writer stores a DV stream (PAL 720 x 576 at
// 25 frames a second with 16-bit stereo sound at 32, 44.1 or 48 kHz, or NTSC 720 x 480 at 29.97
// with 32 or 48 kHz) and refuses any other picture or sound, or sound alone, with
// VFW_E_TYPE_NOT_ACCEPTED when the writing starts.
// Frames are placed by their media times. The file is
// written under a temporary name beside the target and takes the target's name only when every
// connected input has ended and the file is complete; a stop before that, or a failure, removes
// the temporary file and leaves a file already under the target's name as it was. The graph
// hears EC_COMPLETE once the file is in place, EC_ERRORABORT with the code after a failure.
#pragma once

#include "platform/dshow/FilterGraph.h"

// {A7B1C3F4-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_AviFileWriter = {0xA7B1C3F4, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};
// {A7B1C3F5-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr IID IID_IAviFileWriter = {0xA7B1C3F5, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

inline constexpr char16_t kAviFileWriterName[] = u"AVI Mux";

enum AviVideoCodec : LONG { kAviFfv1 = 0, kAviMotionJpeg = 1, kAviMpeg4 = 2 };
// Whether the media libraries can compress with the codec (a build may lack an encoder).
BOOL AviVideoCodecAvailable(LONG codec);
enum MediaFileContainer : LONG { kContainerAvi = 0, kContainerAsf = 1, kContainerQuickTime = 2, kContainerDv = 3 };

// What a writer's file holds, as a profile says: which inputs it takes, the picture size (0: the
// source's) and the streams' bit rates (0: the codec's own).
struct MediaWriterStreams {
    BOOL video = TRUE;
    BOOL audio = TRUE;
    LONG width = 0, height = 0;
    LONG videoBitrate = 0;
    LONG audioBitrate = 0;
};

// Set while the filter is stopped (VFW_E_NOT_STOPPED otherwise).
struct IAviFileWriter : IUnknown {
    // E_INVALIDARG for an empty name or one over 259 characters.
    STDMETHOD(SetFileName)(LPCWSTR path) PURE;
    STDMETHOD(SetVideoCodec)(LONG codec) PURE;
    // Key frames every n frames; negative: the codec's own spacing.
    STDMETHOD(SetKeyFrameRate)(LONG frames) PURE;
    // 0.0 (smallest) to 1.0 (best); negative: the codec's own. Lossless FFV1 ignores it.
    STDMETHOD(SetQuality)(double quality) PURE;
    // Options of the video codec as "name=value" pairs parted by ";" or ","; an option the codec
    // does not know fails the start of the writing with E_INVALIDARG.
    STDMETHOD(SetCodecOptions)(LPCWSTR options) PURE;
    // A tag of the file (the container's own key, such as "title"); an empty value takes it out.
    STDMETHOD(SetMetadata)(LPCWSTR key, LPCWSTR value) PURE;
    // Whether the file gets the container's index as it is written (the default); without, an
    // ASF file ends with its data, to be indexed afterwards.
    STDMETHOD(SetIndexing)(BOOL index) PURE;
    // 2: two runs make the file. The first run analyses the pictures, writes nothing and ends
    // with EC_PREPROCESS_COMPLETE instead of EC_COMPLETE; the next run encodes them with what the
    // first learnt. E_INVALIDARG for anything but 1 or 2.
    STDMETHOD(SetPasses)(LONG passes) PURE;
    // An input the streams leave out refuses every connection; null: both, at their own rates.
    // E_INVALIDARG for neither input or a picture side past 16384 or below 0.
    STDMETHOD(SetStreams)(const MediaWriterStreams* streams) PURE;
};

// One reference; the pins are "Video" (first) and "Audio". Each writer also takes its file
// through IFileSinkFilter.
HRESULT CreateAviFileWriter(IBaseFilter** filter);
// faces (may be null) answers the interfaces the filter does not have itself; the filter holds it.
HRESULT CreateMediaFileWriter(LONG container, IUnknown* faces, IBaseFilter** filter);
