// Stand-ins for the mixer's tests: engine media samples from a preallocating pool (chains of
// channel-pair buffers with deferred silence and a mark word), a render engine harness, and a
// parameter collection serving scripted values.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/Silence.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/Mixer.h"
#include "foundation/props/PanLaw.h"

namespace mixtest {

// Buffers cycle between a free list and the mix: the engine's allocation pops them, links them
// behind a head and hands out one reference, and dropping the head's last reference sends the
// whole chain back. Parameter values depend on a position moved by Seek: scripted steps are looked
// up against it and gains are worked out from the values found. The engine notes each collection
// it creates, so a test can reach the one a pin was given. The pool owns all buffers, so samples
// must be released before the engine goes. Two helpers convert between interleaved floats and the
// chained pair layout.
class Pool;

// One channel-pair buffer; the head of a sample holds the chain behind it.
class PoolSample final : public IMediaSample, public IDeferZeroFill, public IPolyMediaSample, public IAudSampleWords {
public:
    // The 16 spare bytes let Data() move its start up to an aligned address and still offer the
    // full size asked for.
    PoolSample(Pool* pool, LONG bytes, const CMixWidth* width)
        : m_pool(pool), m_width(width), m_data(size_t(bytes) + 16), m_size(bytes) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Each base has its own IUnknown part, so the casts pick the right pointer; IUnknown
        // itself always maps to the IMediaSample one, which keeps a single COM identity.
        if (riid == IID_IUnknown || riid == IID_IMediaSample) *object = static_cast<IMediaSample*>(this);
        else if (riid == IID_IDeferZeroFill) *object = static_cast<IDeferZeroFill*>(this);
        else if (riid == IID_IPolyMediaSample) *object = static_cast<IPolyMediaSample*>(this);
        else if (riid == IID_IAudSampleWords) *object = static_cast<IAudSampleWords*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;

