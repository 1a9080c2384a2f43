/*
 * Free functions that forward to a bin's EQ proxy through a plain IUnknown pointer. GetBinEq hands
 * that pointer out with a reference the caller must release; the other calls only borrow it, and
 * either cast it straight back or query it for its value map to convert units. A null pointer
 * gives E_POINTER from the direct calls, E_NOINTERFACE from the two conversions and an empty list
 * from BandTypes.
 */
#include "audio/fx/EqFace.h"

#include <algorithm>

#include "audio/fx/BuiltInEq.h"
#include "audio/fx/EffectsBin.h"

namespace eqface {

namespace {
// The faces GetBinEq hands out are the proxy's own, upcast.
IEqProxy* Proxy(IUnknown* eq) { return static_cast<IEqProxy*>(eq); }

// A call on the EQ's value map, released after.
template <class Call>
HRESULT WithMap(IUnknown* eq, Call call) {
    IMediaParamValueMap* map = nullptr;
    if (!eq || FAILED(eq->QueryInterface(IID_IMediaParamValueMap, reinterpret_cast<void**>(&map))) || !map)
        return E_NOINTERFACE;
    const HRESULT hr = call(map);
    map->Release();
    return hr;
}
}  // namespace

IUnknown* GetBinEq(CEffectsBin* bin) {
    IEqProxy* eq = nullptr;
    // GetEqProxy answers S_FALSE, a success code, while the EQ is out of the chain, so FAILED
    // would not catch that case.
    if (!bin || bin->GetEqProxy(&eq) != S_OK || !eq) return nullptr;
    return static_cast<IUnknown*>(eq);
}

HRESULT GetKind(IUnknown* eq, DWORD index, DWORD* kind) {
    return eq ? Proxy(eq)->GetParamKind(index, kind) : E_POINTER;
}

HRESULT Format(IUnknown* eq, DWORD index, float normalized, std::u16string* text) {
    if (!eq || !text) return E_POINTER;
    WCHAR buffer[64] = {};
    DWORD length = 64;
    const HRESULT hr = Proxy(eq)->FormatParamValue(index, normalized, buffer, &length);
    // The caller's text changes only on success.
    if (SUCCEEDED(hr)) *text = std::u16string(buffer);
    return hr;
}

HRESULT ToValue(IUnknown* eq, DWORD index, float normalized, float* value) {
    return WithMap(eq, [&](IMediaParamValueMap* map) { return map->MapNormalizedToValue(index, normalized, value); });
}

HRESULT ToNormalized(IUnknown* eq, DWORD index, float value, float* normalized) {
    return WithMap(eq, [&](IMediaParamValueMap* map) { return map->MapValueToNormalized(index, value, normalized); });
}

HRESULT GetNormalized(IUnknown* eq, DWORD index, float* value) {
    return eq ? Proxy(eq)->GetNormalizedValue(index, value) : E_POINTER;
}

HRESULT GetBandType(IUnknown* eq, LONG band, LONG* type) { return eq ? Proxy(eq)->GetBandType(band, type) : E_POINTER; }

HRESULT SetBandType(IUnknown* eq, LONG band, LONG type) { return eq ? Proxy(eq)->SetBandType(band, type) : E_POINTER; }

std::vector<LONG> BandTypes(IUnknown* eq, LONG band) {
    DWORD count = 0;
    // The first call passes no array and only learns the count; the second fills the list.
    if (!eq || FAILED(Proxy(eq)->GetBandTypes(band, nullptr, &count)) || count == 0) return {};
    std::vector<LONG> types(count);
    if (FAILED(Proxy(eq)->GetBandTypes(band, types.data(), &count))) return {};
    // The second call may report a different count; the list shrinks to it but never grows past
    // what was allocated.
    types.resize(std::min<size_t>(count, types.size()));
    return types;
}

HRESULT IsFlat(IUnknown* eq) { return eq ? Proxy(eq)->IsFlat() : E_POINTER; }

HRESULT GetResponse(IUnknown* eq, float* dB, int count, float* maxAbs) {
    return eq ? Proxy(eq)->GetResponseCurve(dB, count, maxAbs) : E_POINTER;
}

// Negative types stop here and EqTypeName gives empty text from 5 up, so the result is never null.
const char16_t* TypeName(LONG type) { return type >= 0 ? EqTypeName(DWORD(type)) : u""; }

}  // namespace eqface
