// The faces of filters that read a named file (a source loaded after it was made) and of those
// that write one (a sink told its output file).
#pragma once

#include "platform/dshow/MediaType.h"

// {56A868A6-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IFileSourceFilter = {0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {A2104830-7C70-11CF-8BCE-00AA00A3F1A6}
inline constexpr IID IID_IFileSinkFilter = {0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};

struct IFileSourceFilter : IUnknown {
    // type may be null. A source loads one file once: E_UNEXPECTED for a second.
    STDMETHOD(Load)(LPCWSTR path, const AM_MEDIA_TYPE* type) PURE;
    // A task-allocated copy of the name (null before a load); type may be null.
    STDMETHOD(GetCurFile)(LPWSTR* path, AM_MEDIA_TYPE* type) PURE;
};

struct IFileSinkFilter : IUnknown {
    STDMETHOD(SetFileName)(LPCWSTR path, const AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(GetCurFile)(LPWSTR* path, AM_MEDIA_TYPE* type) PURE;
};
