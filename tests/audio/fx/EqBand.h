// Sets one band of the built-in EQ as a user would: its type, then gain, frequency and Q in
// display units through the proxy's value map, then the band switched on.
#pragma once

#include "audio/fx/BuiltInEq.h"

namespace eqband {

inline HRESULT Set(IEqProxy* proxy, LONG b, DWORD type, float frequency, float gain, float q) {
    IMediaParams* params = nullptr;
    IMediaParamValueMap* map = nullptr;
    HRESULT hr = proxy->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
    if (SUCCEEDED(hr)) hr = proxy->QueryInterface(IID_IMediaParamValueMap, reinterpret_cast<void**>(&map));
    if (SUCCEEDED(hr)) hr = proxy->SetBandType(b, LONG(type));
    const float values[3] = {gain, frequency, q};
    for (DWORD k = 0; k < 3 && SUCCEEDED(hr); ++k) {
        float n = 0;
        hr = map->MapValueToNormalized(DWORD(b) + 4 * k, values[k], &n);
        if (SUCCEEDED(hr)) hr = params->SetParam(DWORD(b) + 4 * k, n);
    }
    if (SUCCEEDED(hr)) hr = params->SetParam(DWORD(16 + b), 1.0f);
    if (map) map->Release();
    if (params) params->Release();
    return hr;
}

}  // namespace eqband
