// A stand-in for the engine's time-stretch filter in its analysis mode: it passes its input on
// unchanged, keeps every sample it was given, and for each buffer reports the next pitch of a
// fixed list to the sink it was handed. Its face records every call made on it, in order.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/dxframework/offline/ClipPitch.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/mm/WaveFormat.h"

namespace pitchtest {

// {5B1D0E44-93A2-4C61-8D1E-2F7A6C0B9E31}
inline constexpr CLSID kPitchTestFilterClass = {0x5B1D0E44, 0x93A2, 0x4C61, {0x8D, 0x1E, 0x2F, 0x7A, 0x6C, 0x0B, 0x9E, 0x31}};

// Returns a view into the type's own format block, or null when the type is not plain 32-bit float
// audio. The size is checked before the cast so that a short block is never read as a full header.
// The tag must be the plain float one, so float samples announced under the extensible tag are
// refused too.
inline const WAVEFORMATEX* FloatFormatOf(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
        type->cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    const auto* f = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    return f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f->wBitsPerSample == 32 ? f : nullptr;
}

class CPitchTestFilter;

// Accepts the same float formats as the input, since the filter copies its buffers across byte for
// byte.
class CPitchTestOutput final : public CBaseOutputPin {
public:
    CPitchTestOutput(CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr)
        : CBaseOutputPin("PitchTestOut", filter, lock, hr, u"Out") {}
    // A pin refuses a type with any answer other than S_OK, so S_FALSE here means no.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override { return FloatFormatOf(type) ? S_OK : S_FALSE; }
    // Only raises what the downstream side asked for: a request for 1 buffer of 4096 bytes becomes
    // 2 of 65568, while 4 of 100000 stays as it is. Take needs an output buffer at least as large
    // as each input buffer, and fails with E_FAIL otherwise.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
        properties->cBuffers = std::max<LONG>(properties->cBuffers, 2);
        properties->cbBuffer = std::max<LONG>(properties->cbBuffer, 65536 + 32);
        if (properties->cbAlign < 1) properties->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(properties, &actual);
    }
};

class CPitchTestInput final : public CBaseInputPin {
public:
    CPitchTestInput(CPitchTestFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override { return FloatFormatOf(type) ? S_OK : S_FALSE; }
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

private:
    // Not reference counted: the filter creates and deletes this pin, so it outlives the pointer.
    CPitchTestFilter* m_owner;
};

// Owns both pins and their shared lock. The recorded results pile up over successive runs until a
// test clears them.
class CPitchTestFilter final : public CBaseFilter, public ITimeStretch {
public:
    DECLARE_IUNKNOWN
    CPitchTestFilter() : CBaseFilter("PitchTestFilter", nullptr, &m_lock, kPitchTestFilterClass) {
        // The pins are given the lock's address, so it is initialised before they are made and
        // deleted only after they are gone.
        InitializeCriticalSection(&m_lock);
        HRESULT hr = S_OK;
        m_input = new CPitchTestInput(this, &m_lock, &hr);
        m_output = new CPitchTestOutput(this, &m_lock, &hr);
    }
    ~CPitchTestFilter() override {
        delete m_input;
        delete m_output;
        DeleteCriticalSection(&m_lock);
    }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // The stretch interface is answered here because the base filter does not know of it; the
        // rest goes to the base.
        if (riid == IID_ITimeStretch) return GetInterface(static_cast<ITimeStretch*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(m_input) : n == 1 ? m_output : nullptr; }

