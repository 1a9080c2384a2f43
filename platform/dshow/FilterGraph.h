// The filter graph manager: a graph of filters that are added, connected directly or through
// decoders it inserts itself, run, paused and stopped together; it collects the events its
// filters post (a run is complete once every renderer has reported the end of its stream),
// answers seeking through its source filters and runs without a clock when asked. Media files
// are opened by source filters chosen by extension (the WAV source is registered by the audio
// layer; every other file goes to the decoding media-file source).
#pragma once

#include "platform/dshow/Filter.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/ReferenceClock.h"
#include "platform/dshow/TimeFormats.h"

// {E436EBB3-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868A9-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B6-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868A2-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaEventSink = {0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {36B73880-C2C8-11CF-8B46-00805F6CEF60}
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
// The first of two runs ended (a writer's analysis pass); the run is over as with EC_COMPLETE.
#define EC_PREPROCESS_COMPLETE 0x56

#ifndef VFW_E_NOT_FOUND
#define VFW_E_NOT_FOUND _HRESULT_TYPEDEF_(0x80040216)
#define VFW_E_UNKNOWN_FILE_TYPE _HRESULT_TYPEDEF_(0x80040240)
#define VFW_E_UNSUPPORTED_STREAM _HRESULT_TYPEDEF_(0x80040265)
#define VFW_E_INVALID_FILE_FORMAT _HRESULT_TYPEDEF_(0x8004022F)
#define VFW_E_NOT_IN_GRAPH _HRESULT_TYPEDEF_(0x8004025F)
#define VFW_S_DUPLICATE_NAME _HRESULT_TYPEDEF_(0x0004022D)
#endif

// Seeking capabilities and flags of SetPositions.
#define AM_SEEKING_CanGetDuration 0x100
#define AM_SEEKING_NoPositioning 0x0
#define AM_SEEKING_AbsolutePositioning 0x1

// What a graph can be asked to build.
struct IGraphBuilder : IFilterGraph {
    // Connects output to input, directly or through inserted decoders.
    STDMETHOD(Connect)(IPin* output, IPin* input) PURE;
    // A source filter for the file added under name (null: the file's name); its reference goes
    // to the caller.
    STDMETHOD(AddSourceFilter)(LPCWSTR path, LPCWSTR name, IBaseFilter** filter) PURE;
    // The file's source (named after the file) and every stream of it connected to a default
    // renderer of its kind (platform/dshow/DefaultRenderers.h); playList must be null.
    STDMETHOD(RenderFile)(LPCWSTR path, LPCWSTR playList) PURE;
};

// Events as the application reads them.
struct IMediaEvent : IUnknown {
    // The next event, waiting up to timeout ms; E_ABORT when none came.
    STDMETHOD(GetEvent)(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) PURE;
    // Waits up to timeout ms for the run to end: EC_COMPLETE, EC_ERRORABORT or EC_USERABORT in
    // code; E_ABORT when it had not ended; VFW_E_WRONG_STATE when the graph is stopped.
    STDMETHOD(WaitForCompletion)(LONG timeout, LONG* code) PURE;
    STDMETHOD(FreeEventParams)(LONG code, LONG_PTR param1, LONG_PTR param2) PURE;
};

// Events as filters post them.
struct IMediaEventSink : IUnknown {
    // param2 of EC_COMPLETE is the posting filter (IBaseFilter*).
    STDMETHOD(Notify)(LONG code, LONG_PTR param1, LONG_PTR param2) PURE;
};

// Lengths and positions of a stream, in the time format set (100-ns units by default).
struct IMediaSeeking : IUnknown {
    STDMETHOD(GetCapabilities)(DWORD* capabilities) PURE;
    STDMETHOD(GetDuration)(LONGLONG* duration) PURE;
    STDMETHOD(GetStopPosition)(LONGLONG* stop) PURE;
    STDMETHOD(GetCurrentPosition)(LONGLONG* current) PURE;
    STDMETHOD(SetPositions)(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) PURE;
    // Time formats: positions count 100-ns units (TIME_FORMAT_MEDIA_TIME) unless a seeker offers
    // another. S_OK when format is offered, S_FALSE when not.
    STDMETHOD(IsFormatSupported)(const GUID* format) {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    // The format of every later length and position; E_NOTIMPL for one not offered.
    STDMETHOD(SetTimeFormat)(const GUID* format) {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_NOTIMPL;
    }
    STDMETHOD(GetTimeFormat)(GUID* format) {
        if (!format) return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    // source in sourceFormat as targetFormat (null: the current format).
    STDMETHOD(ConvertTimeFormat)(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) {
        if (!target) return E_POINTER;
        const bool same = (!targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME) &&
                          (!sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME);
        if (!same) return E_NOTIMPL;
        *target = source;
        return S_OK;
    }
};

// Makes a source filter for a file; the filter comes with one reference.
typedef HRESULT (*SourceFilterMaker)(LPCWSTR path, IBaseFilter** filter);
// Makes a decoder the graph tries between an output pin and an input pin that do not connect.
typedef HRESULT (*DecoderMaker)(IBaseFilter** filter);

// Files whose extension (no dot, any case) matches are opened by maker; replaces an earlier entry.
// E_INVALIDARG for an empty extension or a null maker.
HRESULT RegisterSourceFilter(LPCWSTR extension, SourceFilterMaker maker);
HRESULT RevokeSourceFilter(LPCWSTR extension);
// Decoders are tried in the order registered; the media-file source's decoder is always last.
HRESULT RegisterDecoder(DecoderMaker maker);
HRESULT RevokeDecoder(DecoderMaker maker);

// A new empty graph (IGraphBuilder, IMediaControl, IMediaEvent, IMediaEventSink, IMediaSeeking,
// IMediaFilter); CoCreateInstance of CLSID_FilterGraph gives the same.
HRESULT CreateFilterGraph(REFIID riid, void** object);
// Enters CLSID_FilterGraph in the in-process class registry (once; later calls do nothing).
HRESULT RegisterFilterGraphClass();

// The file's default graph for its sound: the source and the decoders of its first stream that
// connects to an audio renderer; *pin is the output that would feed that renderer (a reference).
// VFW_E_CANNOT_CONNECT when no stream gives audio.
HRESULT BuildDefaultAudioGraph(IGraphBuilder* graph, LPCWSTR path, IPin** pin);
// Removes every filter of the graph, disconnecting them first.
HRESULT DismantleGraph(IGraphBuilder* graph);
