#include "audio/graph/mixer/MixerSampleFaces.h"

#include <algorithm>

#include "audio/engine/EngineError.h"

void MixGatherBuffers(IMediaSample* sample, MixSampleBuffers* out) {
    *out = MixSampleBuffers{};
    if (!sample) return;
    out->samples[0] = sample;
    out->count = 1;
    IPolyMediaSample* poly = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) && poly) {
        ULONG n = ULONG(kMixMaxBuffers - 1);
        if (SUCCEEDED(poly->GetChain(out->samples + 1, &n)))
            for (LONG i = 1; i <= LONG(n) && i < kMixMaxBuffers; ++i) {
                // The head keeps its chain alive; the copy's reference is not needed.
                out->samples[i]->Release();
                out->count = i + 1;
            }
        poly->Release();
    }
    for (LONG i = 0; i < out->count; ++i) {
        IDeferZeroFill* defer = nullptr;
        if (SUCCEEDED(out->samples[i]->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) && defer) {
            out->deferred[i] = defer->IsZeroFillPending();
            defer->Release();
        }
    }
}

HRESULT MixMaterialise(const MixSampleBuffers& buffers, BYTE** data) {
    for (LONG i = 0; i < buffers.count; ++i) {
        data[i] = nullptr;
        HRESULT hr = buffers.samples[i]->GetPointer(&data[i]);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

BOOL MixAllDeferred(const MixSampleBuffers& b) {
    if (b.count == 0) return FALSE;
    for (LONG i = 0; i < b.count; ++i)
        if (!b.deferred[i]) return FALSE;
    return TRUE;
}

BOOL MixIsSampleSilent(IMediaSample* sample) {
    MixSampleBuffers b;
    MixGatherBuffers(sample, &b);
    return MixAllDeferred(b);
}

void MixPrepareSilent(IMediaSample* sample) {
    MixSampleBuffers b;
    MixGatherBuffers(sample, &b);
    for (LONG i = 0; i < b.count; ++i) {
        IDeferZeroFill* defer = nullptr;
        if (SUCCEEDED(b.samples[i]->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) && defer) {
            defer->SetZeroFillPending(TRUE);
            defer->Release();
        }
    }
}

LONG MixGetMark(IMediaSample* sample) {
    LONG mark = 0;
    IAudSampleWords* words = nullptr;
    if (sample && SUCCEEDED(sample->QueryInterface(IID_IAudSampleWords, reinterpret_cast<void**>(&words))) && words) {
        mark = words->GetMark();
        words->Release();
    }
    return mark;
}

void MixSetMark(IMediaSample* sample, LONG mark) {
    // The head marks its chain itself: a row sets the mark on every buffer it runs.
    IAudSampleWords* words = nullptr;
    if (sample && SUCCEEDED(sample->QueryInterface(IID_IAudSampleWords, reinterpret_cast<void**>(&words))) && words) {
        words->SetChainMark(mark);
        words->Release();
    }
}

void MixSetMark(const MixSampleBuffers& b, LONG mark) {
    for (LONG i = 0; i < b.count; ++i) {
        IAudSampleWords* words = nullptr;
        if (SUCCEEDED(b.samples[i]->QueryInterface(IID_IAudSampleWords, reinterpret_cast<void**>(&words))) && words) {
            words->SetMark(mark);
            words->Release();
        }
    }
}

void MixSetLength(IMediaSample* sample, LONG bytes) {
    MixSampleBuffers b;
    MixGatherBuffers(sample, &b);
    MixSetLength(b, bytes);
}

void MixSetLength(const MixSampleBuffers& b, LONG bytes) {
    for (LONG i = 0; i < b.count; ++i) b.samples[i]->SetActualDataLength(bytes);
}

HRESULT MixChainBuffers::SetActualDataLength(LONG length) {
    MixSetLength(m_sample, length);
    return S_OK;
}

HRESULT MixChainBuffers::GetBuffers(BYTE** buffers, LONG* count, BOOL* deferred) {
    MixSampleBuffers b;
    MixGatherBuffers(m_sample, &b);
    const LONG n = std::min(*count, b.count);
    for (LONG i = 0; i < n; ++i) {
        deferred[i] = b.deferred[i];
        buffers[i] = nullptr;
        if (!b.deferred[i]) b.samples[i]->GetPointer(&buffers[i]);
    }
    *count = n;
    return S_OK;
}

void MixChainBuffers::SetSampleBits(LONG bits) {
    IAudSampleWords* words = nullptr;
    if (SUCCEEDED(m_sample->QueryInterface(IID_IAudSampleWords, reinterpret_cast<void**>(&words))) && words) {
        words->SetSampleBits(bits);
        words->Release();
    }
}
