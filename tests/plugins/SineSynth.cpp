// A soft synth for the tests, built as a server of its own that the host loads from the registry
// store as it does outside synths: one input and one stereo output pin in the engine's float
// formats, each input sample answered with as many frames of a sine at the pitch of the last note
// that sounds (note 69 is 440 Hz) at its level times the note's velocity, silence when none does.
// Notes come from its port or, queued, through its soft-synth face's ProcessEvents.
// Its level is its state. A state load takes a moment, and the synth counts the loads that met a
// render and the renders that met another; what it renders since its last load is plain memory,
// so a host that lets them overlap also races under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "model/engine/MfxInterfaces.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/mm/WaveFormat.h"
#include "tests/plugins/SineSynthIds.h"
#include "tests/plugins/TestServer.h"

namespace {

// The result points into the type's own format block, so it is good only while that type keeps it.
// cbFormat is checked before the cast so that no field is read past the block. Of the sample
// format only the width is tested, and Render picks float or double by it.
const WAVEFORMATEX* FloatFormat(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
        type->cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    return wf->wBitsPerSample == 32 || wf->wBitsPerSample == 64 ? wf : nullptr;
}

// Declared ahead because both pins take a pointer to the synth; the pin members that need its full
// definition stand after the class.
class CSineSynth;

// Any channel count is accepted, because Render uses the input only for its length in frames.
class CSineIn final : public CBaseInputPin {
public:
    CSineIn(CSineSynth* synth, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override { return FloatFormat(type) ? S_OK : S_FALSE; }
    STDMETHODIMP Receive(IMediaSample* sample) override;

private:
    CSineSynth* m_synth;
};

// Stereo only, because Render writes two samples a frame, at 2 * f and 2 * f + 1.
class CSineOut final : public CBaseOutputPin {
public:
    CSineOut(CSineSynth* synth, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        const WAVEFORMATEX* wf = FloatFormat(type);
        return wf && wf->nChannels == 2 ? S_OK : S_FALSE;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
        const WAVEFORMATEX* wf = FloatFormat(&CurrentMediaType());
        if (!wf) return E_FAIL;
        properties->cBuffers = properties->cBuffers > 4 ? properties->cBuffers : 4;
        // Room for 8192 frames: 65536 bytes at 8 bytes a frame, 131072 at 16. A larger request by
        // the host is kept. Render refuses a block that does not fit the buffer it gets.
        const LONG bytes = LONG(wf->nBlockAlign) * 8192;
        if (properties->cbBuffer < bytes) properties->cbBuffer = bytes;
        if (properties->cbAlign < 1) properties->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(properties, &actual);
    }
};

// Render, the note calls and Load take no lock here; notes, level and counters pass between them
// as atomics. A port's note goes straight into m_frequency and m_amplitude, while a queued one
// waits in m_nextFrequency, m_nextAmplitude and m_startAt until Render reaches its frame.
class CSineSynth final : public CBaseFilter,
                         public CMfxSoftSynthWithoutNames,
                         public IPersistStream,
                         public ISineSynthLevel,
                         public ISineSynthOverlaps {
public:
    CSineSynth() : CBaseFilter("SineSynth", nullptr, &m_lock, kSineSynthClass) {
        // The base class already has the address of m_lock and the pins made below get it too, so
        // it is initialised first.
        InitializeCriticalSection(&m_lock);
        HRESULT hr = S_OK;
        m_in = new CSineIn(this, &m_lock, &hr);
        m_out = new CSineOut(this, &m_lock, &hr);
        ++testserver::g_objects;
    }
    ~CSineSynth() override {
        // The pins point to m_lock, so they go before it does.
        delete m_in;
        delete m_out;
        DeleteCriticalSection(&m_lock);
        --testserver::g_objects;
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IMfxSoftSynth) return GetInterface(static_cast<IMfxSoftSynth*>(this), object);
        if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
        if (riid == IID_ISineSynthLevel) return GetInterface(static_cast<ISineSynthLevel*>(this), object);
        if (riid == IID_ISineSynthOverlaps) return GetInterface(static_cast<ISineSynthOverlaps*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(m_in) : n == 1 ? m_out : nullptr; }

    // The host's reference is consumed; this synth keeps none.
    STDMETHODIMP AttachContext(IUnknown* context) override {
        if (context) context->Release();
        return S_OK;
    }
    STDMETHODIMP DetachContext() override { return S_OK; }
    STDMETHODIMP OnPlayStart(LONG) override { return S_OK; }
    STDMETHODIMP OnPlayLoop(LONG, LONG) override { return S_OK; }
    STDMETHODIMP OnPlayStop(LONG) override {
        // Only the sounding amplitude is cleared; a later render still delivers its block, silent
        // until a note starts.
        m_amplitude.store(0.0);
        return S_OK;
    }
    // A buffer's queued notes, shown before it renders with the buffer's tick range: the last
    // note starts in the next render at its place in the range and sounds for its length (it
    // stops at its place in the render whose range holds its end).
    STDMETHODIMP ProcessEvents(LONG fromTicks, LONG toTicks, DWORD, IMfxEventQueue* queue) override {
        // Places are kept as parts of the range, since the frame count is known only in Render.
        // From 960 to 1920, a note at 1200 lasting 480 gets m_startAt 0.25 and, ending at 1680,
        // m_endAt 0.75; in a block of 512 frames these are frames 128 and 384. An empty range puts
        // everything at 0.
        const double span = toTicks > fromTicks ? double(toTicks - fromTicks) : 0.0;
        auto where = [&](LONG t) { return span > 0 ? std::clamp(double(t - fromTicks) / span, 0.0, 1.0) : 0.0; };
        int count = 0;
        if (queue && SUCCEEDED(queue->GetEventCount(&count))) {
            for (int i = 0; i < count; ++i) {
                MfxEvent e;
                // Each note that passes overwrites the one before, so the last in queue order
                // wins, whatever its time.
                if (FAILED(queue->GetEventAt(i, &e)) || e.kind != kMfxNote || (e.Byte(1) & 0x7F) == 0) continue;
                const int note = e.Byte(0) & 0x7F;
                m_note.store(note);
                m_nextFrequency.store(440.0 * std::pow(2.0, (double(note) - 69.0) / 12.0));
                m_nextAmplitude.store((e.Byte(1) & 0x7F) / 127.0);
                m_startAt.store(where(e.time));
                m_endAt.store(-1.0);
                m_noteEnd.store(e.time + LONG(e.Dword(3)));
            }
        }
        const LONG end = m_noteEnd.load();
        // Reached with a null or empty queue too, so that a note can end in a later range. An end
        // at 2160 stays in m_noteEnd during 960 to 1920 and becomes 0.25 in the range 1920 to
        // 2880.
        if (end >= 0 && end < toTicks) {
            m_endAt.store(where(end));
            m_noteEnd.store(-1);
        }
        return S_OK;
    }
    STDMETHODIMP ReceiveEvents(IMfxDataQueue* queue, LONG) override {
        int count = 0;
        if (!queue || FAILED(queue->GetCount(&count))) return E_POINTER;
        for (int i = 0; i < count; ++i) {
            MfxData item{};
            if (FAILED(queue->GetAt(i, &item))) continue;
            // The status is the lowest byte: 0x00643C90 is a note-on of note 0x3C (60) at velocity
            // 0x64 (100), so about 261.63 Hz at 100 / 127. The channel is masked off, so all
            // channels share the one voice.
            const DWORD status = item.message & 0xF0, note = (item.message >> 8) & 0x7F, velocity = (item.message >> 16) & 0x7F;
            // A note-on of velocity 0 is a note-off, so it falls to the branch below. That branch
            // obeys only the note held in m_note: after 60 and then 64, releasing 60 leaves 64
            // sounding.
            if (status == 0x90 && velocity > 0) {
                m_note.store(int(note));
                m_frequency.store(440.0 * std::pow(2.0, (double(note) - 69.0) / 12.0));
                m_amplitude.store(velocity / 127.0);
                m_noteEnd.store(-1);  // a port's note sounds until its note-off
            } else if ((status == 0x80 || status == 0x90) && int(note) == m_note.load()) {
                m_amplitude.store(0.0);
            }
        }
        return S_OK;
    }

    STDMETHODIMP GetClassID(CLSID* classId) override { return CBaseFilter::GetClassID(classId); }
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override {
        // Loading and Rendering each raise their own counter before they read the other's. With
        // these sequentially consistent atomics, at least one side of an overlap then sees the
        // other; reading first would let both miss it.
        struct Loading {
            explicit Loading(CSineSynth& s) : synth(s) {
                synth.m_loading.fetch_add(1);
                if (synth.m_rendering.load()) synth.m_overlaps.fetch_add(1);
            }
            ~Loading() {
                // Catches a render that began during the load and still runs. One meeting can be
                // counted more than once, so Overlaps tells none from some, not an exact number.
                // Being a destructor, this runs on every return, so failed loads count in m_loads
                // as well.
                if (synth.m_rendering.load()) synth.m_overlaps.fetch_add(1);
                synth.m_loading.fetch_sub(1);
                synth.m_loads.fetch_add(1);
            }
            CSineSynth& synth;
        } loading(*this);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Has to stay a plain write: ThreadSanitizer reports no race on an atomic. It happens
        // before the state is checked, so a bad state resets it too.
        m_blocksSinceLoad = 0;
        BYTE bytes[8] = {};
        ULONG got = 0;
        if (!stream || FAILED(stream->Read(bytes, 8, &got)) || got != 8 || std::memcmp(bytes, "SINE", 4) != 0) return E_FAIL;
        float level = 0;
        std::memcpy(&level, bytes + 4, 4);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // m_level is stored only after all the checks, so a bad state leaves the old level.
        if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        m_level.store(level);
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
        // The layout Load expects: four tag bytes, then the float as it lies in memory.
        BYTE bytes[8] = {'S', 'I', 'N', 'E'};
        const float level = m_level.load();
        std::memcpy(bytes + 4, &level, 4);
        ULONG put = 0;
        return stream && SUCCEEDED(stream->Write(bytes, 8, &put)) && put == 8 ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = 8;
        return S_OK;
    }
    STDMETHODIMP SetLevel(float level) override {
        if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        m_level.store(level);
        return S_OK;
    }
    STDMETHODIMP_(float) Level() override { return m_level.load(); }
    STDMETHODIMP_(LONG) Renders() override { return m_renders.load(); }
    STDMETHODIMP_(LONG) Loads() override { return m_loads.load(); }
    STDMETHODIMP_(LONG) Overlaps() override { return m_overlaps.load(); }
    STDMETHODIMP_(LONG) RenderThreads() override {
        LONG n = 0;
        for (const auto& t : m_threads) n += t.load() != 0;
        return n;
    }
    // Lock-free and allocation-free: the host's real-time threads call the render.
    void NoteThread() {
        // Setting the lowest bit keeps the key from being 0, which marks a free slot.
        const size_t me = std::hash<std::thread::id>()(std::this_thread::get_id()) | 1;
        for (auto& t : m_threads) {
            size_t seen = t.load();
            if (seen == me) return;
            // A failed exchange puts the slot's present value into seen, so a thread that lost the
            // slot moves on unless the value is its own key. Slots are not freed, and once all
            // eight are taken further threads go uncounted.
            if (seen == 0 && (t.compare_exchange_strong(seen, me) || seen == me)) return;
        }
    }

    HRESULT Render(IMediaSample* in) {
        struct Rendering {
            explicit Rendering(CSineSynth& s) : synth(s) {
                // fetch_add returns the value before the addition, so above 0 means another render
                // was already running.
                if (synth.m_rendering.fetch_add(1) > 0 || synth.m_loading.load()) synth.m_overlaps.fetch_add(1);
                synth.m_renders.fetch_add(1);
            }
            ~Rendering() { synth.m_rendering.fetch_sub(1); }
            CSineSynth& synth;
        } rendering(*this);
        NoteThread();
        ++m_blocksSinceLoad;
        const WAVEFORMATEX* from = FloatFormat(&m_in->CurrentMediaType());
        const WAVEFORMATEX* to = FloatFormat(&m_out->CurrentMediaType());
        if (!from || !to || !m_out->IsConnected()) return S_FALSE;
        // The block keeps its length in frames, not bytes: 4096 bytes of mono float are 1024
        // frames, which take 8192 bytes as stereo float.
        const DWORD frames = DWORD(in->GetActualDataLength()) / from->nBlockAlign;
        IMediaSample* out = nullptr;
        // The buffer comes with a reference, which each path below has to release.
        HRESULT hr = m_out->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr) || !out) return FAILED(hr) ? hr : E_FAIL;
        BYTE* data = nullptr;
        const LONG length = LONG(frames * to->nBlockAlign);
        if (FAILED(out->GetPointer(&data)) || !data || length > out->GetSize()) {
            out->Release();
            return E_FAIL;
        }
        // Read once a block, so a new level, like a port's note that arrives during the loop, is
        // normally heard from the next block.
        const float level = m_level.load();
        double a = m_amplitude.load() * level;
        double step = 2.0 * 3.14159265358979323846 * m_frequency.load() / double(to->nSamplesPerSec);
        // exchange takes the marks away as it reads them, so they act in one block only. With no
        // mark the frame is the largest DWORD, which f < frames keeps out of reach.
        const double startAt = m_startAt.exchange(-1.0), endAt = m_endAt.exchange(-1.0);
        const DWORD startFrame = startAt >= 0 ? DWORD(startAt * frames) : ~DWORD{0};
        const DWORD endFrame = endAt >= 0 ? DWORD(endAt * frames) : ~DWORD{0};
        for (DWORD f = 0; f < frames; ++f) {
            if (f == startFrame) {
                m_frequency.store(m_nextFrequency.load());
                m_amplitude.store(m_nextAmplitude.load());
                a = m_amplitude.load() * level;
                step = 2.0 * 3.14159265358979323846 * m_frequency.load() / double(to->nSamplesPerSec);
            }
            // Tested after the start, so a note that starts and ends on the same frame stays
            // silent.
            if (f == endFrame) {
                m_amplitude.store(0.0);
                a = 0.0;
            }
            const double v = a * std::sin(m_phase);
            // The phase runs on across blocks and notes, so a new pitch joins without a jump in
            // the wave. At 440 Hz and 48000 frames a second the step is about 0.0576, some 109
            // frames a turn. One subtraction is enough while the pitch is below the sample rate.
            m_phase += step;
            if (m_phase > 6.283185307179586) m_phase -= 6.283185307179586;
            if (to->wBitsPerSample == 64) {
                reinterpret_cast<double*>(data)[2 * f] = v;
                reinterpret_cast<double*>(data)[2 * f + 1] = v;
            } else {
                reinterpret_cast<float*>(data)[2 * f] = float(v);
                reinterpret_cast<float*>(data)[2 * f + 1] = float(v);
            }
        }
        out->SetActualDataLength(length);
        hr = m_out->Deliver(out);
        out->Release();
        return hr;
    }

private:
    CRITICAL_SECTION m_lock;
    CSineIn* m_in = nullptr;
    CSineOut* m_out = nullptr;
    std::atomic<float> m_level{0.5f};
    std::atomic<double> m_frequency{440.0};
    std::atomic<double> m_amplitude{0.0};
    std::atomic<int> m_note{-1};
    std::atomic<LONG> m_noteEnd{-1};  // the tick a queued note stops at; -1: none
    // Where in the next render a queued note starts and the sounding one stops, as parts of the
    // block; -1: nowhere. The note that starts there.
    std::atomic<double> m_startAt{-1.0}, m_endAt{-1.0};
    std::atomic<double> m_nextFrequency{440.0}, m_nextAmplitude{0.0};
    // Used by Render alone, hence not atomic.
    double m_phase = 0;
    std::atomic<LONG> m_loading{0}, m_rendering{0}, m_renders{0}, m_loads{0}, m_overlaps{0};
    std::atomic<size_t> m_threads[8] = {};
    unsigned m_blocksSinceLoad = 0;
};

CSineOut::CSineOut(CSineSynth* synth, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseOutputPin("SineOut", synth, lock, hr, u"Sine Out") {}

CSineIn::CSineIn(CSineSynth* synth, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("SineIn", synth, lock, hr, u"In"), m_synth(synth) {}

STDMETHODIMP CSineIn::Receive(IMediaSample* sample) {
    // The base class decides first; anything but S_OK goes back to the sender unrendered.
    const HRESULT hr = CBaseInputPin::Receive(sample);
    return hr == S_OK ? m_synth->Render(sample) : hr;
}

testserver::CFactory g_factory([]() -> IUnknown* {
    auto* synth = new (std::nothrow) CSineSynth();
    if (!synth) return nullptr;
    // The base class starts its reference count at 0, so the creator's reference is added here.
    // The cast through IBaseFilter picks one of the several IUnknown bases, which would otherwise
    // be ambiguous.
    synth->NonDelegatingAddRef();
    return static_cast<IBaseFilter*>(synth);
});

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testserver::GetClassObject(clsid, kSineSynthClass, &g_factory, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return testserver::g_objects == 0 ? S_OK : S_FALSE; }