    // Rounds the storage address up to a multiple of 16: an address ending in hex 8 moves up 8
    // bytes, one ending in 0 stays.
    BYTE* Data() {
        uintptr_t p = reinterpret_cast<uintptr_t>(m_data.data());
        return reinterpret_cast<BYTE*>((p + 15) & ~uintptr_t(15));
    }
    STDMETHODIMP GetPointer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        // Pending silence is written at the first plain access, over the whole buffer and not just
        // the actual length. The flag then drops, so a later call can't wipe data written in
        // between.
        if (m_deferred) {
            FillSilenceBuffer(m_width, Data(), m_size, m_bits);
            m_deferred = false;
        }
        *buffer = Data();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return m_size; }
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        if (!start) return E_POINTER;
        if (!m_hasTime) return VFW_E_SAMPLE_TIME_NOT_SET;
        *start = m_start;
        // Without a stop time the end reads as the start, and the success code VFW_S_NO_STOP_TIME
        // tells the caller so.
        if (end) *end = m_hasEnd ? m_end : m_start;
        return m_hasEnd ? S_OK : VFW_S_NO_STOP_TIME;
    }
    // A null start clears both times, even if an end is given; a start alone leaves the sample
    // without a stop time.
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        m_hasTime = start != nullptr;
        if (start) m_start = *start;
        m_hasEnd = start != nullptr && end != nullptr;
        if (m_hasEnd) m_end = *end;
        return S_OK;
    }
    STDMETHODIMP IsSyncPoint() override { return m_sync ? S_OK : S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL sync) override {
        m_sync = sync;
        return S_OK;
    }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_length; }
    STDMETHODIMP SetActualDataLength(LONG length) override {
        if (length < 0 || length > m_size) return E_INVALIDARG;
        m_length = length;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE**) override { return S_FALSE; }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDiscontinuity() override { return m_disc ? S_OK : S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL d) override {
        m_disc = d;
        return S_OK;
    }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
    STDMETHODIMP_(BOOL) IsZeroFillPending() override { return m_deferred ? TRUE : FALSE; }
    STDMETHODIMP_(void) SetZeroFillPending(BOOL pending) override { m_deferred = pending != FALSE; }
    // Cancels pending silence without writing it. The bytes are whatever the buffer last held, so
    // the caller must fill everything it reports as data.
    STDMETHODIMP GetPointerNoFill(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        m_deferred = false;
        *buffer = Data();
        return S_OK;
    }
    // With a null array this only reports how many buffers are chained. Otherwise count carries
    // the array's capacity in and the number written out. The head itself is not in the list, and
    // the caller must release each pointer it receives.
    STDMETHODIMP GetChain(IMediaSample** samples, ULONG* count) override {
        if (!count) return E_POINTER;
        if (!samples) {
            *count = ULONG(m_chainCount);
            return S_OK;
        }
        LONG n = std::min(LONG(*count), m_chainCount);
        for (LONG i = 0; i < n; ++i) {
            samples[i] = m_chain[i];
            m_chain[i]->AddRef();
        }
        *count = ULONG(n);
        return S_OK;
    }
    STDMETHODIMP AppendToChain(IMediaSample* sample) override;
    STDMETHODIMP SetChain(IMediaSample**, ULONG count) override { return count == 0 ? S_OK : E_NOTIMPL; }
    STDMETHODIMP_(LONG) GetMark() override { return m_mark; }
    STDMETHODIMP SetMark(LONG mark) override {
        m_mark = mark;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSampleBits() override { return m_bits; }
    STDMETHODIMP SetSampleBits(LONG bits) override {
        m_bits = bits;
        return S_OK;
    }
    // Marks the head and its chained buffers alike, whereas SetMark touches this buffer alone.
    STDMETHODIMP SetChainMark(LONG mark) override {
        m_mark = mark;
        for (LONG i = 0; i < m_chainCount; ++i) m_chain[i]->SetMark(mark);
        return S_OK;
    }

    // Hands the buffer out again: fresh fields, no chain, marked with the engine's width.
    void Recycle(LONG bits) {
        // The count starts at one, so the taker already owns a reference and must not add one for
        // itself.
        m_refs = 1;
        m_chainCount = 0;
        m_deferred = false;
        m_disc = FALSE;
        m_sync = FALSE;
        m_hasTime = false;
        m_hasEnd = false;
        m_mark = 0;
        // The length starts at the full buffer size, not zero, until SetActualDataLength narrows
        // it. The bytes themselves are not cleared.
        m_length = m_size;
        m_bits = bits;
    }
    ULONG Refs() const { return m_refs.load(); }

private:
    Pool* m_pool;
    const CMixWidth* m_width;  // whose silence a deferred fill writes (null: exact zeros)
    std::vector<BYTE> m_data;
    LONG m_size;
    LONG m_length = 0;
    LONG m_bits = 32;
    LONG m_mark = 0;
    bool m_deferred = false;
    bool m_hasTime = false;
    bool m_hasEnd = false;
    BOOL m_disc = FALSE;
    BOOL m_sync = FALSE;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_end = 0;
    // The head holds one reference on each of these. Four plus the head makes the limit of five in
    // Pool::Take, enough for ten channels.
    PoolSample* m_chain[4] = {};
    LONG m_chainCount = 0;
    std::atomic<ULONG> m_refs{0};
};

// Buffers made up front; taking and returning them never allocates. width: the engine's mix
// width the samples are marked with (null: 32).
class Pool {
public:
    Pool(int buffers, LONG bytes, const CMixWidth* width = nullptr) : m_width(width) {
        m_all.reserve(size_t(buffers));
        // Reserving for all buffers is what keeps Give from allocating: the free list can't
        // outgrow the number of buffers made.
        m_free.reserve(size_t(buffers));
        for (int i = 0; i < buffers; ++i) m_all.push_back(new PoolSample(this, bytes, width));
        for (PoolSample* s : m_all) m_free.push_back(s);
    }
    // Deletes buffers whether or not they came back, so no sample may be used after its pool is
    // gone.
    ~Pool() {
        for (PoolSample* s : m_all) delete s;
    }
    // A sample of n chained buffers, or E_OUTOFMEMORY when the pool is dry.
    HRESULT Take(LONG n, IMediaSample** out) {
        if (!out || n < 1 || n > 5) return E_INVALIDARG;
        PoolSample* taken[5] = {};
        m_lock.Acquire();
        // Checked before the first pop, so a request is met in full or takes nothing; with 2
        // buffers free, asking for 3 leaves both in the list.
        if (LONG(m_free.size()) < n) {
            m_lock.Release();
            return E_OUTOFMEMORY;
        }
        for (LONG i = 0; i < n; ++i) taken[i] = Pop();
        m_lock.Release();
        // Linking needs no lock, as these buffers are already off the free list. Appending raises
        // a buffer's count to 2 and the release brings it back to 1, leaving the head as sole
        // owner of its chain.
        for (LONG i = 1; i < n; ++i) {
            taken[0]->AppendToChain(taken[i]);
            taken[i]->Release();
        }
        *out = taken[0];
        return S_OK;
    }
    void Give(PoolSample* s) {
        m_lock.Acquire();
        m_free.push_back(s);
        m_lock.Release();
    }
    size_t Free() {
        m_lock.Acquire();
        size_t n = m_free.size();
        m_lock.Release();
        return n;
    }
    size_t Size() const { return m_all.size(); }

private:
    // The caller must hold the lock and know the list isn't empty. The last buffer returned is the
    // first reused.
    PoolSample* Pop() {
        PoolSample* s = m_free.back();
        m_free.pop_back();
        s->Recycle(LONG(MixSampleBits(m_width)));
        return s;
    }
    const CMixWidth* m_width;
    std::vector<PoolSample*> m_all;
    std::vector<PoolSample*> m_free;
    CSpinLock m_lock;  // producers take, the render thread gives back
};