    // The analysis's puts are recorded; the rest of the face is not this fake's.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, DWORD, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPWSTR*, UINT, DWORD, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TimeRatio(double*) override { return E_NOTIMPL; }
    STDMETHODIMP get_OverlapFraction(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_OverlapFraction(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_SegmentRate(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SegmentRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_CrossfadeFraction(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_CrossfadeFraction(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Quality(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Quality(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Algorithm(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_PitchShift(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_RatioSource(IRatioSource*) override { return E_NOTIMPL; }
    STDMETHODIMP get_PitchRange(double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP get_AlgorithmSet(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_AlgorithmSet(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_EngineQuality(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_EngineQuality(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_FormantScale(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_FormantScale(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetStatus(LONG*) override { return E_NOTIMPL; }

    // The call is recorded even when the type is outside 0 to 13 and E_INVALIDARG is returned, so
    // a bad value still shows in the list.
    STDMETHODIMP put_SourceType(LONG type) override { return Note("SourceType " + std::to_string(type), type >= 0 && type <= 13); }
    STDMETHODIMP put_TimeRatio(double ratio) override { return Note("TimeRatio " + Text(ratio)); }
    STDMETHODIMP put_PitchShift(double semitones) override { return Note("Pitch " + Text(semitones)); }
    STDMETHODIMP put_Algorithm(LONG mode) override {
        // Kept because Take reports pitches only in mode 1.
        m_mode = mode;
        return Note("Mode " + std::to_string(mode));
    }
    STDMETHODIMP put_PitchRange(double first, double second) override {
        return Note("AnalysisParams " + Text(first) + " " + Text(second));
    }
    STDMETHODIMP put_PitchSink(IPitchSink* sink) override {
        // Held without a reference, so the caller must put null before its sink goes away. That
        // null is recorded as "PitchSink none".
        m_sink = sink;
        return Note(sink ? "PitchSink" : "PitchSink none");
    }

    // One buffer in: kept, reported on and passed on.
    HRESULT Take(IMediaSample* sample) {
        // The format is read from the connected input for each buffer; without a usable one
        // nothing is kept or passed on.
        const WAVEFORMATEX* f = FloatFormatOf(&m_input->CurrentMediaType());
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (!f || !data) return E_FAIL;
        channels = f->nChannels;
        const LONG bytes = sample->GetActualDataLength();
        const auto* s = reinterpret_cast<const float*>(data);
        // Counts single floats, not frames: 8192 mono frames are 32768 bytes and add 8192 values,
        // and a stereo buffer would add two values a frame.
        received.insert(received.end(), s, s + bytes / 4);
        if (m_mode == 1 && m_sink && !pitches.empty()) {
            // The count of earlier reports picks the entry, so the list repeats: four buffers from
            // a fresh filter report 109, 218, 436 and 109 again. The report comes before delivery,
            // so it stands even if passing the buffer on fails.
            const auto& p = pitches[reported.size() % pitches.size()];
            reported.push_back(p);
            m_sink->OnPeriod(p.first, p.second);
        }
        IMediaSample* out = nullptr;
        HRESULT hr = m_output->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        // A success code without a sample is turned into a failure, so the pointer can be used
        // below.
        if (FAILED(hr) || !out) return FAILED(hr) ? hr : E_FAIL;
        BYTE* to = nullptr;
        out->GetPointer(&to);
        if (!to || out->GetSize() < bytes) {
            out->Release();
            return E_FAIL;
        }
        std::memcpy(to, data, size_t(bytes));
        out->SetActualDataLength(bytes);
        // The downstream answer goes back to the sender unchanged, so a refusal there reaches
        // whoever feeds this filter. The reference from GetDeliveryBuffer is released whatever the
        // answer.
        hr = m_output->Deliver(out);
        out->Release();
        return hr;
    }
    CPitchTestOutput* Output() const { return m_output; }
    CPitchTestInput* Input() const { return m_input; }

    std::vector<std::string> calls;
    std::vector<float> received;
    LONG channels = 0;
    // May be changed by a test; an empty list switches reporting off.
    std::vector<std::pair<LONG, double>> pitches = {{109, 0.75}, {218, 0.5}, {436, 0.25}};
    std::vector<std::pair<LONG, double>> reported;

private:
    static std::string Text(double v) {
        char b[32];
        // Drops trailing zeros, so 110.0 is recorded as "110" and 1.0 as "1", which is the form
        // the expected call lists use.
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
    HRESULT Note(const std::string& call, bool ok = true) {
        calls.push_back(call);
        return ok ? S_OK : E_INVALIDARG;
    }
    CRITICAL_SECTION m_lock;
    CPitchTestInput* m_input = nullptr;
    CPitchTestOutput* m_output = nullptr;
    LONG m_mode = 0;
    IPitchAdviseSink* m_sink = nullptr;
};

// Defined after the filter because the bodies below call its members, which need the complete
// class.
inline CPitchTestInput::CPitchTestInput(CPitchTestFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("PitchTestIn", filter, lock, hr, u"In"), m_owner(filter) {}

inline STDMETHODIMP CPitchTestInput::Receive(IMediaSample* sample) {
    // The base checks first whether the pin may take data now. Anything but S_OK, such as S_FALSE
    // during a flush, is returned as it is and the sample is not recorded.
    const HRESULT hr = CBaseInputPin::Receive(sample);
    return hr == S_OK ? m_owner->Take(sample) : hr;
}

inline STDMETHODIMP CPitchTestInput::EndOfStream() {
    // The end of the stream is handed straight on, as nothing is held back in the filter.
    // GetConnected adds no reference, so there is none to release; with no pin connected the call
    // simply succeeds.
    IPin* next = m_owner->Output()->GetConnected();
    return next ? next->EndOfStream() : S_OK;
}

}  // namespace pitchtest
