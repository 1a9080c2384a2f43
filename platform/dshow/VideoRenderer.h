// The on-screen picture renderer ("Video Renderer"): takes the decoder's RGB24 and RGB32 frames,
// shows each at its time on the graph's clock in its video window, and keeps a record of every
// frame it showed at its time (frame number, media time, clock time) that views and tests read.
// While paused, the first frame after a stop or a seek is drawn as the still picture and is not
// recorded. The window is made when an owner is given, as that owner's child on the calling
// thread (the owner's), and goes with the owner's removal or the filter; without an owner the
// renderer keeps the picture and draws nowhere.
#pragma once

#include "platform/dshow/FilterGraph.h"

// {70E102B0-5556-11CE-97C0-00AA0055595A}
inline constexpr CLSID CLSID_VideoRenderer = {0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {56A868B4-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B5-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IBasicVideo = {0x56A868B5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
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
    // The window's size (the picture's until the window is placed).
    STDMETHOD(get_Width)(LONG* width) PURE;
    STDMETHOD(get_Height)(LONG* height) PURE;
    STDMETHOD(put_WindowStyle)(LONG style) PURE;
    STDMETHOD(get_WindowStyle)(LONG* style) PURE;
    // Mouse and key messages of the window go to the drain (0: none).
    STDMETHOD(put_MessageDrain)(OAHWND drain) PURE;
    STDMETHOD(get_MessageDrain)(OAHWND* drain) PURE;
    // In the owner's client coordinates.
    STDMETHOD(SetWindowPosition)(LONG left, LONG top, LONG width, LONG height) PURE;
    STDMETHOD(GetWindowPosition)(LONG* left, LONG* top, LONG* width, LONG* height) PURE;
};

// The picture's own size and frame time; VFW_E_NOT_CONNECTED before a type is set.
struct IBasicVideo : IUnknown {
    STDMETHOD(GetVideoSize)(LONG* width, LONG* height) PURE;
    STDMETHOD(get_AvgTimePerFrame)(REFERENCE_TIME* time) PURE;
};

// One shown frame: its number at the stream's frame time, its media time and the clock's time
// at which it was let through to be shown (0 without a clock).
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