// At zero the chained buffers are let go before the head returns to the pool. The result comes
// from the local copy because another thread may take and recycle this buffer as soon as Give has
// run.
inline STDMETHODIMP_(ULONG) PoolSample::Release() {
    ULONG left = --m_refs;
    if (left == 0) {
        for (LONG i = 0; i < m_chainCount; ++i) m_chain[i]->Release();
        m_chainCount = 0;
        m_pool->Give(this);
    }
    return left;
}

// The cast assumes the sample is itself a PoolSample; another implementation of the interface must
// not be passed. A fifth append fails and takes no reference.
inline STDMETHODIMP PoolSample::AppendToChain(IMediaSample* sample) {
    if (!sample || m_chainCount >= 4) return EngineFail(E_FAIL);
    m_chain[m_chainCount++] = static_cast<PoolSample*>(sample);
    sample->AddRef();
    return S_OK;
}

// Parameter values scripted per index as (frame, value) steps; gains as the collection computes
// them: mute >= 0.5 silences, pan by balance or pan law 0, the volume parameter a linear gain.
class ScriptedParams final : public IAudParamCollection {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // Replaces everything scripted for the index with one value that holds from frame 0.
    void Set(DWORD index, float value) { m_steps[index] = {{0, value}}; }
    // Adds to the script in call order, so steps must be given by rising frame for ValueAt to find
    // the right one.
    void Step(DWORD index, LONGLONG frame, float value) { m_steps[index].push_back({frame, value}); }
    float ValueAt(DWORD index) const {
        auto it = m_steps.find(index);
        // A parameter nobody scripted stays at its neutral value.
        const float neutral = index < m_neutral.size() ? m_neutral[index] : 0.0f;
        if (it == m_steps.end()) return neutral;
        float v = neutral;
        // The last listed step at or before the position wins. With steps (100, 0.5) and (200,
        // 1.0), position 150 gives 0.5, and position 50 still gives the neutral value.
        for (auto& [frame, value] : it->second)
            if (frame <= m_position) v = value;
        return v;
    }

