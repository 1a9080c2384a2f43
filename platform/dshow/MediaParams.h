// DirectX Media Parameters: the parameter faces of an audio plug-in (values, envelopes, the
// description of each parameter) and the system's own extensions for punch capture and for a
// host that wants to hear when the user moves a control in a plug-in's own window.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaSample.h"

typedef float MP_DATA;
typedef DWORD MP_CAPS;
typedef DWORD MP_FLAGS;
typedef DWORD MP_CURVE_TYPE;

enum MP_TYPE : int32_t { MPT_INT = 0, MPT_FLOAT = 1, MPT_BOOL = 2, MPT_ENUM = 3, MPT_MAX = 4 };

inline constexpr MP_CAPS MP_CAPS_CURVE_JUMP = 0x1;
inline constexpr MP_CAPS MP_CAPS_CURVE_LINEAR = 0x2;
inline constexpr MP_CAPS MP_CAPS_CURVE_SQUARE = 0x4;
inline constexpr MP_CAPS MP_CAPS_CURVE_INVSQUARE = 0x8;
inline constexpr MP_CAPS MP_CAPS_CURVE_SINE = 0x10;

inline constexpr MP_CURVE_TYPE MP_CURVE_JUMP = 0x1;
inline constexpr MP_CURVE_TYPE MP_CURVE_LINEAR = 0x2;
inline constexpr MP_CURVE_TYPE MP_CURVE_SQUARE = 0x4;
inline constexpr MP_CURVE_TYPE MP_CURVE_INVSQUARE = 0x8;
inline constexpr MP_CURVE_TYPE MP_CURVE_SINE = 0x10;

inline constexpr MP_FLAGS MPF_ENVLP_STANDARD = 0x0;
inline constexpr MP_FLAGS MPF_ENVLP_BEGIN_CURRENTVAL = 0x1;
inline constexpr MP_FLAGS MPF_ENVLP_BEGIN_NEUTRALVAL = 0x2;
inline constexpr MP_FLAGS MPF_PUNCHIN_REFTIME = 0x0;
inline constexpr MP_FLAGS MPF_PUNCHIN_NOW = 0x1;
inline constexpr MP_FLAGS MPF_PUNCHIN_STOPPED = 0x2;

// Every parameter, in the parameter-index arguments.
inline constexpr DWORD DWORD_ALLPARAMS = 0xFFFFFFFFu;

struct MP_PARAMINFO {
    MP_TYPE mpType;
    MP_CAPS mopCaps;
    MP_DATA mpdMinValue;
    MP_DATA mpdMaxValue;
    MP_DATA mpdNeutralValue;
    WCHAR szUnitText[32];
    WCHAR szLabel[32];
};
static_assert(sizeof(MP_PARAMINFO) == 148);

struct MP_ENVELOPE_SEGMENT {
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtEnd;
    MP_DATA valStart;
    MP_DATA valEnd;
    MP_CURVE_TYPE iCurve;
    MP_FLAGS flags;
};
static_assert(sizeof(MP_ENVELOPE_SEGMENT) == 32);

// {6D6CBB60-A223-44AA-842F-A2F06750BE6D}
inline constexpr IID IID_IMediaParamInfo = {0x6D6CBB60, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6D}};
// {6D6CBB61-A223-44AA-842F-A2F06750BE6E}
inline constexpr IID IID_IMediaParams = {0x6D6CBB61, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6E}};
// {970FED79-6DEB-4EC4-A6EE-F72C6BA545CC}
inline constexpr IID IID_IMediaParamsCapture = {0x970FED79, 0x6DEB, 0x4EC4, {0xA6, 0xEE, 0xF7, 0x2C, 0x6B, 0xA5, 0x45, 0xCC}};
// {F5011136-C416-48B9-8C35-E7C5F9AA6FDF}
inline constexpr IID IID_IMediaParamsSetUICallback = {0xF5011136, 0xC416, 0x48B9, {0x8C, 0x35, 0xE7, 0xC5, 0xF9, 0xAA, 0x6F, 0xDF}};
// {B8E0480A-E08D-4A5D-9228-248017032368}
inline constexpr IID IID_IMediaParamsUICallback = {0xB8E0480A, 0xE08D, 0x4A5D, {0x92, 0x28, 0x24, 0x80, 0x17, 0x03, 0x23, 0x68}};
// {93AD712B-DAA0-4FFE-BC81-B0CE500FCDD9}: envelope times in reference time.
inline constexpr GUID GUID_TIME_REFERENCE = {0x93AD712B, 0xDAA0, 0x4FFE, {0xBC, 0x81, 0xB0, 0xCE, 0x50, 0x0F, 0xCD, 0xD9}};

struct IMediaParamInfo : IUnknown {
    STDMETHOD(GetParamCount)(DWORD* count) PURE;
    STDMETHOD(GetParamInfo)(DWORD index, MP_PARAMINFO* info) PURE;
    // A task-allocated block the caller frees.
    STDMETHOD(GetParamText)(DWORD index, WCHAR** text) PURE;
    STDMETHOD(GetNumTimeFormats)(DWORD* count) PURE;
    STDMETHOD(GetSupportedTimeFormat)(DWORD index, GUID* format) PURE;
    STDMETHOD(GetCurrentTimeFormat)(GUID* format, DWORD* timeData) PURE;
};

struct IMediaParams : IUnknown {
    STDMETHOD(GetParam)(DWORD index, MP_DATA* value) PURE;
    STDMETHOD(SetParam)(DWORD index, MP_DATA value) PURE;
    STDMETHOD(AddEnvelope)(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) PURE;
    STDMETHOD(FlushEnvelope)(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) PURE;
    STDMETHOD(SetTimeFormat)(GUID format, DWORD timeData) PURE;
};

// The automation's punch in and out of one parameter; punchType as the automation server's.
struct IMediaParamsCapture : IUnknown {
    STDMETHOD(ParamBeginCapture)(DWORD index, REFERENCE_TIME time, DWORD punchType) PURE;
    STDMETHOD(ParamEndCapture)(DWORD index, REFERENCE_TIME time, DWORD punchType) PURE;
};

// What a plug-in tells its host while the user moves its own controls.
struct IMediaParamsUICallback : IUnknown {
    STDMETHOD(BeginCapture)(DWORD* indices, DWORD count) PURE;
    STDMETHOD(ValuesChanged)(DWORD* indices, DWORD count, MP_DATA* values) PURE;
    STDMETHOD(EndCapture)(DWORD* indices, DWORD count) PURE;
};

// A host registers its callback with a plug-in; null unregisters.
struct IMediaParamsSetUICallback : IUnknown {
    STDMETHOD(SetUICallback)(IMediaParamsUICallback* callback) PURE;
};
