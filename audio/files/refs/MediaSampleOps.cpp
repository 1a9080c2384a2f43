/*
 * Answers whether samples stand for silence, silences them and hands out their data pointers, for
 * one sample or a chain of up to 32. Where a sample offers the deferred zero-fill interface,
 * silence is a flag and its bytes stay untouched; otherwise the buffer itself is read or filled.
 * Chain pointers are gathered afresh on each call and used without references, so the caller's
 * hold on the head must last through the call.
 */
#include "audio/files/refs/MediaSampleOps.h"

#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/Silence.h"

namespace {

IDeferZeroFill* DeferFace(IMediaSample* sample) {
    IDeferZeroFill* defer = nullptr;
    if (!sample || FAILED(sample->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer)))) return nullptr;
    return defer;
}

// The head and the samples chained behind it, without references (the head holds its chain).
constexpr ULONG kMaxChain = 32;
// Puts the head in out[0] and leaves 31 places for GetChain, whose references are released at
// once. A sample without the chain interface, or one whose GetChain fails, counts as a chain of
// one, so the result is at least 1.
ULONG GatherChain(IMediaSample* sample, IMediaSample** out) {
    out[0] = sample;
    ULONG n = kMaxChain - 1;
    IPolyMediaSample* poly = nullptr;
    if (FAILED(sample->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) || !poly) return 1;
    if (FAILED(poly->GetChain(out + 1, &n))) n = 0;
    poly->Release();
    for (ULONG i = 1; i <= n; ++i) out[i]->Release();
    return n + 1;
}

}  // namespace

BOOL IsMediaSampleSilent(IMediaSample* sample, BOOL engineChain) {
    if (!sample) return FALSE;
    if (engineChain) {
        IMediaSample* chain[kMaxChain];
        const ULONG n = GatherChain(sample, chain);
        for (ULONG i = 0; i < n; ++i)
            if (!IsMediaSampleSilent(chain[i], FALSE)) return FALSE;
        return TRUE;
    }
    IDeferZeroFill* defer = DeferFace(sample);
    if (!defer) return FALSE;
    const BOOL pending = defer->IsZeroFillPending();
    defer->Release();
    return pending;
}

HRESULT SilenceMediaSample(IMediaSample* sample, BOOL engineChain, const CMixWidth* engine) {
    if (!sample) return EngineFail(E_POINTER);
    if (engineChain) {
        IMediaSample* chain[kMaxChain];
        const ULONG n = GatherChain(sample, chain);
        for (ULONG i = 0; i < n; ++i)
            if (IDeferZeroFill* defer = DeferFace(chain[i])) {
                defer->SetZeroFillPending(TRUE);
                defer->Release();
            }
        return S_OK;
    }
    if (IDeferZeroFill* defer = DeferFace(sample)) {
        defer->SetZeroFillPending(TRUE);
        defer->Release();
        return S_OK;
    }
    BYTE* data = nullptr;
    const HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return EngineFail(hr);
    FillSilenceBuffer(engine, data, int(sample->GetSize()), int(MixSampleBits(engine)));
    return S_OK;
}

HRESULT GetMediaSampleBuffers(IMediaSample* sample, BYTE** buffers, ULONG* count, BOOL* silent) {
    if (!sample || !buffers) return EngineFail(E_POINTER);
    IMediaSample* chain[kMaxChain];
    const ULONG length = GatherChain(sample, chain);
    const ULONG wanted = count ? *count : 1;
    ULONG n = 0;
    // Stops at the smaller of the two limits: with *count 4 and a chain of 2, two entries are
    // written and *count becomes 2.
    for (; n < wanted && n < length; ++n) {
        buffers[n] = nullptr;
        HRESULT hr;
        if (IDeferZeroFill* defer = DeferFace(chain[n])) {
            // Read before GetPointerNoFill, which clears the flag.
            if (silent) silent[n] = defer->IsZeroFillPending();
            hr = defer->GetPointerNoFill(&buffers[n]);
            defer->Release();
        } else {
            if (silent) silent[n] = FALSE;
            hr = chain[n]->GetPointer(&buffers[n]);
        }
        if (FAILED(hr)) return EngineFail(hr);
    }
    if (count) *count = n;
    return S_OK;
}

ULONG GetPolySampleCount(IMediaSample* sample) {
    IPolyMediaSample* poly = nullptr;
    if (!sample || FAILED(sample->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) || !poly)
        return 0;
    ULONG n = 0;
    // With no array to fill, the call only asks for the number. The head is not part of it, unlike
    // in GatherChain's result.
    const HRESULT hr = poly->GetChain(nullptr, &n);
    poly->Release();
    return SUCCEEDED(hr) ? n : 0;
}
