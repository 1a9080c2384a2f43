/*
 * Renders a node by pushing silence through it and pulling its outputs back as floats. MakeSilence
 * commits a small pool of samples up front, and PushSilence takes one of them for each buffer,
 * sized and zeroed for the node's own input channels and mix width. After one push, ReadOutput is
 * called once for each output wanted and converts from that mix width to 32-bit floats.
 */
#include "audio/graph/synth/NodeRender.h"

#include <algorithm>
#include <cstring>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/Silence.h"
#include "audio/streams/AudMemAllocator.h"

namespace synthnode {

namespace {

IMemAllocator* AsAllocator(CAudMemAllocator* a) { return static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(a)); }

}  // namespace

HRESULT MakeSilence(LPCWSTR name, LONG frames, CAudMemAllocator** made) {
    if (!made) return E_POINTER;
    *made = nullptr;
    CAudMemAllocator* a = nullptr;
    HRESULT hr = CAudMemAllocator::Create(name, &a);
    if (FAILED(hr)) return hr;
    // One sample is in a node at a time; with a mix schedule one for each thread rendering.
    ALLOCATOR_PROPERTIES wanted{8, LONG(size_t(frames) * 2 * sizeof(double)), 1, 0}, actual{};
    hr = AsAllocator(a)->SetProperties(&wanted, &actual);
    if (SUCCEEDED(hr)) hr = AsAllocator(a)->Commit();
    if (FAILED(hr)) {
        // The caller's pointer is still null here, so a half-made allocator is never handed out.
        AsAllocator(a)->Release();
        return hr;
    }
    *made = a;
    return S_OK;
}

void ReleaseSilence(CAudMemAllocator* silence) {
    if (silence) AsAllocator(silence)->Release();
}

HRESULT PushSilence(CAudMemAllocator* silence, CDxFilterCapsule* node, LONG frames, const LONGLONG* start) {
    if (!silence || !node) return E_POINTER;
    IMediaSample* sample = nullptr;
    HRESULT hr = AsAllocator(silence)->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr) || !sample) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    DWORD channels = 2;
    node->GetInputStreamChannels(0, &channels);
    const LONG length = LONG(frames * channels * MixSampleBytes(node->MixWidth()));
    BYTE* data = nullptr;
    // The pool is sized for stereo doubles, 16 bytes a frame, so an input with more channels may
    // not fit and is refused before the memset could run past the sample.
    if (length > sample->GetSize() || FAILED(sample->GetPointer(&data)) || !data) {
        sample->Release();
        return E_FAIL;
    }
    std::memset(data, 0, size_t(length));
    sample->SetActualDataLength(length);
    if (start) {
        REFERENCE_TIME at = *start;
        sample->SetTime(&at, nullptr);
    } else {
        sample->SetTime(nullptr, nullptr);
    }
    sample->SetDiscontinuity(start ? TRUE : FALSE);
    hr = node->ProcessInput(0, sample);
    sample->Release();
    return hr;
}

LONG ReadOutput(CDxFilterCapsule* node, int output, LONG frames, float* out) {
    IMediaSample* sample = nullptr;
    if (!node || !out || node->ProcessOutput(output, &sample) != S_OK || !sample) return 0;
    DWORD c = 2;
    node->GetOutputStreamChannels(output, &c);
    BYTE* data = nullptr;
    LONG channels = 0;
    if ((c == 1 || c == 2) && SUCCEEDED(sample->GetPointer(&data)) && data) {
        // A short sample limits the copy: with 512 frames wanted and 2048 bytes of stereo floats,
        // have is 256, so 512 values are copied and the other 512 are zeroed.
        const LONG have = std::min<LONG>(frames, sample->GetActualDataLength() / LONG(c * MixSampleBytes(node->MixWidth())));
        const LONG values = std::max<LONG>(have, 0) * LONG(c);
        if (MixSampleBits(node->MixWidth()) == 64) {
            const auto* d = reinterpret_cast<const double*>(data);
            for (LONG i = 0; i < values; ++i) out[i] = float(d[i]);
        } else {
            std::memcpy(out, data, size_t(values) * sizeof(float));
        }
        std::fill(out + values, out + frames * LONG(c), 0.0f);
        channels = LONG(c);
    }
    sample->Release();
    return channels;
}

LONGLONG FrameStamp(LONGLONG frame, LONG rate) {
    if (rate <= 0) return 0;
    // Rounded away from zero, so that the filter's division toward zero gives the frame back.
    const LONGLONG units = frame * 10000000;
    LONGLONG stamp = units / rate;
    // Frame 1 at 44100 gives 226 after truncation, which a filter would take back to frame 0; 227
    // gives 1.
    if (stamp * rate != units) stamp += units > 0 ? 1 : -1;
    return stamp;
}

}  // namespace synthnode
