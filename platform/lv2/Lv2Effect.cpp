// The effect object over one LV2 plug-in: a filter with one input and one output pin in the
// engine's float formats (32- or 64-bit, interleaved). A plug-in of one channel runs one instance
// per channel of the stream; one of two channels takes a stereo stream, as does one of one input
// and two outputs (fed the mean of the two channels). Instances are made and
// activated when the input's type is set, off the audio thread; Receive only copies, runs and
// delivers. A plug-in that reports latency holds that many frames back from the start, so the
// host measures it as it does for any plug-in and its delay compensation lines the paths up.
// A plug-in with the LV2 state extension has its own state saved beside the controls; it is
// restored only while the object is stopped (the plug-in may not be running then), else at the
// next making of its instances.
#include <lilv/lilv.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "platform/com/Malloc.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaParams.h"
#include "platform/dshow/PlanarEffect.h"
#include "platform/lv2/Lv2State.h"
#include "platform/lv2/Lv2World.h"
#include "platform/mm/WaveFormat.h"

namespace talvo::lv2 {

namespace {

// Frames per run of the plug-in; a longer buffer runs in pieces.
constexpr DWORD kBlock = 4096;
// Frames per run while an envelope moves a control, so it follows the envelope closely.
constexpr DWORD kEnvelopeStep = 64;
constexpr size_t kMaxSegments = 256;
constexpr DWORD kMostChannels = 8;

const WAVEFORMATEX* FormatOf(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
        type->cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    if ((wf->wBitsPerSample != 32 && wf->wBitsPerSample != 64) || wf->nChannels == 0 || wf->nSamplesPerSec == 0) return nullptr;
    return wf;
}

// One envelope segment, read by the audio thread while another thread may write the store: each
// field is atomic, and the store's sequence tells the reader to try again.
struct Segment {
    std::atomic<REFERENCE_TIME> start{0}, end{0};
    std::atomic<float> from{0}, to{0};
    std::atomic<DWORD> curve{MP_CURVE_JUMP};
};

struct Envelope {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> count{0};
    Segment segments[kMaxSegments];
};

float Shape(DWORD curve, float p) {
    switch (curve) {
        case MP_CURVE_JUMP: return 1.0f;
        case MP_CURVE_SQUARE: return p * p;
        case MP_CURVE_INVSQUARE: return 1.0f - (1.0f - p) * (1.0f - p);
        case MP_CURVE_SINE: return 0.5f - 0.5f * std::cos(float(M_PI) * p);
        default: return p;
    }
}

class CLv2Effect;

class CInputPin final : public CBaseInputPin {
public:
    CInputPin(CLv2Effect* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    // The upstream allocator lets us write into the samples it hands in.
    bool Writable() const { return !m_bReadOnly; }

private:
    CLv2Effect* m_owner;
};

class COutputPin final : public CBaseOutputPin {
public:
    COutputPin(CLv2Effect* filter, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT BreakConnect() override;
    // The channels and bytes a sample of the type set last (0 for none), read on the audio thread.
    DWORD Channels() const { return m_channels; }
    DWORD SampleBytes() const { return m_bytes; }

private:
    CLv2Effect* m_owner;
    DWORD m_channels = 0, m_bytes = 0;
};

class CLv2Effect final : public CBaseFilter,
                         public IMediaParams,
                         public IMediaParamInfo,
                         public IPersistStream,
                         public IPlanarEffect {
public:
    CLv2Effect(std::shared_ptr<World> world, size_t index)
        : CBaseFilter("LV2 effect", nullptr, &m_lock, world->PlugIns()[index].clsid),
          m_world(std::move(world)),
          m_index(index),
          m_desc(m_world->PlugIns()[index]) {
        InitializeCriticalSection(&m_lock);
        HRESULT hr = S_OK;
        m_input = new CInputPin(this, &m_lock, &hr);
        m_output = new COutputPin(this, &m_lock, &hr);
        const size_t n = m_desc.controls.size();
        // A few controls live in the link, beside what the row reads with them.
        if (n > planar::Link::kInline) {
            m_heapValues.reset(new std::atomic<float>[n]);
            m_heapPorts.assign(n, 0.0f);
        }
        m_values = n > planar::Link::kInline ? m_heapValues.get() : m_link.inlineValues;
        m_ports = n > planar::Link::kInline ? m_heapPorts.data() : m_link.inlinePorts;
        m_envelopes.reset(new Envelope[n]);
        for (size_t i = 0; i < n; ++i) m_values[i].store(m_desc.controls[i].neutral * Scale(m_desc.controls[i]));
        m_meters.assign(m_desc.portCount, 0.0f);
        m_link.values = m_values;
        m_link.ports = m_ports;
        m_link.controls = uint16_t(n);
        m_link.block = uint16_t(kBlock);
    }
    ~CLv2Effect() override {
        Teardown();
        delete m_input;
        delete m_output;
        DeleteCriticalSection(&m_lock);
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IMediaParams) return GetInterface(static_cast<IMediaParams*>(this), object);
        if (riid == IID_IMediaParamInfo) return GetInterface(static_cast<IMediaParamInfo*>(this), object);
        if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
        if (riid == IID_IPlanarEffect) return GetInterface(static_cast<IPlanarEffect*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(m_input) : n == 1 ? m_output : nullptr; }
    STDMETHODIMP Stop() override {
        m_toSkip.store(m_latency, std::memory_order_relaxed);
        return CBaseFilter::Stop();
    }
    CInputPin* Input() const { return m_input; }
    COutputPin* Output() const { return m_output; }
    DWORD Width() const { return DWORD(m_desc.audioIn.size()); }
    // One input and two outputs: one instance hears a stereo stream's two channels as one and
    // gives it two; a mono stream has no place for its second output.
    bool Widens() const { return m_desc.audioIn.size() == 1 && m_desc.audioOut.size() == 2; }
    // The stream widths a plug-in of its width takes.
    bool Takes(DWORD channels) const {
        if (Widens()) return channels == 2;
        return channels > 0 && channels <= kMostChannels && (channels == Width() || Width() == 1);
    }

    // New instances for the format; the old ones go. Not on the audio thread.
    HRESULT Build(const WAVEFORMATEX& wf) {
        // New instances start from what the old ones hold.
        if (!m_instances.empty() && StateFace()) m_pendingProperties = Properties();
        Teardown();
        const DWORD channels = wf.nChannels;
        const DWORD count = Widens() ? 1 : channels / Width();
        try {
            m_in.assign(size_t(channels) * kBlock, 0.0f);
            m_meters.assign(size_t(m_desc.portCount) * count, 0.0f);
            m_instances.reserve(count);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        LoadPorts();
        for (DWORD k = 0; k < count; ++k) {
            LilvInstance* instance = m_world->Instantiate(m_index, double(wf.nSamplesPerSec));
            if (!instance) {
                Teardown();
                return E_FAIL;
            }
            m_instances.push_back(instance);
            // Optional ports we do not host are given nothing, as they allow.
            for (uint32_t port = 0; port < m_desc.portCount; ++port) lilv_instance_connect_port(instance, port, nullptr);
            for (DWORD j = 0; j < Width(); ++j)
                lilv_instance_connect_port(instance, m_desc.audioIn[j], &m_in[size_t(k * Width() + j) * kBlock]);
            // In place: each output on the buffer its channel came in by (plug-ins that cannot
            // run so need a feature we do not give and are never made), one buffer less to touch.
            for (DWORD j = 0; j < DWORD(m_desc.audioOut.size()); ++j)
                lilv_instance_connect_port(instance, m_desc.audioOut[j],
                                           &m_in[size_t(k * m_desc.audioOut.size() + j) * kBlock]);
            for (size_t c = 0; c < m_desc.controls.size(); ++c)
                lilv_instance_connect_port(instance, m_desc.controls[c].index, &m_ports[c]);
            for (uint32_t port : m_desc.controlOut)
                lilv_instance_connect_port(instance, port, &m_meters[size_t(k) * m_desc.portCount + port]);
            lilv_instance_activate(instance);
        }
        for (DWORD c = 0; c < kMostChannels; ++c) m_connected[c] = c < channels ? &m_in[size_t(c) * kBlock] : nullptr;
        for (DWORD c = 0; c < 2; ++c) m_link.connected[c] = m_connected[c];
        m_channels = channels;
        m_bytes = wf.wBitsPerSample / 8;
        m_rate = wf.nSamplesPerSec;
        // Ranges in fractions of the rate follow the new one.
        for (DWORD c = 0; c < DWORD(m_desc.controls.size()); ++c)
            m_values[c].store(Fit(c, m_values[c].load(std::memory_order_relaxed)), std::memory_order_relaxed);
        m_latency = 0;
        if (m_desc.latencyPort >= 0 && !m_instances.empty()) {
            // The plug-in tells its latency once it has run.
            lilv_instance_run(m_instances[0], 1);
            const float v = m_meters[size_t(m_desc.latencyPort)];
            m_latency = std::isfinite(v) && v > 0 && v < float(1 << 24) ? DWORD(std::lround(v)) : 0;
        }
        m_toSkip.store(m_latency, std::memory_order_relaxed);
        RestoreProperties();
        UpdateLink();
        return S_OK;
    }
    // The link after a change of instances, format or output connection. Not on the audio thread.
    void UpdateLink() {
        const bool ready = !Widens() && m_channels && m_channels <= 2 && !m_latency && m_output->IsConnected() &&
                           m_output->Channels() == m_channels && m_output->SampleBytes() == m_bytes &&
                           m_instances.size() <= 2 && !m_instances.empty() && m_desc.controls.size() <= 0xffff;
        m_link.SetShape(0);
        if (!ready) return;
        m_link.run = m_instances[0]->lv2_descriptor->run;
        for (size_t k = 0; k < 2; ++k) m_link.handles[k] = k < m_instances.size() ? lilv_instance_get_handle(m_instances[k]) : nullptr;
        m_link.SetShape(m_channels | m_bytes << 8);
    }

    HRESULT Process(IMediaSample* sample);
    // Interleaved engine samples to the planar plug-in buffers, and back from frame skip on.
    template <class T>
    void Split(const T* in, DWORD n) {
        if (Widens()) {
            // The mean keeps a centred mono source at its level.
            float* to = m_in.data();
            for (DWORD f = 0; f < n; ++f) to[f] = float(0.5 * (double(in[2 * size_t(f)]) + double(in[2 * size_t(f) + 1])));
            return;
        }
        planar::Split(in, m_channels, n, Planes());
    }
    template <class T>
    void Join(T* out, DWORD skip, DWORD n) {
        planar::Join(Planes(), m_channels, skip, n, out);
    }
    float* const* Planes() {
        for (DWORD c = 0; c < m_channels; ++c) m_own[c] = &m_in[size_t(c) * kBlock];
        return m_own;
    }
    // The audio ports of every instance on these channels (for a plug-in that does not widen).
    void ConnectAudio(float* const* planes) {
        if (Widens()) return;
        bool same = true;
        for (DWORD c = 0; c < m_channels; ++c) same = same && m_connected[c] == planes[c];
        if (same) return;
        const DWORD width = Width();
        for (size_t k = 0; k < m_instances.size(); ++k)
            for (DWORD j = 0; j < width; ++j) {
                float* channel = planes[k * width + j];
                lilv_instance_connect_port(m_instances[k], m_desc.audioIn[j], channel);
                lilv_instance_connect_port(m_instances[k], m_desc.audioOut[j], channel);
            }
        for (DWORD c = 0; c < m_channels; ++c) m_connected[c] = planes[c];
        for (DWORD c = 0; c < m_channels && c < 2; ++c) m_link.connected[c] = planes[c];
        m_link.Step();
    }
    // The controls for the frames from at on, and how many of them one run takes.
    DWORD NextRun(DWORD at, DWORD frames, REFERENCE_TIME start, bool timed) {
        bool moving = false;
        const REFERENCE_TIME t = timed ? start + REFERENCE_TIME(double(at) * 1e7 / double(m_rate)) : 0;
        for (size_t c = 0; c < m_desc.controls.size(); ++c) m_ports[c] = ValueAt(DWORD(c), t, timed, &moving);
        return std::min<DWORD>(frames - at, moving ? kEnvelopeStep : kBlock);
    }
    void RunInstances(DWORD n) {
        for (LilvInstance* instance : m_instances) lilv_instance_run(instance, n);
    }

    // ---- Planar runs in a host's own buffers.
    STDMETHODIMP_(BOOL) PlanarReady(DWORD channels, DWORD sampleBytes) override {
        return channels <= 0xff && sampleBytes <= 0xff &&
               m_link.Shape() == (channels | sampleBytes << 8);
    }
    STDMETHODIMP_(void) RunPlanar(float* const* channels, DWORD frames, IMediaSample* timing, BOOL clean) override;
    STDMETHODIMP_(planar::Link*) PlanarLink() override { return &m_link; }

    // ---- Media parameters: one per control input, in port order.
    STDMETHODIMP GetParamCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = DWORD(m_desc.controls.size());
        return S_OK;
    }
    STDMETHODIMP GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
        if (!info) return E_POINTER;
        if (index >= m_desc.controls.size()) return E_INVALIDARG;
        const ControlPort& c = m_desc.controls[index];
        *info = MP_PARAMINFO{};
        info->mpType = c.kind == ControlKind::Toggle ? MPT_BOOL : c.kind == ControlKind::Integer ? MPT_INT
                     : c.kind == ControlKind::Enumeration ? MPT_ENUM : MPT_FLOAT;
        info->mopCaps = MP_CAPS_CURVE_JUMP | (info->mpType == MPT_FLOAT
                                                  ? MP_CAPS_CURVE_LINEAR | MP_CAPS_CURVE_SQUARE | MP_CAPS_CURVE_INVSQUARE | MP_CAPS_CURVE_SINE
                                                  : 0);
        info->mpdMinValue = c.minimum * Scale(c);
        info->mpdMaxValue = c.maximum * Scale(c);
        info->mpdNeutralValue = c.neutral * Scale(c);
        for (size_t i = 0; i < 31 && i < c.unit.size(); ++i) info->szUnitText[i] = c.unit[i];
        for (size_t i = 0; i < 31 && i < c.name.size(); ++i) info->szLabel[i] = c.name[i];
        return S_OK;
    }
    // Name, unit, then an enumeration's items, each terminated, and one more terminator.
    STDMETHODIMP GetParamText(DWORD index, WCHAR** text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (index >= m_desc.controls.size()) return E_INVALIDARG;
        const ControlPort& c = m_desc.controls[index];
        std::u16string list = c.name + u'\0' + c.unit + u'\0';
        for (const std::u16string& item : c.items) list += item + u'\0';
        list += u'\0';
        *text = static_cast<WCHAR*>(CoTaskMemAlloc(list.size() * sizeof(WCHAR)));
        if (!*text) return E_OUTOFMEMORY;
        std::copy(list.begin(), list.end(), *text);
        return S_OK;
    }
    STDMETHODIMP GetNumTimeFormats(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetSupportedTimeFormat(DWORD index, GUID* format) override {
        if (!format) return E_POINTER;
        if (index != 0) return E_INVALIDARG;
        *format = GUID_TIME_REFERENCE;
        return S_OK;
    }
    STDMETHODIMP GetCurrentTimeFormat(GUID* format, DWORD* timeData) override {
        if (!format || !timeData) return E_POINTER;
        *format = GUID_TIME_REFERENCE;
        *timeData = 0;
        return S_OK;
    }
    STDMETHODIMP GetParam(DWORD index, MP_DATA* value) override {
        if (!value) return E_POINTER;
        if (index >= m_desc.controls.size()) return E_INVALIDARG;
        *value = m_values[index].load(std::memory_order_relaxed);
        return S_OK;
    }
    STDMETHODIMP SetParam(DWORD index, MP_DATA value) override {
        if (index >= m_desc.controls.size() || !std::isfinite(value)) return E_INVALIDARG;
        m_values[index].store(Fit(index, value), std::memory_order_relaxed);
        return S_OK;
    }
    STDMETHODIMP AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) override {
        if (index >= m_desc.controls.size() && index != DWORD_ALLPARAMS) return E_INVALIDARG;
        if (segments && !envelope) return E_POINTER;
        for (DWORD i = 0; i < segments; ++i)
            if (!std::isfinite(envelope[i].valStart) || !std::isfinite(envelope[i].valEnd) || envelope[i].rtEnd < envelope[i].rtStart)
                return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_writers);
        HRESULT hr = S_OK;
        ForEach(index, [&](DWORD p) {
            if (FAILED(Keep(p, segments, envelope))) hr = E_OUTOFMEMORY;
        });
        return hr;
    }
    STDMETHODIMP FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override {
        if (index >= m_desc.controls.size() && index != DWORD_ALLPARAMS) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_writers);
        ForEach(index, [&](DWORD p) { Flush(p, start, end); });
        return S_OK;
    }
    STDMETHODIMP SetTimeFormat(GUID format, DWORD) override { return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG; }

