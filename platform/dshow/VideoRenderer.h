// The on-screen picture renderer ("Video Renderer"): takes the decoder's RGB24 and RGB32 frames,
// shows each at its time on the graph's clock through its video window, and keeps a record of
// every frame it showed (frame number, media time, clock time) that views and tests read. The
// window is the headless one: it keeps its owner, visibility and full-screen mode, and draws
// nothing.
#pragma once

#include "platform/dshow/FilterGraph.h"

// {70E102B0-5556-11CE-97C0-00AA0055595A}
inline constexpr CLSID CLSID_VideoRenderer = {0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {56A868B4-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {A7B1C3F2-5D41-4F0A-9C63-2E8F1B7D4A10}
inline constexpr IID IID_IVideoFrameLog = {0xA7B1C3F2, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

typedef LONG OABOOL;
typedef LONG_PTR OAHWND;
#define OATRUE (-1)
#define OAFALSE (0)

inline constexpr char16_t kVideoRendererName[] = u"Video Renderer";

// The faces of the renderer's window that the video graph and its views use.
struct IVideoWindow : IUnknown {
    STDMETHOD(put_AutoShow)(LONG autoShow) PURE;
    STDMETHOD(get_AutoShow)(LONG* autoShow) PURE;
    STDMETHOD(put_Visible)(LONG visible) PURE;
    STDMETHOD(get_Visible)(LONG* visible) PURE;
    STDMETHOD(put_Owner)(OAHWND owner) PURE;
    STDMETHOD(get_Owner)(OAHWND* owner) PURE;
    STDMETHOD(put_FullScreenMode)(LONG mode) PURE;
    STDMETHOD(get_FullScreenMode)(LONG* mode) PURE;
    // The picture's size.
    STDMETHOD(get_Width)(LONG* width) PURE;
    STDMETHOD(get_Height)(LONG* height) PURE;
};

// One shown frame: its number at the stream's frame time, its media time and the clock's time
// when it was shown (0 without a clock).
struct VideoFrameRecord {
    LONGLONG frame;
    REFERENCE_TIME mediaTime;
    REFERENCE_TIME clockTime;
};

struct IVideoFrameLog : IUnknown {
    // The frames shown so far, oldest first: at most max copied, *count the number held.
    STDMETHOD(GetShownFrames)(VideoFrameRecord* records, LONG max, LONG* count) PURE;
    STDMETHOD(ClearShownFrames)() PURE;
};

// One reference.
HRESULT CreateVideoRenderer(IBaseFilter** filter);
