// The decoding media-file source: a source filter over whatever the system's media libraries
// demultiplex (audio files, the sound and pictures of video files), one output pin per audio or
// video stream carrying the stream's coded packets, delivered from a streaming thread of its own
// while the filter runs; and the audio decoder the graph inserts behind its audio pins, which
// hands on interleaved 32-bit float frames.
#pragma once

#include <string>

#include "platform/dshow/FileFilters.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/mm/WaveFormat.h"

// {73646976-0000-0010-8000-00AA00389B71} ("vids")
EXTERN_GUID(MEDIATYPE_Video);
// {00000001-0000-0010-8000-00AA00389B71}
EXTERN_GUID(MEDIASUBTYPE_PCM);
// Coded packets of one demultiplexed stream; the format block is a MediaCodedFormat.
EXTERN_GUID(MEDIASUBTYPE_CodedPackets);
EXTERN_GUID(FORMAT_CodedPackets);
// {A7B1C3E2-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_MediaFileSource = {0xA7B1C3E2, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};
// {A7B1C3E7-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_QuickTimeSource = {0xA7B1C3E7, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};
// {A7B1C3E3-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr CLSID CLSID_MediaAudioDecoder = {0xA7B1C3E3, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

// What a decoder needs of a coded stream; the codec's extra data follows the record.
struct MediaCodedFormat {
    LONG codecId;
    LONG codecTag;
    LONG sampleRate;
    LONG channels;
    LONGLONG channelMask;
    LONG blockAlign;
    LONG bitsPerCodedSample;
    LONG bitsPerRawSample;
    LONG sampleFormat;
    LONG frameSize;
    LONGLONG bitRate;
    LONG timeBaseNum;
    LONG timeBaseDen;
    LONG extraSize;
    // Pictures: their size, the stream's frame rate (0/0 when it states none) and pixel format.
    LONG width;
    LONG height;
    LONG frameRateNum;
    LONG frameRateDen;
    LONG pixelFormat;
    LONGLONG streamDuration;  // the stream's own length in 100-ns units, 0 when it states none
};

// The source for path (the file's name as given): VFW_E_NOT_FOUND when it does not exist,
// VFW_E_UNKNOWN_FILE_TYPE when nothing can read it, VFW_E_UNSUPPORTED_STREAM when it has neither
// audio nor video. Also answers IMediaSeeking (duration, stop position, delivered position).
HRESULT CreateMediaFileSource(LPCWSTR path, IBaseFilter** filter);
// The same source under another filter class, for the readers of one family of files.
HRESULT CreateMediaFileSourceOfClass(LPCWSTR path, REFCLSID classId, IBaseFilter** filter);
// The same source without a file, which it takes through IFileSourceFilter::Load.
HRESULT CreateUnloadedMediaFileSource(REFCLSID classId, IBaseFilter** filter);
// The source of QuickTime files (mov, mp4, m4a): the media libraries' demultiplexer.
HRESULT CreateQuickTimeSource(LPCWSTR path, IBaseFilter** filter);
HRESULT CreateMediaAudioDecoder(IBaseFilter** filter);
SourceFilterMaker MediaFileSourceMaker();
DecoderMaker MediaDecoderMaker();

// What a media detector tells of a file's first audio stream, without decoding it.
struct MediaAudioDescription {
    DWORD sampleRate = 0;
    WORD channels = 0;
    WORD bitsPerSample = 0;  // 0 for a coded stream that has no fixed depth
    double seconds = 0.0;    // 0 when the file does not say
    std::u16string codecName;  // the codec's own long name
};
// VFW_E_NOT_FOUND, VFW_E_UNKNOWN_FILE_TYPE, or VFW_E_UNSUPPORTED_STREAM when it has no audio.
HRESULT DescribeMediaAudio(LPCWSTR path, MediaAudioDescription* out);

// One sample of a PCM (1, 2, 3 or 4 bytes; 1 unsigned) or float (4 or 8 bytes) frame as a value in [-1, 1).
double ReadWaveSample(const BYTE* p, DWORD bytes, bool isFloat);

// A media type for a wave format (PCM, float or extensible): audio, fixed-size samples.
HRESULT SetWaveMediaType(AM_MEDIA_TYPE* type, const WAVEFORMATEX* format);
// The wave format of an audio type, or null when it has none.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE* type);
// out's own type when it is PCM or float audio (out itself), else out through a new decoder;
// *end is the pin that gives the frames, referenced.
HRESULT ConnectToAudioDecoder(IGraphBuilder* graph, IPin* out, IPin** end);