    // ---- State: the control values by symbol.
    STDMETHODIMP GetClassID(CLSID* classId) override { return CBaseFilter::GetClassID(classId); }
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        std::vector<uint8_t> bytes;
        uint8_t chunk[4096];
        for (;;) {
            ULONG got = 0;
            const HRESULT hr = stream->Read(chunk, sizeof(chunk), &got);
            if (FAILED(hr)) return hr;
            // A state longer than any plug-in's controls need is not ours.
            if (bytes.size() + got > (size_t(1) << 24)) return E_FAIL;
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (got < sizeof(chunk)) break;
        }
        SavedState saved;
        if (!ReadState(bytes.data(), bytes.size(), &saved)) return E_FAIL;
        for (const auto& [symbol, value] : saved.controls) {
            for (size_t i = 0; i < m_desc.controls.size(); ++i)
                if (m_desc.controls[i].symbol == symbol && std::isfinite(value))
                    m_values[i].store(Fit(DWORD(i), value), std::memory_order_relaxed);
        }
        m_pendingProperties = std::move(saved.properties);
        if (IsStopped()) RestoreProperties();
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
        if (!stream) return E_POINTER;
        const std::vector<uint8_t> bytes = WriteState(SavedState{Controls(), Properties()});
        ULONG put = 0;
        const HRESULT hr = stream->Write(bytes.data(), ULONG(bytes.size()), &put);
        return FAILED(hr) ? hr : put == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = WriteState(SavedState{Controls(), Properties()}).size();
        return S_OK;
    }

private:
    const LV2_State_Interface* StateFace() const {
        if (m_instances.empty()) return nullptr;
        const auto* face = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(m_instances[0], LV2_STATE__interface));
        return face && face->save && face->restore ? face : nullptr;
    }
    // The plug-in's own state: the first instance's (they all get the same), else what was
    // loaded and not yet given to one.
    std::vector<SavedProperty> Properties() {
        const LV2_State_Interface* face = StateFace();
        if (!face) return m_pendingProperties;
        struct Sink {
            World* world;
            std::vector<SavedProperty> list;
        } sink{m_world.get(), {}};
        auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                        uint32_t flags) -> LV2_State_Status {
            auto* s = static_cast<Sink*>(handle);
            const char* k = s->world->UnmapUri(key);
            const char* t = s->world->UnmapUri(type);
            // Only what can be written down and read in another run is kept.
            if (!k || !t || (!value && size) || size > (size_t(1) << 24)) return LV2_STATE_ERR_BAD_TYPE;
            if (!(flags & LV2_STATE_IS_POD)) return LV2_STATE_ERR_BAD_FLAGS;
            const auto* bytes = static_cast<const uint8_t*>(value);
            s->list.push_back({k, t, flags, std::vector<uint8_t>(bytes, bytes + size)});
            return LV2_STATE_SUCCESS;
        };
        if (face->save(lilv_instance_get_handle(m_instances[0]), store, &sink, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                       m_world->Features()) != LV2_STATE_SUCCESS)
            return m_pendingProperties;
        return std::move(sink.list);
    }
    // Hands the loaded state to every instance; kept when there is none yet.
    void RestoreProperties() {
        const LV2_State_Interface* face = StateFace();
        if (!face || m_pendingProperties.empty()) return;
        struct Source {
            World* world;
            const std::vector<SavedProperty>* list;
        } source{m_world.get(), &m_pendingProperties};
        auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            auto* s = static_cast<Source*>(handle);
            const char* k = s->world->UnmapUri(key);
            if (!k) return nullptr;
            for (const SavedProperty& p : *s->list) {
                if (p.key != k) continue;
                if (size) *size = p.value.size();
                if (type) *type = s->world->MapUri(p.type.c_str());
                if (flags) *flags = p.flags;
                return p.value.data();
            }
            return nullptr;
        };
        bool all = true;
        for (LilvInstance* instance : m_instances)
            all = face->restore(lilv_instance_get_handle(instance), retrieve, &source, 0, m_world->Features()) == LV2_STATE_SUCCESS && all;
        if (all) m_pendingProperties.clear();
    }

    SavedControls Controls() const {
        SavedControls list;
        for (size_t i = 0; i < m_desc.controls.size(); ++i)
            list.emplace_back(m_desc.controls[i].symbol, m_values[i].load(std::memory_order_relaxed));
        return list;
    }
    // Within the range; whole for integers, toggles and lists.
    float Fit(DWORD index, float value) const {
        const ControlPort& c = m_desc.controls[index];
        const float low = c.minimum * Scale(c), high = c.maximum * Scale(c);
        value = std::clamp(value, low, high);
        return c.kind == ControlKind::Float ? value : std::clamp(std::round(value), low, high);
    }
    // A range given as fractions of the rate is the rate's.
    float Scale(const ControlPort& c) const { return c.perRate ? float(m_rate) : 1.0f;
    }
    template <class F>
    void ForEach(DWORD index, F f) {
        if (index != DWORD_ALLPARAMS) return f(index);
        for (DWORD p = 0; p < m_desc.controls.size(); ++p) f(p);
    }
    // Writers hold m_writers; the sequence is odd while the store changes.
    HRESULT Keep(DWORD p, DWORD count, const MP_ENVELOPE_SEGMENT* add) {
        if (!count) return S_OK;
        Envelope& e = m_envelopes[p];
        uint32_t kept = 0;
        const uint32_t had = e.count.load(std::memory_order_relaxed);
        while (kept < had && e.segments[kept].start.load(std::memory_order_relaxed) < add[0].rtStart) ++kept;
        if (count > kMaxSegments) return E_OUTOFMEMORY;
        e.sequence.fetch_add(1, std::memory_order_acq_rel);
        std::atomic_thread_fence(std::memory_order_release);
        if (kept + count > kMaxSegments) {
            // The oldest go first.
            const uint32_t drop = kept + count - uint32_t(kMaxSegments);
            for (uint32_t i = drop; i < kept; ++i) Copy(e.segments[i - drop], e.segments[i]);
            kept -= drop;
        }
        for (DWORD i = 0; i < count; ++i) {
            Segment& s = e.segments[kept + i];
            s.start.store(add[i].rtStart, std::memory_order_relaxed);
            s.end.store(add[i].rtEnd, std::memory_order_relaxed);
            s.from.store(Fit(p, add[i].valStart), std::memory_order_relaxed);
            s.to.store(Fit(p, add[i].valEnd), std::memory_order_relaxed);
            s.curve.store(add[i].iCurve, std::memory_order_relaxed);
        }
        e.count.store(kept + count, std::memory_order_relaxed);
        e.sequence.fetch_add(1, std::memory_order_release);
        m_link.MarkEnvelope();
        return S_OK;
    }
    void Flush(DWORD p, REFERENCE_TIME start, REFERENCE_TIME end) {
        Envelope& e = m_envelopes[p];
        e.sequence.fetch_add(1, std::memory_order_acq_rel);
        std::atomic_thread_fence(std::memory_order_release);
        uint32_t kept = 0;
        const uint32_t had = e.count.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < had; ++i) {
            const Segment& s = e.segments[i];
            if (s.end.load(std::memory_order_relaxed) < start || s.start.load(std::memory_order_relaxed) > end)
                Copy(e.segments[kept++], s);
        }
        e.count.store(kept, std::memory_order_relaxed);
        e.sequence.fetch_add(1, std::memory_order_release);
    }
    static void Copy(Segment& to, const Segment& from) {
        to.start.store(from.start.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.end.store(from.end.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.from.store(from.from.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.to.store(from.to.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.curve.store(from.curve.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

public:
    // The control's value at time t: on or after an envelope segment, the envelope's; before
    // any, the value set last. Audio thread: reads only, and gives up on a store that keeps
    // changing (the set value holds for that run).
    float ValueAt(DWORD p, REFERENCE_TIME t, bool timed, bool* moving) const {
        const float set = m_values[p].load(std::memory_order_relaxed);
        if (!timed) return set;
        const Envelope& e = m_envelopes[p];
        for (int attempt = 0; attempt < 4; ++attempt) {
            const uint32_t before = e.sequence.load(std::memory_order_acquire);
            if (before & 1u) continue;
            const uint32_t count = std::min<uint32_t>(e.count.load(std::memory_order_relaxed), kMaxSegments);
            float value = set;
            bool inside = false;
            for (uint32_t i = 0; i < count; ++i) {
                const Segment& s = e.segments[i];
                const REFERENCE_TIME start = s.start.load(std::memory_order_relaxed);
                if (start > t) break;
                const REFERENCE_TIME end = s.end.load(std::memory_order_relaxed);
                const float from = s.from.load(std::memory_order_relaxed), to = s.to.load(std::memory_order_relaxed);
                const DWORD curve = s.curve.load(std::memory_order_relaxed);
                inside = t < end;
                value = inside && end > start ? from + (to - from) * Shape(curve, float(double(t - start) / double(end - start))) : to;
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (e.sequence.load(std::memory_order_relaxed) == before) {
                *moving = *moving || inside;
                return value;
            }
        }
        return set;
    }
    bool AnyEnvelope() const { return m_link.Envelope(); }

    void LoadPorts() {
        for (size_t i = 0; i < m_desc.controls.size(); ++i) m_ports[i] = m_values[i].load(std::memory_order_relaxed);
    }
    void Teardown() {
        m_link.SetShape(0);
        for (LilvInstance* instance : m_instances) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        m_instances.clear();
        m_channels = 0;
    }

    CRITICAL_SECTION m_lock;
    std::shared_ptr<World> m_world;
    size_t m_index;
    const PlugInDesc& m_desc;  // the world's, which the object keeps alive
    CInputPin* m_input = nullptr;
    COutputPin* m_output = nullptr;
    std::unique_ptr<std::atomic<float>[]> m_heapValues;  // the controls as set, when too many for the link
    std::vector<float> m_heapPorts;                      // and what the instances read of them
    std::atomic<float>* m_values = nullptr;              // the one or the link's
    float* m_ports = nullptr;
    std::unique_ptr<Envelope[]> m_envelopes;
    std::mutex m_writers;  // between envelope writers; the audio thread never takes it
    std::vector<float> m_meters;  // what they write, per instance and port
    std::vector<float> m_in;  // planar, kBlock frames a channel, in and out
    std::vector<LilvInstance*> m_instances;
    float* m_connected[kMostChannels]{};  // where the instances' audio ports point now
    float* m_own[kMostChannels]{};        // the channels of m_in
    std::vector<SavedProperty> m_pendingProperties;  // loaded, not yet given to an instance
    DWORD m_channels = 0, m_bytes = 4, m_rate = 44100;
    DWORD m_latency = 0;
    std::atomic<DWORD> m_toSkip{0};  // frames still to hold back; Stop sets it again
    planar::Link m_link;             // what a row of planar effects runs this one by
};

CInputPin::CInputPin(CLv2Effect* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin("LV2 in", filter, lock, hr, u"In"), m_owner(filter) {}

HRESULT CInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* wf = FormatOf(type);
    return wf && m_owner->Takes(wf->nChannels) ? S_OK : S_FALSE;
}

HRESULT CInputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* wf = FormatOf(type);
    if (!wf || !m_owner->Takes(wf->nChannels)) return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (SUCCEEDED(hr)) hr = m_owner->Build(*wf);
    return hr;
}

STDMETHODIMP CInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return m_owner->Process(sample);
}

HRESULT CLv2Effect::Process(IMediaSample* sample) {
    const WAVEFORMATEX* out = FormatOf(&m_output->CurrentMediaType());
    if (!m_channels || !out || !m_output->IsConnected() || out->nChannels != m_channels || out->wBitsPerSample / 8 != m_bytes)
        return S_FALSE;
    const DWORD step = m_bytes * m_channels;
    const DWORD frames = DWORD(sample->GetActualDataLength()) / step;
    // A writable input is written over and handed on: a fresh buffer each pass would cost a
    // cold buffer's worth of cache misses. The output never runs ahead of the input it is read
    // from (held-back frames only shorten it), so the two can share the memory.
    const bool inPlace = m_input->Writable();
    IMediaSample* result = nullptr;
    HRESULT hr = S_OK;
    if (inPlace) {
        result = sample;
        result->AddRef();
    } else {
        hr = m_output->GetDeliveryBuffer(&result, nullptr, nullptr, 0);
        if (FAILED(hr) || !result) return FAILED(hr) ? hr : E_FAIL;
    }
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    sample->GetPointer(&from);
    result->GetPointer(&to);
    if (!from || !to || LONG(frames * step) > result->GetSize()) {
        result->Release();
        return E_FAIL;
    }
#if defined(__SSE__)
    // Denormals inside the plug-in cost time and mean nothing: flushed to zero while it runs.
    // The control word is written (and put back) only where the thread does not flush already:
    // each write costs more than many a plug-in's run.
    const unsigned int csr = _mm_getcsr();
    const bool flush = (csr & 0x8040u) != 0x8040u;
    if (flush) _mm_setcsr(csr | 0x8040u);
#endif
    REFERENCE_TIME start = 0, end = 0;
    const bool timed = AnyEnvelope() && SUCCEEDED(sample->GetTime(&start, &end));
    ConnectAudio(Planes());
    DWORD written = 0;
    for (DWORD at = 0; at < frames;) {
        const DWORD n = NextRun(at, frames, start, timed);
        if (m_bytes == 8) Split(reinterpret_cast<const double*>(from) + size_t(at) * m_channels, n);
        else Split(reinterpret_cast<const float*>(from) + size_t(at) * m_channels, n);
        RunInstances(n);
        // The frames the plug-in lags at the start are held back.
        const DWORD skip = std::min(m_toSkip.load(std::memory_order_relaxed), n);
        if (skip) m_toSkip.fetch_sub(skip, std::memory_order_relaxed);
        if (m_bytes == 8) Join(reinterpret_cast<double*>(to) + size_t(written) * m_channels, skip, n);
        else Join(reinterpret_cast<float*>(to) + size_t(written) * m_channels, skip, n);
        written += n - skip;
        at += n;
    }
#if defined(__SSE__)
    if (flush) _mm_setcsr(csr);
#endif
    if (written == 0) {
        result->Release();
        return S_OK;
    }
    result->SetActualDataLength(LONG(written * step));
    if (written == frames) {
        if (!inPlace) {
            REFERENCE_TIME s = 0, e = 0;
            if (sample->GetTime(&s, &e) == S_OK) result->SetTime(&s, &e);
            result->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
        }
    } else if (inPlace) {
        // A shortened output is untimed, as a fresh buffer would be.
        result->SetTime(nullptr, nullptr);
        result->SetDiscontinuity(FALSE);
    }
    hr = m_output->Deliver(result);
    result->Release();
    return hr;
}

void CLv2Effect::RunPlanar(float* const* channels, DWORD frames, IMediaSample* timing, BOOL clean) {
    REFERENCE_TIME start = 0, end = 0;
    const bool timed = AnyEnvelope() && timing && SUCCEEDED(timing->GetTime(&start, &end));
    float* at[kMostChannels];
    for (DWORD f = 0; f < frames;) {
        const DWORD n = NextRun(f, frames, start, timed);
        for (DWORD c = 0; c < m_channels; ++c) at[c] = channels[c] + f;
        ConnectAudio(at);
        RunInstances(n);
        f += n;
    }
    // The next effect must hear what the pins' way would give it. A NaN or an infinity would
    // reach it as it is, so a channel with one is cleaned; a denormal it reads as zero already
    // (the host runs the row flushing them), which spares a rewriting pass over clean output.
    if (clean) planar::CleanNonFinite(channels, m_channels, frames);
}

COutputPin::COutputPin(CLv2Effect* filter, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseOutputPin("LV2 out", filter, lock, hr, u"Out"), m_owner(filter) {}

HRESULT COutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const WAVEFORMATEX* wf = FormatOf(type);
    if (!wf) return S_FALSE;
    // The output keeps the input's format.
    const WAVEFORMATEX* in = FormatOf(&m_owner->Input()->CurrentMediaType());
    if (!in) return m_owner->Takes(wf->nChannels) ? S_OK : S_FALSE;
    return in->wBitsPerSample == wf->wBitsPerSample && in->nChannels == wf->nChannels ? S_OK : S_FALSE;
}

HRESULT COutputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
    const HRESULT hr = CBaseOutputPin::SetMediaType(type);
    const WAVEFORMATEX* wf = SUCCEEDED(hr) ? FormatOf(type) : nullptr;
    m_channels = wf ? wf->nChannels : 0;
    m_bytes = wf ? wf->wBitsPerSample / 8 : 0;
    m_owner->UpdateLink();
    return hr;
}

HRESULT COutputPin::BreakConnect() {
    const HRESULT hr = CBaseOutputPin::BreakConnect();
    m_channels = m_bytes = 0;
    m_owner->UpdateLink();
    return hr;
}

HRESULT COutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    const WAVEFORMATEX* wf = FormatOf(&CurrentMediaType());
    if (!wf) return E_FAIL;
    properties->cBuffers = std::max<LONG>(properties->cBuffers, 4);
    properties->cbBuffer = std::max<LONG>(properties->cbBuffer, LONG(wf->nBlockAlign) * LONG(kBlock));
    if (properties->cbAlign < 1) properties->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(properties, &actual);
}

}  // namespace

HRESULT CreateEffect(const std::shared_ptr<World>& world, size_t index, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!world || index >= world->PlugIns().size() || !world->PlugIns()[index].usable) return REGDB_E_CLASSNOTREG;
    CLv2Effect* effect = nullptr;
    try {
        effect = new CLv2Effect(world, index);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    effect->NonDelegatingAddRef();
    const HRESULT hr = effect->NonDelegatingQueryInterface(riid, object);
    effect->NonDelegatingRelease();
    return hr;
}

}  // namespace talvo::lv2
