// The filters that read and write QuickTime and Windows Media files in media graphs, telling such
// files by name, and the decoded sound of any media file made ready for the engine. The QuickTime
// reader and writer are outside filters reached by class id; where they are not installed their
// creation fails and the callers fall back (a graph's own source reads QuickTime files too).
// Nothing attaches a log client to them, so their traces at level 4 go to none.
#pragma once

#include "platform/dshow/FileFilters.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/wm/WMFormat.h"

// {44BA3F3D-A412-486B-95C9-9D63056E963C}
inline constexpr CLSID CLSID_QuickTimeReader = {0x44BA3F3D, 0xA412, 0x486B, {0x95, 0xC9, 0x9D, 0x63, 0x05, 0x6E, 0x96, 0x3C}};
// {52317638-6CF4-4418-BA19-C057BB288F58}
inline constexpr CLSID CLSID_QuickTimeWriter = {0x52317638, 0x6CF4, 0x4418, {0xBA, 0x19, 0xC0, 0x57, 0xBB, 0x28, 0x8F, 0x58}};
// {00487A78-D875-44B0-ADBB-DECA9CDB51FC}
inline constexpr IID IID_IQuickTimeWriterSettings = {0x00487A78, 0xD875, 0x44B0, {0xAD, 0xBB, 0xDE, 0xCA, 0x9C, 0xDB, 0x51, 0xFC}};

// The QuickTime writer's settings: its encoder settings text, passed as the export has it.
struct IQuickTimeWriterSettings : IUnknown {
    STDMETHOD(SetEncoderSettings)(LPCWSTR settings) PURE;
};

inline constexpr char16_t kQuickTimeSourceName[] = u"Fenwirth QuickTime Source";
inline constexpr char16_t kAsfReaderName[] = u"ASF Reader";
inline constexpr char16_t kQuickTimeWriterName[] = u"QuickTime Writer Filter";
inline constexpr char16_t kAsfWriterName[] = u"WM ASF Writer Filter";

// The file's sound cannot be used.
inline constexpr HRESULT kMediaNoUsableAudio = HRESULT(0x8CA00020);

// Names holding (anywhere, any case) one of the extensions of string 17915 or 17914, or of 17893,
// 17403 or 17894 (each a list "ext;ext").
BOOL IsQuickTimeFileName(LPCWSTR name);
BOOL IsWindowsMediaFileName(LPCWSTR name);

// A QuickTime reader made once and held for the process, to know QuickTime can start; the
// creation failure (tried again next time).
HRESULT EnsureQtReader();
// A QuickTime reader loaded with the file; E_INVALIDARG for a name that is no QuickTime file's.
HRESULT CreateQuickTimeSourceFilter(LPCWSTR name, IBaseFilter** filter);
// The QuickTime reader in the graph, or when it cannot be made the graph's own source for the
// file (named after it).
HRESULT AddQuickTimeSourceFilter(LPCWSTR name, IGraphBuilder* graph, IBaseFilter** filter);
// The ASF reader in the graph, loaded with the file; a reader that fails to load leaves the graph.
HRESULT AddWindowsMediaSourceFilter(LPCWSTR name, IGraphBuilder* graph, IBaseFilter** filter);
// A writer told its output file; the add forms put it in the graph under its name.
HRESULT CreateQuickTimeWriterFilter(LPCWSTR output, IBaseFilter** filter);
HRESULT AddQuickTimeWriterFilter(LPCWSTR output, IGraphBuilder* graph, IBaseFilter** filter);
HRESULT CreateAsfWriterFilter(LPCWSTR output, IBaseFilter** filter);
// Enters our QuickTime writer (the media file writer in its QuickTime form, whose settings text
// is the video codec's options) under CLSID_QuickTimeWriter in the in-process class registry,
// once; the program does it at start.
void RegisterQuickTimeWriterClass();
HRESULT AddAsfWriterFilter(LPCWSTR output, IGraphBuilder* graph, IBaseFilter** filter);

// Renders the file in the graph and leaves the first sound output of its demultiplexer with
// nothing behind it, for the engine to connect: every other branch, the decoders behind that
// output and the default sound renderer go. kMediaNoUsableAudio when the file has no sound the
// graph can render.
HRESULT PrepareAudioSourcePin(LPCWSTR name, IGraphBuilder* graph, IPin** pin);