    STDMETHODIMP GetGains(LONG volume, LONG pan, LONG mute, BOOL balance, double* left, double* right) override {
        if (!left || !right) return E_INVALIDARG;
        if (recordCalls) calls.push_back({volume, pan, mute, balance});
        double l = 0, r = 0;
        // A negative index means the pin has no such parameter and its stage is skipped. Mute
        // overrides the rest: at 0.5 or more both gains stay 0. Unmuted, with no pan and a volume
        // of 0.25, both come out as 0.25.
        if (mute < 0 || ValueAt(DWORD(mute)) < 0.5f) {
            l = r = 1.0;
            if (pan >= 0) {
                float pl = 0, pr = 0;
                float p = std::clamp(ValueAt(DWORD(pan)), 0.0f, 1.0f);
                if (balance) ComputeBalanceGains(p, &pl, &pr);
                else ComputePanGains(p, &pl, &pr, 0);
                l = pl;
                r = pr;
            }
            if (volume >= 0) {
                l *= ValueAt(DWORD(volume));
                r *= ValueAt(DWORD(volume));
            }
        }
        *left = l;
        *right = r;
        return S_OK;
    }
    // Scripts only step, so no ramp is offered: all four outputs are zeroed and S_FALSE is
    // returned.
    STDMETHODIMP GetGainRamps(LONG, LONG, LONG, BOOL, double* li, double* ri, double* ls, double* rs, DWORD) override {
        if (!li || !ri || !ls || !rs) return E_INVALIDARG;
        *li = *ri = *ls = *rs = 0.0;
        return S_FALSE;
    }
    // A negative index leaves that field as the caller set it. The five pan values sit at
    // consecutive indexes, so a firstPan of 3 reads 3 to 7.
    STDMETHODIMP GetSurroundParams(LONG volume, LONG firstPan, LONG mute, LONG shape, SurroundParamValues* v) override {
        if (volume >= 0) v->volume = ValueAt(DWORD(volume));
        if (firstPan >= 0)
            for (int i = 0; i < 5; ++i) v->pan[i] = ValueAt(DWORD(firstPan + i));
        if (mute >= 0) v->mute = ValueAt(DWORD(mute));
        if (shape >= 0) v->shape = DWORD(ValueAt(DWORD(shape)));
        return S_OK;
    }
    STDMETHODIMP GetParam(DWORD index, float* value) override {
        if (!value || index >= m_count) return E_INVALIDARG;
        *value = ValueAt(index);
        return S_OK;
    }
    STDMETHODIMP_(void) Seek(LONGLONG frame, BOOL relative) override { m_position = relative ? m_position + frame : frame; }
    // Returns an absolute frame strictly after the position, over all parameters. With steps at
    // 100 and 200, position 100 gives 200; from 200 on, the starting value comes back.
    STDMETHODIMP_(LONGLONG) GetNextChange() override {
        LONGLONG next = 0x7FFFFFFF;
        for (auto& [index, steps] : m_steps)
            for (auto& [frame, value] : steps)
                if (frame > m_position) next = std::min(next, frame);
        return next;
    }
    STDMETHODIMP_(void) Flush() override {}
    STDMETHODIMP AddParam(const AudParamDefinition& definition) override {
        // Drops the value a removal of the last parameter left behind. After going from 3 to 2
        // parameters, 3 values remain; this cuts them to 2 before the new one is added. The count
        // rises last, once the value is in place.
        m_neutral.resize(m_count);
        m_neutral.push_back(definition.neutral);
        ++m_count;
        return S_OK;
    }
    STDMETHODIMP RedefineParam(DWORD index, const AudParamDefinition&) override {
        // Counts calls with a bad index too; the stored neutral value doesn't change.
        ++redefined;
        return index < m_count ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP RemoveParam(DWORD index) override {
        const DWORD count = m_count.load();
        if (index >= count) return E_INVALIDARG;
        // The mixer resets a pin's parameters from the last down, from the editing thread, while
        // a mix may still read that pin: the last one only leaves the count (the next add trims
        // the values), so a read never meets a vector being moved.
        if (index + 1 < count && index < m_neutral.size()) m_neutral.erase(m_neutral.begin() + index);
        m_count.store(count - 1);
        return S_OK;
    }
    STDMETHODIMP_(void) SetAutomationHost(IUnknown* host) override { m_host = host; }

    struct Call {
        LONG volume, pan, mute;
        BOOL balance;
    };
    std::vector<Call> calls;
    bool recordCalls = true;  // off on the render thread: the record itself allocates
    int redefined = 0;
    DWORD Count() const { return m_count; }

private:
    std::map<DWORD, std::vector<std::pair<LONGLONG, float>>> m_steps;
    LONGLONG m_position = 0;
    std::atomic<DWORD> m_count{0};
    std::vector<float> m_neutral;
    IUnknown* m_host = nullptr;
    std::atomic<ULONG> m_refs{1};
};

// The automation owner: answers the host face the mixer asks for.
class Host final : public IUnknown {
public:
    // Every interface id gets the same IUnknown pointer, so callers may use only the three base
    // methods through it.
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        if (!object) return E_POINTER;
        *object = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes, since the test owns the object; balanced use brings the count back to 1.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
};

// The render engine: samples from the pool, meters attached to a clock, collections scripted.
class Engine final : public IMixRenderEngine {
public:
    // width: the engine's mix width its samples are marked with (null: 32).
    Engine(int buffers = 64, LONG bytes = 4096 * 8, const CMixWidth* width = nullptr) : pool(buffers, bytes, width) {}
    HRESULT AllocMediaSample(IMediaSample** sample, LONG buffers, const char*) override {
        if (!sample) return EngineFail(E_POINTER);
        HRESULT hr = pool.Take(buffers, sample);
        return FAILED(hr) ? EngineFail(hr) : S_OK;
    }
    HRESULT AttachMeter(CVUMeterServer* meter) override {
        if (!meter) return S_OK;
        HRESULT hr = meter->ResetMeters(meterHold);
        if (FAILED(hr)) return EngineFail(hr);
        // A clock the meter already has is kept; the engine's clock only fills a gap.
        if (!meter->PeekClock() && clock) meter->SetClock(clock);
        return S_OK;
    }
    HRESULT CreateAudParamCollection(IAudParamCollection** out, IUnknown* host) override {
        if (!host) return E_POINTER;
        auto* p = new ScriptedParams();
        // The caller gets the one initial reference. This list keeps a bare pointer in creation
        // order, valid only while that reference or another is held.
        made.push_back(p);
        *out = p;
        return S_OK;
    }
    BOOL IsGapFadeOn() override { return gapFade; }
    BOOL IsScrubbingWithAlt() override { return scrubAlt; }
    BOOL IsMeterHoldOn() override { return meterHold; }

