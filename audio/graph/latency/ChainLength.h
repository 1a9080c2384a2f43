// The byte length of a chained engine sample, set on the head and on every buffer behind it.
#pragma once

#include "audio/graph/mixer/MixerSampleFaces.h"

// The first refusal (a length beyond a buffer's size) is returned; buffers before it keep theirs.
inline HRESULT SetChainLength(IMediaSample* sample, LONG bytes) {
    MixSampleBuffers b;
    MixGatherBuffers(sample, &b);
    for (LONG i = 0; i < b.count; ++i) {
        HRESULT hr = b.samples[i]->SetActualDataLength(bytes);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
