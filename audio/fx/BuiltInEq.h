// The built-in four-band channel EQ: the hosted EQ effect (its 31 parameters, each 0..1, as the
// layout drives them; the audio filtered with the biquads the response curve draws) and the proxy
// that presents the twenty exposed parameters through the media-parameter faces, maps them onto
// the hosted ones, gives display values and texts and draws the response curve.
#pragma once

#include <atomic>
#include <vector>

#include "audio/fx/EqProxyData.h"
#include "audio/fx/EqResponse.h"
#include "audio/fx/PlugInConnections.h"
#include "platform/com/Persist.h"
#include "platform/dshow/Filter.h"
#include "platform/dshow/MediaParams.h"

// {9D76D266-608C-42F4-A902-BC5D93ECA862}
inline constexpr CLSID CLSID_BuiltInEq = {0x9D76D266, 0x608C, 0x42F4, {0xA9, 0x02, 0xBC, 0x5D, 0x93, 0xEC, 0xA8, 0x62}};
// {311C0422-B0E0-400C-8E48-1A4C1F415657}
inline constexpr IID IID_IMediaParamValueMap = {0x311C0422, 0xB0E0, 0x400C, {0x8E, 0x48, 0x1A, 0x4C, 0x1F, 0x41, 0x56, 0x57}};
// The proxy's own face; its identifier is this program's.
// {8E1F6A33-2B4C-4D5E-9F70-41EB0A5C7D21}
inline constexpr IID IID_IEqProxy = {0x8E1F6A33, 0x2B4C, 0x4D5E, {0x9F, 0x70, 0x41, 0xEB, 0x0A, 0x5C, 0x7D, 0x21}};
// The hosted effect's processing, for the node that runs it.
// {8E1F6A34-2B4C-4D5E-9F70-41EB0A5C7D21}
inline constexpr IID IID_IHostedEqProcess = {0x8E1F6A34, 0x2B4C, 0x4D5E, {0x9F, 0x70, 0x41, 0xEB, 0x0A, 0x5C, 0x7D, 0x21}};

struct IMediaParamValueMap : IUnknown {
    STDMETHOD(MapNormalizedToValue)(DWORD index, float normalized, float* value) PURE;
    STDMETHOD(MapValueToNormalized)(DWORD index, float value, float* normalized) PURE;
};

struct IHostedEqProcess : IUnknown {
    // In place over interleaved frames at the engine's width (bits 32 or 64). Real time: nothing
    // allocated; parameter changes are taken at the start of a call.
    STDMETHOD(Process)(void* frames, DWORD frameCount, DWORD channels, DWORD bits, DWORD rate) PURE;
    // The rate the effect last filtered at (44100 before any), which its curve is drawn at.
    STDMETHOD_(DWORD, GetRate)() PURE;
    // The bands as the hosted parameters set them, in the form the response curve takes.
    STDMETHOD(GetBands)(EqBandRecord* bands, DWORD* count) PURE;
    // A control of the effect's own editor moved the parameter to value (0..1): the parameter is
    // set and the host's registered UI callback told (capture begun, the value, capture ended).
    STDMETHOD(MoveControl)(DWORD index, float value) PURE;
};

// A new hosted EQ effect (layout A) with one reference, its parameters at the start values.
HRESULT CreateHostedEq(IUnknown** out);
// The hosted EQ effect as a plug-in filter with one input and one output pin (32- or 64-bit
// float, one or two channels), one reference; its parameter, state and processing faces are the
// effect's.
HRESULT CreateBuiltInEqFilter(IBaseFilter** out);

struct IEqProxy : IUnknown {
    STDMETHOD(GetBandType)(LONG band, LONG* type) PURE;
    STDMETHOD(SetBandType)(LONG band, LONG type) PURE;
    STDMETHOD(GetParamKind)(DWORD index, DWORD* kind) PURE;
    // The filter types a band offers, in the order its type parameter steps through them: up to
    // *count into types (null: none), *count set to how many there are.
    STDMETHOD(GetBandTypes)(LONG band, LONG* types, DWORD* count) PURE;
    // S_OK when no band changes the sound (each off, or a peak or shelf at 0 dB), else S_FALSE.
    STDMETHOD(IsFlat)() PURE;
    STDMETHOD(GetResponseCurve)(float* dB, int count, float* maxAbs) PURE;
    STDMETHOD(GetParamName)(LONG index, WCHAR* buffer, DWORD* length) PURE;
    STDMETHOD(FormatParamValue)(DWORD index, float normalized, WCHAR* buffer, DWORD* length) PURE;
    STDMETHOD(GetNormalizedValue)(DWORD index, float* value) PURE;
    STDMETHOD(SaveState)(std::vector<BYTE>* state) PURE;
    STDMETHOD(LoadState)(const std::vector<BYTE>& state) PURE;
    STDMETHOD(ApplyPendingDefaults)() PURE;
    // The connections of the exposed parameters (not owned; null: none), which moves in the
    // hosted effect's own editor reach through the proxy's UI callback: punched in at the
    // capture's begin, told the new value, punched out at its end.
    STDMETHOD_(void, SetConnections)(CPlugInConnections* connections) PURE;
};

// The proxy over a hosted EQ effect (not owned beyond the references it takes); one reference.
// E_FAIL when the shared description is empty, the hosted effect's faces' failures otherwise.
// start: write the start and neutral values into the effect (false for one whose state was loaded).
HRESULT CreateEqProxy(IUnknown* hostedEffect, IEqProxy** out, bool start = true);
// The same over another description (a loaded one), which the caller keeps while the proxy lives.
// E_FAIL for one without the twenty parameters or naming a hosted parameter the effect lacks.
HRESULT CreateEqProxy(IUnknown* hostedEffect, const CEqProxyData& description, IEqProxy** out, bool start = true);