    // By default 64 buffers of 32768 bytes, each with room for 4096 stereo float frames of 8
    // bytes.
    Pool pool;
    IReferenceClock* clock = nullptr;
    BOOL gapFade = FALSE;
    BOOL scrubAlt = FALSE;
    BOOL meterHold = FALSE;
    std::vector<ScriptedParams*> made;  // not owned: the pins hold them
};

// A float sample of the pool filled with interleaved channel pairs (frames x channels).
inline IMediaSample* MakeFloatSample(Engine& engine, const float* data, DWORD frames, DWORD channels) {
    IMediaSample* s = nullptr;
    // Rounds up to whole pairs, so 5 or 6 channels take 3 buffers. Zero channels or more than ten
    // fail in the pool and give a null sample.
    if (FAILED(engine.AllocMediaSample(&s, LONG((channels + 1) / 2), "test"))) return nullptr;
    IPolyMediaSample* poly = nullptr;
    s->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly));
    IMediaSample* chain[4] = {};
    ULONG n = 4;
    poly->GetChain(chain, &n);
    poly->Release();
    const DWORD pc = std::min<DWORD>(channels, 2);
    for (LONG b = 0; b <= LONG(n); ++b) {
        IMediaSample* buf = b == 0 ? s : chain[b - 1];
        BYTE* p = nullptr;
        buf->GetPointer(&p);
        float* f = reinterpret_cast<float*>(p);
        // Nothing here checks the size: frames times channels per buffer times 4 bytes must fit
        // the pool's buffer.
        for (DWORD i = 0; i < frames; ++i)
            for (DWORD c = 0; c < pc; ++c) {
                // Buffer b carries channels 2b and 2b+1. With 5 channels the third buffer holds
                // channel 4 and a zero in its second slot; mono is packed with one float per
                // frame.
                DWORD src = DWORD(b) * 2 + c;
                f[i * pc + c] = src < channels ? data[i * channels + src] : 0.0f;
            }
        buf->SetActualDataLength(LONG(frames * pc * 4));
        // Gives back the reference GetChain added; the head's own reference goes to the caller.
        if (b > 0) buf->Release();
    }
    return s;
}

// Interleaved floats of all channels of a float sample.
inline std::vector<float> ReadFloatSample(IMediaSample* s, DWORD channels) {
    std::vector<IMediaSample*> bufs = {s};
    IPolyMediaSample* poly = nullptr;
    if (SUCCEEDED(s->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly)))) {
        IMediaSample* chain[4] = {};
        ULONG n = 4;
        poly->GetChain(chain, &n);
        for (ULONG i = 0; i < n; ++i) {
            bufs.push_back(chain[i]);
            // The pointer stays valid after this release, because the head keeps its own reference
            // while the caller holds the sample.
            chain[i]->Release();
        }
        poly->Release();
    }
    const DWORD pc = std::min<DWORD>(channels, 2);
    // The head's length stands for the whole chain: 96 bytes of stereo are 12 frames. At least one
    // channel is required, or this divides by zero.
    const DWORD frames = DWORD(s->GetActualDataLength()) / (4 * pc);
    std::vector<float> out(size_t(frames) * channels);
    for (size_t b = 0; b < bufs.size(); ++b) {
        BYTE* p = nullptr;
        // Goes through the filling access, so a sample with pending silence reads as silence and
        // is no longer pending afterwards.
        bufs[b]->GetPointer(&p);
        const float* f = reinterpret_cast<const float*>(p);
        for (DWORD i = 0; i < frames; ++i)
            for (DWORD c = 0; c < pc; ++c) {
                DWORD dst = DWORD(b) * 2 + c;
                // Leaves out the padding slot of an odd channel count.
                if (dst < channels) out[size_t(i) * channels + dst] = f[i * pc + c];
            }
    }
    return out;
}

}  // namespace mixtest
