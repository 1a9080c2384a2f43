/*
 * Provides an equalizer effect that filters audio in place, and a proxy that presents it through
 * twenty or more exposed parameters. The effect keeps its settings as values in [0, 1] and counts
 * each change; its Process call compares that count with the one it last used and rebuilds the
 * filter when they differ. The proxy stores no values of its own: each write is mapped by curve
 * and band type to the hosted parameters, and each read is mapped back from them. Band types must
 * therefore be set before the gain, frequency and Q that depend on them. Edits made in the
 * effect's own editor travel the other way, through the UI callback to the proxy's connections.
 */
#include "audio/fx/BuiltInEq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "audio/fx/PlugInState.h"
#include "model/engine/PlugInPlaceholder.h"
#include "platform/com/Stream.h"

namespace {

// The hosted effect's bands: 0..3 exposed, 4 and 5 hidden; each read through the exposed tables
// of its kind, so the sound is what the curve draws.
constexpr DWORD kHostedBands = 6;
// The first index of each group of six, one per band: the gain of band 2 is 24 + 2 = 26. The
// output level stands alone after the last group.
constexpr DWORD kOnOff = 0, kType = 6, kFrequency = 12, kQ = 18, kGain = 24, kOutput = 30;
constexpr BYTE kStateTag[4] = {'H', 'E', 'Q', '1'};

// Halves whatever exceeds 8, so a Q of 12 becomes 10, with no jump at 8 itself. Both GetBands and
// BuildBandRecords apply it to the exposed bands, which keeps the filter and the drawn curve
// alike.
double QDrawn(double q) { return q > 8 ? 8 + (q - 8) / 2 : q; }

// Values are atomic so that they can be set while audio runs. The fields m_seen, m_rate, m_output
// and m_filter are plain and belong to Process, which must not run on two threads at once.
class CHostedEq final : public IMediaParams,
                        public IMediaParamInfo,
                        public IPersistStream,
                        public IHostedEqProcess,
                        public IMediaParamsSetUICallback {
public:
    // Zero in the on/off group leaves all six bands off, so a new effect has no band to apply
    // until one is switched on.
    CHostedEq() {
        for (auto& v : m_values) v.store(0.0f);
        m_values[kOutput].store(0.5f);
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // IUnknown is reached through several bases, so one of them is picked for it; COM identity
        // needs the same pointer each time.
        if (riid == IID_IUnknown || riid == IID_IMediaParams) *object = static_cast<IMediaParams*>(this);
        else if (riid == IID_IMediaParamInfo) *object = static_cast<IMediaParamInfo*>(this);
        else if (riid == IID_IPersistStream || riid == IID_IPersist) *object = static_cast<IPersistStream*>(this);
        else if (riid == IID_IHostedEqProcess) *object = static_cast<IHostedEqProcess*>(this);
        else if (riid == IID_IMediaParamsSetUICallback) *object = static_cast<IMediaParamsSetUICallback*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // ---- IMediaParamsSetUICallback: the host's callback, not owned (the host unregisters it
    // before it goes).
    STDMETHODIMP SetUICallback(IMediaParamsUICallback* callback) override {
        m_callback = callback;
        return S_OK;
    }
    // Acts as a move in the effect's own editor: capture begins, the value is set and reported,
    // capture ends. EndCapture is sent even when the value is refused, so a capture is not left
    // open. SetParam alone reports nothing, so writes from the host do not come back as edits.
    STDMETHODIMP MoveControl(DWORD index, float value) override {
        if (index >= kHostedEqParams) return E_INVALIDARG;
        DWORD indices[1] = {index};
        if (m_callback) m_callback->BeginCapture(indices, 1);
        HRESULT hr = SetParam(index, value);
        // Read back because SetParam clamps: a move to 1.4 is stored and reported as 1.0.
        MP_DATA now = m_values[index].load();
        if (SUCCEEDED(hr) && m_callback) hr = m_callback->ValuesChanged(indices, 1, &now);
        if (m_callback) m_callback->EndCapture(indices, 1);
        return hr;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        const long left = --m_refs;
        if (left == 0) delete this;
        return ULONG(left);
    }

    // ---- IMediaParamInfo
    STDMETHODIMP GetParamCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = kHostedEqParams;
        return S_OK;
    }
    STDMETHODIMP GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
        if (!info) return E_POINTER;
        if (index >= kHostedEqParams) return E_INVALIDARG;
        *info = MP_PARAMINFO{MPT_FLOAT, 0x1F, 0.0f, 1.0f, index == kOutput ? 0.5f : 0.0f, {}, {}};
        // Labels are P and the index, such as P24. The structure was zeroed above, which supplies
        // the terminator.
        std::string label(1, 'P');
        label += std::to_string(index);
        for (size_t i = 0; i < label.size(); ++i) info->szLabel[i] = WCHAR(label[i]);
        return S_OK;
    }
    STDMETHODIMP GetParamText(DWORD index, WCHAR** text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        // S_FALSE with a null text tells the caller that a valid parameter has no text.
        return index < kHostedEqParams ? S_FALSE : E_INVALIDARG;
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
    STDMETHODIMP GetCurrentTimeFormat(GUID* format, DWORD* data) override {
        if (!format || !data) return E_POINTER;
        *format = GUID_TIME_REFERENCE;
        *data = 0;
        return S_OK;
    }

    // ---- IMediaParams
    STDMETHODIMP GetParam(DWORD index, MP_DATA* value) override {
        if (!value) return E_POINTER;
        if (index >= kHostedEqParams) return E_INVALIDARG;
        *value = m_values[index].load();
        return S_OK;
    }
    // Values beyond [0, 1] are clamped, while NaN and infinity are refused because clamping would
    // not remove a NaN.
    STDMETHODIMP SetParam(DWORD index, MP_DATA value) override {
        if (index >= kHostedEqParams) return E_INVALIDARG;
        if (!std::isfinite(value)) return E_INVALIDARG;
        m_values[index].store(std::clamp(value, 0.0f, 1.0f));
        // Counted after the store, so that a Process call which sees the new count also sees the
        // new value.
        m_changes.fetch_add(1);
        return S_OK;
    }
    // No time line of its own: an envelope's last value holds.
    STDMETHODIMP AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) override {
        if (segments && !envelope) return E_POINTER;
        // Only the end value of the last segment is applied, at once; the earlier segments and all
        // times are ignored. Zero segments change nothing.
        return segments ? SetParam(index, envelope[segments - 1].valEnd) : (index < kHostedEqParams ? S_OK : E_INVALIDARG);
    }
    STDMETHODIMP FlushEnvelope(DWORD index, REFERENCE_TIME, REFERENCE_TIME) override {
        return index < kHostedEqParams || index == DWORD_ALLPARAMS ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP SetTimeFormat(GUID format, DWORD) override { return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG; }

    // ---- IPersistStream: a tag and the 31 values.
    STDMETHODIMP GetClassID(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = CLSID_HostedEqA;
        return S_OK;
    }
    // S_OK means changed, so a host that asks will save the state each time.
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        BYTE bytes[4 + 4 * kHostedEqParams];
        ULONG got = 0;
        const HRESULT hr = stream->Read(bytes, sizeof(bytes), &got);
        if (FAILED(hr)) return hr;
        // Read can succeed with fewer bytes at the end of a stream, so the count is checked as
        // well as the tag.
        if (got != sizeof(bytes) || std::memcmp(bytes, kStateTag, 4) != 0) return E_FAIL;
        float values[kHostedEqParams];
        std::memcpy(values, bytes + 4, sizeof(values));
        // All values are checked before the first is stored: a bad stream leaves the current
        // settings whole.
        for (float v : values)
            if (!std::isfinite(v) || v < 0 || v > 1) return E_FAIL;
        for (DWORD i = 0; i < kHostedEqParams; ++i) m_values[i].store(values[i]);
        // One count for the whole set is enough, since Process rereads every value when the count
        // differs.
        m_changes.fetch_add(1);
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
        if (!stream) return E_POINTER;
        BYTE bytes[4 + 4 * kHostedEqParams];
        std::memcpy(bytes, kStateTag, 4);
        for (DWORD i = 0; i < kHostedEqParams; ++i) {
            const float v = m_values[i].load();
            std::memcpy(bytes + 4 + 4 * i, &v, 4);
        }
        ULONG put = 0;
        const HRESULT hr = stream->Write(bytes, sizeof(bytes), &put);
        // A write that succeeds but comes up short is turned into a failure, so a truncated state
        // is not taken for a saved one.
        return FAILED(hr) ? hr : put == sizeof(bytes) ? S_OK : STG_E_MEDIUMFULL;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = 4 + 4 * kHostedEqParams;
        return S_OK;
    }

    // ---- IHostedEqProcess
    STDMETHODIMP GetBands(EqBandRecord* bands, DWORD* count) override {
        // Fills bands with the bands that are on, packed without gaps, exposed ones first and
        // hidden ones after. The array needs room for six records. BuildBandRecords depends on
        // this order.
        if (!bands || !count) return E_POINTER;
        const CEqProxyData& d = GetEqProxyData();
        if (d.params.size() < 20) return E_UNEXPECTED;
        DWORD n = 0;
        for (DWORD b = 0; b < kHostedBands; ++b) {
            // The exposed bands are on above one half, the hidden ones from one half on.
            const float on = m_values[kOnOff + b].load();
            if (b < 4 ? !(on > 0.5f) : !(on >= 0.5f)) continue;
            EqBandRecord r{};
            // Rounds to the nearest of five types: 0.5 gives 2, 0.6 gives int(2.9) = 2 and 0.7
            // gives int(3.3) = 3.
            r.type = DWORD(std::clamp(int(4 * m_values[kType + b].load() + 0.5f), 0, 4));
            r.enabled = 1;
            // The tables of exposed band 0 (parameter 4 for frequency, 0 for gain, 8 for Q) serve
            // all six bands, the hidden ones included.
            r.frequency = float(EqTableValue(d.params[4].table, m_values[kFrequency + b].load()));
            r.gain = float(EqTableValue(d.params[0].table, m_values[kGain + b].load()));
            const double q = EqTableValue(d.params[8].table, m_values[kQ + b].load());
            r.q = float(b < 4 ? QDrawn(q) : q);
            bands[n++] = r;
        }
        *count = n;
        return S_OK;
    }
    // The rate of the last successful rebuild in Process, or 44100 before the first. It is atomic
    // because the proxy reads it when computing the response curve.
    STDMETHODIMP_(DWORD) GetRate() override { return m_drawnRate.load(std::memory_order_relaxed); }
    // Filters interleaved 32- or 64-bit float frames in place. Null frames are accepted only with
    // a count of zero.
    STDMETHODIMP Process(void* frames, DWORD frameCount, DWORD channels, DWORD bits, DWORD rate) override {
        if (!frames && frameCount) return E_POINTER;
        if (bits != 32 && bits != 64) return E_INVALIDARG;
        // Loaded before the values are read. A change that arrives during the rebuild then leaves
        // m_seen behind the counter, and the next call rebuilds again.
        const long changes = m_changes.load();
        if (changes != m_seen || rate != m_rate) {
            EqBandRecord bands[kHostedBands];
            DWORD n = 0;
            HRESULT hr = GetBands(bands, &n);
            if (SUCCEEDED(hr)) hr = m_filter.SetBands(bands, n, double(rate));
            // Returns with m_seen and m_rate unchanged, so the next call tries the rebuild again.
            // The frames have not been touched.
            if (FAILED(hr)) return hr;
            m_seen = changes;
            m_rate = rate;
            m_drawnRate.store(rate, std::memory_order_relaxed);
            // The output level shares the gain table and is turned from decibels into a factor: 20
            // dB gives 10, and 0 dB gives exactly 1, which lets Run skip the multiplication.
            m_output = std::pow(10.0, EqTableValue(GetEqProxyData().params[0].table, m_values[kOutput].load()) / 20.0);
        }
        if (bits == 64) Run(static_cast<double*>(frames), frameCount, channels);
        else Run(static_cast<float*>(frames), frameCount, channels);
        return S_OK;
    }

private:
    template <class T>
    void Run(T* frames, DWORD frameCount, DWORD channels) {
        // The output factor is applied after all bands, in double precision even for float frames.
        m_filter.Process(frames, frameCount, channels);
        if (m_output != 1.0)
            for (size_t i = 0; i < size_t(frameCount) * channels; ++i) frames[i] = T(double(frames[i]) * m_output);
    }
    // Private, so that the object can be destroyed only through Release.
    ~CHostedEq() = default;
    std::atomic<long> m_refs{1};
    std::atomic<float> m_values[kHostedEqParams];
    // Starts one ahead of m_seen, which makes the first Process call build the filter.
    std::atomic<long> m_changes{1};
    IMediaParamsUICallback* m_callback = nullptr;
    long m_seen = 0;
    DWORD m_rate = 0;
    std::atomic<DWORD> m_drawnRate{44100};
    double m_output = 1.0;
    CEqFilter m_filter;
};

// Exposed parameters come in groups of four, one per band: gain at 0, frequency at 4, Q at 8, type
// at 12 and on/off at 16. The methods below use these positions directly, so a description in
// another order would break them.
class CEqProxy final : public IMediaParams,
                       public IMediaParamInfo,
                       public IMediaParamsCapture,
                       public IMediaParamValueMap,
                       public IEqProxy,
                       public IMediaParamsUICallback {
public:
    // Takes over the caller's references to params and info, and adds its own to hosted. The
    // description is held by reference and must outlive the proxy.
    CEqProxy(const CEqProxyData& data, IMediaParams* params, IMediaParamInfo* info, IUnknown* hosted)
        : m_data(data), m_hosted(params), m_hostedInfo(info), m_object(hosted) {
        m_object->AddRef();
        m_object->QueryInterface(IID_IHostedEqProcess, reinterpret_cast<void**>(&m_process));
        // Captures are optional: with a null pointer here, ForwardCapture answers S_FALSE.
        if (FAILED(m_object->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&m_hostedCapture))))
            m_hostedCapture = nullptr;
        IPlugInPlaceholder* placeholder = nullptr;
        // Only the presence of this interface matters. It is released at once and remembered as a
        // flag that stops BuildBandRecords from reporting bands.
        if (SUCCEEDED(m_object->QueryInterface(IID_IPlugInPlaceholder, reinterpret_cast<void**>(&placeholder))) && placeholder) {
            m_placeholder = true;
            placeholder->Release();
        }
    }
    // Every face answers, so one object is one identity whichever face it was reached by.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMediaParams) *object = static_cast<IMediaParams*>(this);
        else if (riid == IID_IMediaParamInfo) *object = static_cast<IMediaParamInfo*>(this);
        else if (riid == IID_IMediaParamsCapture) *object = static_cast<IMediaParamsCapture*>(this);
        else if (riid == IID_IMediaParamValueMap) *object = static_cast<IMediaParamValueMap*>(this);
        else if (riid == IID_IEqProxy) *object = static_cast<IEqProxy*>(this);
        else if (riid == IID_IMediaParamsUICallback) *object = static_cast<IMediaParamsUICallback*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        const long left = --m_refs;
        if (left == 0) delete this;
        return ULONG(left);
    }

    // ---- IMediaParamInfo
    STDMETHODIMP GetParamCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = DWORD(m_data.params.size());
        return S_OK;
    }
    STDMETHODIMP GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
        if (index >= m_data.params.size()) return E_INVALIDARG;
        if (!info) return E_POINTER;
        *info = m_data.params[index].info;
        return S_OK;
    }
    STDMETHODIMP GetParamText(DWORD index, WCHAR** text) override {
        if (index >= m_data.params.size()) return E_INVALIDARG;
        if (!text) return E_POINTER;
        *text = nullptr;
        // Only the four band type parameters have a list of names; the rest answer S_FALSE with a
        // null text.
        if (index < 12 || index > 15) return S_FALSE;
        const CEqParam& p = m_data.params[index];
        // Builds a run of terminated strings: label, unit, then one name per offered type, closed
        // by an extra terminator. An empty unit still takes its place, so the names start at the
        // third string.
        std::u16string list(p.info.szLabel);
        list.push_back(0);
        list += std::u16string(p.info.szUnitText);
        list.push_back(0);
        for (LONG t : m_data.bandTypes[index - 12]) {
            list += EqTypeName(DWORD(t));
            list.push_back(0);
        }
        list.push_back(0);
        *text = static_cast<WCHAR*>(CoTaskMemAlloc(list.size() * sizeof(WCHAR)));
        if (!*text) return E_OUTOFMEMORY;
        // The block comes from CoTaskMemAlloc, and the caller must free it with CoTaskMemFree.
        std::copy(list.begin(), list.end(), *text);
        return S_OK;
    }
    STDMETHODIMP GetNumTimeFormats(DWORD* count) override { return m_hostedInfo->GetNumTimeFormats(count); }
    STDMETHODIMP GetSupportedTimeFormat(DWORD index, GUID* format) override {
        return m_hostedInfo->GetSupportedTimeFormat(index, format);
    }
    STDMETHODIMP GetCurrentTimeFormat(GUID* format, DWORD* data) override {
        return m_hostedInfo->GetCurrentTimeFormat(format, data);
    }

    // ---- IMediaParams: exposed values in, exposed values out.
    STDMETHODIMP GetParam(DWORD index, MP_DATA* value) override {
        if (index >= m_data.params.size()) return E_INVALIDARG;
        if (!value) return E_POINTER;
        double n = 0;
        HRESULT hr = Normalized(index, &n);
        if (FAILED(hr)) return hr;
        const MP_PARAMINFO& info = m_data.params[index].info;
        *value = MP_DATA(info.mpdMinValue + (double(info.mpdMaxValue) - info.mpdMinValue) * n);
        return S_OK;
    }
    // A value outside the exposed range is refused here, not clamped as the hosted effect's own
    // SetParam does.
    STDMETHODIMP SetParam(DWORD index, MP_DATA value) override {
        if (index >= m_data.params.size()) return E_INVALIDARG;
        double hosted = 0;
        HRESULT hr = ExposedToHosted(index, value, &hosted);
        if (FAILED(hr)) return hr;
        return WriteHosted(m_data.params[index], hosted);
    }
    // The caller's segments are left as they are: a converted copy goes on.
    STDMETHODIMP AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) override {
        if (index >= m_data.params.size()) return E_INVALIDARG;
        if (segments && !envelope) return E_POINTER;
        if (segments > 4096) return E_INVALIDARG;
        std::vector<MP_ENVELOPE_SEGMENT> copy(envelope, envelope + segments);
        // Only the two end values of each segment are mapped, using the band type in force now;
        // times and curve shape pass through as given.
        for (MP_ENVELOPE_SEGMENT& s : copy) {
            double start = 0, end = 0;
            HRESULT hr = ExposedToHosted(index, s.valStart, &start);
            if (SUCCEEDED(hr)) hr = ExposedToHosted(index, s.valEnd, &end);
            if (FAILED(hr)) return hr;
            s.valStart = MP_DATA(start);
            s.valEnd = MP_DATA(end);
        }
        // Each hosted parameter gets the same segments. A failure stops the loop, and those
        // already written keep theirs.
        for (DWORD h : m_data.params[index].hosted) {
            const HRESULT hr = m_hosted->AddEnvelope(h, segments, copy.data());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    STDMETHODIMP FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override {
        if (index >= m_data.params.size()) return E_INVALIDARG;
        for (DWORD h : m_data.params[index].hosted) {
            const HRESULT hr = m_hosted->FlushEnvelope(h, start, end);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    STDMETHODIMP SetTimeFormat(GUID format, DWORD data) override { return m_hosted->SetTimeFormat(format, data); }

    // ---- IMediaParamValueMap
    STDMETHODIMP MapNormalizedToValue(DWORD index, float normalized, float* value) override {
        // Narrows the position to the low and high of the band's type record, bends it by the
        // curve and looks the result up in the table. With low 0.25 and high 0.75, an input of 0.5
        // enters the curve as 0.5 and an input of 1 as 0.75.
        if (index >= m_data.params.size()) return E_INVALIDARG;
        if (!value) return E_POINTER;
        if (!std::isfinite(normalized)) return E_INVALIDARG;
        const CEqParam& p = m_data.params[index];
        // A parameter without a table has no value in units to return.
        if (p.table.empty()) return E_UNEXPECTED;
        const EqTypeRecord* r = nullptr;
        HRESULT hr = Record(p, &r);
        if (FAILED(hr)) return hr;
        const double y = EqCurve(p.curve, r->low + (double(r->high) - r->low) * std::clamp(double(normalized), 0.0, 1.0));
        *value = float(EqTableValue(p.table, y));
        return S_OK;
    }
    STDMETHODIMP MapValueToNormalized(DWORD index, float value, float* normalized) override {
        // Inverse of MapNormalizedToValue: finds the position in the table, undoes the curve, then
        // undoes the type's range. The table must be in ascending order for the search to work.
        if (index >= m_data.params.size()) return E_INVALIDARG;
        if (!normalized) return E_POINTER;
        if (!std::isfinite(value)) return E_INVALIDARG;
        const CEqParam& p = m_data.params[index];
        const std::vector<float>& v = p.table;
        if (v.empty()) return E_UNEXPECTED;
        // Both ends are answered here, so the search below deals only with values strictly between
        // the first and last entries and v[j + 1] exists.
        if (value <= v.front() || v.size() == 1) {
            *normalized = 0;
            return S_OK;
        }
        if (value >= v.back()) {
            *normalized = 1;
            return S_OK;
        }
        // Finds the first entry not below the value and steps back one. In a table of 0, 10, 30,
        // the value 20 gives j = 1 and a position of (1 + 0.5) / 2 = 0.75.
        size_t j = size_t(std::lower_bound(v.begin(), v.end(), value) - v.begin());
        j = j == 0 ? 0 : j - 1;
        const double segment = double(v[j + 1]) - v[j];
        const double pos = (double(j) + (segment > 0 ? (value - v[j]) / segment : 0)) / double(v.size() - 1);
        const EqTypeRecord* r = nullptr;
        HRESULT hr = Record(p, &r);
        if (FAILED(hr)) return hr;
        const double span = double(r->high) - r->low;
        // A type record with no width has no position to recover, so it gives 0 and avoids a
        // division by zero.
        const double y = span > 0 ? (EqInverseCurve(p.curve, pos) - r->low) / span : 0.0;
        *normalized = float(std::clamp(y, 0.0, 1.0));
        return S_OK;
    }

    // ---- IMediaParamsCapture: an exposed parameter's capture reaches each hosted parameter it
    // drives, in hosted indices; S_FALSE when the hosted effect takes no captures.
    STDMETHODIMP ParamBeginCapture(DWORD index, REFERENCE_TIME time, DWORD punchType) override {
        return ForwardCapture(index, [&](DWORD h) { return m_hostedCapture->ParamBeginCapture(h, time, punchType); });
    }
    STDMETHODIMP ParamEndCapture(DWORD index, REFERENCE_TIME time, DWORD punchType) override {
        return ForwardCapture(index, [&](DWORD h) { return m_hostedCapture->ParamEndCapture(h, time, punchType); });
    }
    template <class Call>
    HRESULT ForwardCapture(DWORD index, Call call) {
        // Calls the hosted effect once per driven parameter and stops at the first failure;
        // captures already begun or ended are not undone.
        if (index >= m_data.params.size()) return E_INVALIDARG;
        if (!m_hostedCapture) return S_FALSE;
        for (DWORD h : m_data.params[index].hosted) {
            const HRESULT hr = call(h);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // ---- IEqProxy
    STDMETHODIMP GetBandType(LONG band, LONG* type) override {
        if (!type) return E_POINTER;
        if (band < 0 || band > 3 || m_data.params.size() < 20) return E_INVALIDARG;
        const CEqParam& p = m_data.params[size_t(12 + band)];
        // The parameter at this position must belong to the band asked for, or its value would
        // describe another band.
        if (p.band != band) return E_UNEXPECTED;
        MP_DATA raw = 0;
        // Reads the hosted effect directly. Normalized calls this method for gain, frequency and
        // Q, so the type itself must not depend on a type lookup.
        HRESULT hr = m_hosted->GetParam(p.Primary(), &raw);
        if (FAILED(hr)) return hr;
        const double range = double(p.hostedInfo.mpdMaxValue) - p.hostedInfo.mpdMinValue;
        const double n = range > 0 ? std::clamp((raw - p.hostedInfo.mpdMinValue) / range, 0.0, 1.0) : 0.0;
        const std::vector<LONG>& offered = m_data.bandTypes[band];
        if (offered.empty()) return E_UNEXPECTED;
        // Rounds to the nearest offered type: with three types, 0.6 gives int(1.7) = 1, the second
        // one.
        const size_t at = std::min(size_t(double(offered.size() - 1) * n + 0.5), offered.size() - 1);
        *type = offered[at];
        return S_OK;
    }
    STDMETHODIMP SetBandType(LONG band, LONG type) override {
        if (band < 0 || band > 3 || m_data.params.size() < 20) return E_INVALIDARG;
        const std::vector<LONG>& offered = m_data.bandTypes[band];
        const auto at = std::find(offered.begin(), offered.end(), type);
        if (at == offered.end()) return E_INVALIDARG;
        // Spreads the offered types evenly over [0, 1]: of three types, the second is written as
        // 0.5 and the third as 1. A single type is written as 0.
        const double n = offered.size() > 1 ? double(at - offered.begin()) / double(offered.size() - 1) : 0.0;
        const CEqParam& p = m_data.params[size_t(12 + band)];
        return WriteHosted(p, HostedOf(p, n, 0));
    }
    STDMETHODIMP GetParamKind(DWORD index, DWORD* kind) override {
        if (!kind) return E_POINTER;
        if (index >= m_data.params.size() || index > 19) return E_INVALIDARG;
        *kind = index / 4;
        return S_OK;
    }
    STDMETHODIMP GetBandTypes(LONG band, LONG* types, DWORD* count) override {
        if (!count) return E_POINTER;
        if (band < 0 || band > 3) return E_INVALIDARG;
        const std::vector<LONG>& offered = m_data.bandTypes[band];
        // count is the room in types on entry and the full number offered on return, so a caller
        // can pass null to learn the size. A short array gets only the first entries.
        if (types) std::copy(offered.begin(), offered.begin() + long(std::min<size_t>(*count, offered.size())), types);
        *count = DWORD(offered.size());
        return S_OK;
    }
    // S_OK means that no band that is on changes the sound noticeably, S_FALSE that at least one
    // does. Bands that are off are ignored whatever their gain.
    STDMETHODIMP IsFlat() override {
        if (m_data.params.size() < 20) return E_UNEXPECTED;
        for (LONG b = 0; b < 4; ++b) {
            double on = 0, gain = 0;
            HRESULT hr = Normalized(DWORD(16 + b), &on);
            if (FAILED(hr)) return hr;
            if (on < 0.5) continue;
            LONG type = 0;
            if (FAILED(hr = GetBandType(b, &type))) return hr;
            // Low pass and high pass filters shape the sound even at 0 dB, so their gain is not
            // consulted.
            if (type == kEqLowPass || type == kEqHighPass) return S_FALSE;
            float dB = 0;
            if (FAILED(hr = Normalized(DWORD(b), &gain)) || FAILED(hr = MapNormalizedToValue(DWORD(b), float(gain), &dB)))
                return hr;
            // The tolerance absorbs rounding in the tables: 0.04 dB still counts as flat, 0.1 dB
            // does not.
            if (std::fabs(dB) > 0.05f) return S_FALSE;
        }
        return S_OK;
    }
    STDMETHODIMP GetResponseCurve(float* dB, int count, float* maxAbs) override {
        if (!m_data.built) return S_FALSE;
        if (!dB || !maxAbs) return E_POINTER;
        EqBandRecord bands[16];
        DWORD n = 0;
        // A placeholder gives S_FALSE and no bands. That is not a failure, so the response is
        // still computed, over an empty list.
        const HRESULT hr = BuildBandRecords(bands, &n);
        if (FAILED(hr)) return hr;
        // Uses the rate the effect last filtered at, so the curve matches the sound; an effect
        // without the process interface is drawn at 44100.
        return ComputeEqResponse(bands, n, m_process ? double(m_process->GetRate()) : 44100.0, dB, count, maxAbs);
    }
    STDMETHODIMP GetParamName(LONG index, WCHAR* buffer, DWORD* length) override {
        if (index < 0 || size_t(index) >= m_data.params.size()) return E_INVALIDARG;
        if (!length) return E_POINTER;
        const std::u16string label(m_data.params[size_t(index)].info.szLabel);
        // With no buffer, the length returned includes the terminator. With one, length is only
        // read, and a longer label is cut: room for 5 takes four characters and the terminator.
        if (!buffer) {
            *length = DWORD(label.size() + 1);
            return S_OK;
        }
        // Also keeps *length - 1 below from wrapping round.
        if (*length == 0) return S_OK;
        const size_t copy = std::min<size_t>(label.size(), *length - 1);
        std::copy(label.begin(), label.begin() + long(copy), buffer);
        buffer[copy] = 0;
        return S_OK;
    }
    STDMETHODIMP FormatParamValue(DWORD index, float normalized, WCHAR* buffer, DWORD* length) override {
        // Takes a normalised value and not the current one, so text can be made for a position the
        // effect does not hold. GetParamKind limits the index to the first twenty parameters.
        DWORD kind = 0;
        HRESULT hr = GetParamKind(index, &kind);
        if (FAILED(hr)) return hr;
        float value = 0;
        if (kind != kEqKindType && kind != kEqKindOnOff) {
            hr = MapNormalizedToValue(index, normalized, &value);
            if (FAILED(hr)) return hr;
        } else if (!std::isfinite(normalized)) {
            return E_INVALIDARG;
        }
        char narrow[64] = {};
        std::u16string text;
        switch (kind) {
        case kEqKindGain: std::snprintf(narrow, sizeof(narrow), "%.1fdB", double(value)); break;
        case kEqKindFrequency:
            // 440 is shown as 440.0Hz and 2500 as 2.50K.
            if (value < 1000) std::snprintf(narrow, sizeof(narrow), "%.1fHz", double(value));
            else std::snprintf(narrow, sizeof(narrow), "%.2fK", double(value) * 0.001);
            break;
        case kEqKindQ: std::snprintf(narrow, sizeof(narrow), "%.1f", double(value)); break;
        case kEqKindType: {
            const std::vector<LONG>& offered = m_data.bandTypes[index - 12];
            if (offered.empty()) return E_UNEXPECTED;
            // The same rounding as GetBandType, so the name shown is the type that this position
            // selects.
            const size_t at = std::min(size_t(double(offered.size() - 1) * std::clamp(double(normalized), 0.0, 1.0) + 0.5),
                                       offered.size() - 1);
            text = EqTypeName(DWORD(offered[at]));
            break;
        }
        default: text = normalized < 0.5f ? kEqOffText : kEqOnText; break;
        }
        // Type and on/off have set text already; the numeric kinds arrive with it empty and take
        // the printed number.
        if (text.empty()) text.assign(narrow, narrow + std::strlen(narrow));
        if (buffer && length && *length) {
            const size_t copy = std::min<size_t>(text.size(), *length - 1);
            std::copy(text.begin(), text.begin() + long(copy), buffer);
            buffer[copy] = 0;
        }
        // Reports the full size with the terminator even when the copy was cut, so the caller can
        // tell and ask again.
        if (length) *length = DWORD(text.size() + 1);
        return S_OK;
    }
    STDMETHODIMP GetNormalizedValue(DWORD index, float* value) override {
        if (!value) return E_POINTER;
        if (index >= m_data.params.size()) return E_INVALIDARG;
        double n = 0;
        const HRESULT hr = Normalized(index, &n);
        if (SUCCEEDED(hr)) *value = float(n);
        return hr;
    }
    STDMETHODIMP SaveState(std::vector<BYTE>* state) override {
        if (!state) return E_INVALIDARG;
        const HRESULT hr = SavePlugInState(m_object, state, 1u << 20);
        // S_FALSE would pass a SUCCEEDED test, so it is turned into a failure.
        return hr == S_FALSE ? E_NOINTERFACE : hr;
    }
    // Nothing in the proxy needs updating after a load, since exposed values are read from the
    // effect on demand.
    STDMETHODIMP LoadState(const std::vector<BYTE>& state) override { return LoadPlugInState(m_object, state); }
    STDMETHODIMP ApplyPendingDefaults() override {
        // The start values are in hosted indices and hosted units, so they bypass the exposed
        // mapping. Unlike Start, this leaves the neutral values unwritten.
        for (const auto& [index, value] : m_data.startValues) {
            const HRESULT hr = m_hosted->SetParam(index, value);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // The pointer is not owned: the caller must set it to null before the connections go. While it
    // is null, captures are dropped and ValuesChanged fails.
    STDMETHODIMP_(void) SetConnections(CPlugInConnections* connections) override { m_connections = connections; }

    // ---- IMediaParamsUICallback: the hosted effect's own editor, in hosted indices. Indices no
    // exposed parameter drives are left out.
    STDMETHODIMP BeginCapture(DWORD* indices, DWORD count) override {
        if (!indices && count) return E_POINTER;
        for (DWORD i = 0; i < count; ++i)
            if (const DWORD e = Exposed(indices[i]); e != kNone && m_connections) m_connections->BeginCapture(&e, 1);
        return S_OK;
    }
    STDMETHODIMP ValuesChanged(DWORD* indices, DWORD count, MP_DATA*) override {
        if (!indices && count) return E_POINTER;
        if (!m_connections) return E_FAIL;
        for (DWORD i = 0; i < count; ++i) {
            // Two hosted parameters driven by the same exposed one produce two reports of it.
            const DWORD e = Exposed(indices[i]);
            if (e == kNone) continue;
            // The effect holds the new value: read back through the exposed parameter's curve.
            double n = 0;
            const HRESULT hr = Normalized(e, &n);
            if (FAILED(hr)) return hr;
            m_connections->ParamsChanged(&e, 1, &n);
        }
        return S_OK;
    }
    STDMETHODIMP EndCapture(DWORD* indices, DWORD count) override {
        if (!indices && count) return E_POINTER;
        for (DWORD i = 0; i < count; ++i)
            if (const DWORD e = Exposed(indices[i]); e != kNone && m_connections) m_connections->EndCapture(&e, 1);
        return S_OK;
    }

    // Writes the description's start values and every exposed parameter's neutral value.
    HRESULT Start() {
        for (const auto& [index, value] : m_data.startValues)
            if (FAILED(m_hosted->SetParam(index, value))) return E_FAIL;
        // The band types first: the other values are mapped through the type in force.
        for (size_t k = 0; k < m_data.params.size(); ++k) {
            // Starts at the type group and wraps round: with twenty parameters the order is 12 to
            // 19, then 0 to 11.
            const size_t i = (k + 12) % m_data.params.size();
            // Neutral values are normalised.
            const MP_PARAMINFO& info = m_data.params[i].info;
            // Scaled to the exposed range because SetParam expects that: a range of 10 to 20 with
            // a neutral value of 0.5 writes 15.
            const HRESULT hr = SetParam(DWORD(i), info.mpdMinValue + (info.mpdMaxValue - info.mpdMinValue) * info.mpdNeutralValue);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

private:
    // Gives back the two references taken over at construction, the one added there and the
    // optional interfaces.
    ~CEqProxy() {
        if (m_process) m_process->Release();
        if (m_hostedCapture) m_hostedCapture->Release();
        m_hosted->Release();
        m_hostedInfo->Release();
        m_object->Release();
    }

    static constexpr DWORD kNone = ~DWORD(0);
    // The exposed parameter a hosted index belongs to; kNone for a hidden one.
    DWORD Exposed(DWORD hosted) const {
        // The first exposed parameter that lists the index wins.
        for (size_t i = 0; i < m_data.params.size(); ++i)
            for (DWORD h : m_data.params[i].hosted)
                if (h == hosted) return DWORD(i);
        return kNone;
    }
    HRESULT Record(const CEqParam& p, const EqTypeRecord** out) {
        LONG type = 0;
        // A parameter tied to no band uses record 0. The returned pointer lies inside the
        // description and is not to be freed.
        if (p.band >= 0) {
            const HRESULT hr = GetBandType(p.band, &type);
            if (FAILED(hr)) return hr;
        }
        *out = &p.types[std::clamp<LONG>(type, 0, 4)];
        return S_OK;
    }
    // x normalised in [0, 1]; t the type record's index.
    static double HostedOf(const CEqParam& p, double x, LONG t) {
        // Bends x by the curve, places it between the type's low and high, then scales to the
        // hosted range. With a straight curve, low 0.25, high 0.75 and a hosted range of 0 to 1, x
        // = 1 gives 0.75.
        const EqTypeRecord& r = p.types[std::clamp<LONG>(t, 0, 4)];
        const double y = EqCurve(p.curve, x);
        return p.hostedInfo.mpdMinValue + (double(p.hostedInfo.mpdMaxValue) - p.hostedInfo.mpdMinValue) * (r.low + (double(r.high) - r.low) * y);
    }
    HRESULT ExposedToHosted(DWORD index, MP_DATA value, double* hosted) {
        const CEqParam& p = m_data.params[index];
        if (!std::isfinite(value)) return E_INVALIDARG;
        // The bounds themselves are allowed. Checking here keeps x within [0, 1] for the curve.
        if (value < p.info.mpdMinValue || value > p.info.mpdMaxValue) return E_INVALIDARG;
        const double range = double(p.info.mpdMaxValue) - p.info.mpdMinValue;
        const double x = range > 0 ? (value - p.info.mpdMinValue) / range : 0.0;
        LONG t = 0;
        // Only gain, frequency and Q vary with the band type; type and on/off use record 0.
        if (p.band >= 0 && index < 12) {
            const HRESULT hr = GetBandType(p.band, &t);
            if (FAILED(hr)) return hr;
        }
        *hosted = HostedOf(p, x, t);
        return S_OK;
    }
    HRESULT WriteHosted(const CEqParam& p, double hosted) {
        // One exposed parameter may drive several hosted ones, all given the same value. After a
        // failure, those written earlier keep the new value.
        for (DWORD h : p.hosted) {
            const HRESULT hr = m_hosted->SetParam(h, MP_DATA(hosted));
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    // The hosted value of an exposed parameter, back in its normalised range.
    HRESULT Normalized(DWORD index, double* n) {
        const CEqParam& p = m_data.params[index];
        MP_DATA raw = 0;
        // Only the primary hosted parameter is read; WriteHosted gives the others the same value.
        HRESULT hr = m_hosted->GetParam(p.Primary(), &raw);
        if (FAILED(hr)) return hr;
        const double range = double(p.hostedInfo.mpdMaxValue) - p.hostedInfo.mpdMinValue;
        const double h = range > 0 ? (raw - p.hostedInfo.mpdMinValue) / range : 0.0;
        LONG t = 0;
        if (p.band >= 0 && index < 12) {
            hr = GetBandType(p.band, &t);
            if (FAILED(hr)) return hr;
        }
        const EqTypeRecord& r = p.types[std::clamp<LONG>(t, 0, 4)];
        const double span = double(r.high) - r.low;
        // Undoes HostedOf: with low 0.25 and high 0.75, a hosted 0.5 gives 0.5. A hosted value
        // outside the type's range, as can remain after a type change, is pulled to the nearer
        // end.
        const double y = span > 0 ? std::clamp((h - r.low) / span, 0.0, 1.0) : 0.0;
        *n = EqInverseCurve(p.curve, y);
        return S_OK;
    }
    HRESULT BuildBandRecords(EqBandRecord* bands, DWORD* count) {
        *count = 0;
        // S_FALSE with a count of zero: there is no filter to describe, but this is not an error.
        if (m_placeholder) return S_FALSE;
        if (m_data.params.size() < 20) return S_FALSE;
        for (LONG b = 0; b < 4; ++b) {
            float on = 0, gain = 0, freq = 0, q = 0, n = 0;
            HRESULT hr = GetNormalizedValue(DWORD(16 + b), &on);
            if (FAILED(hr)) return hr;
            // The same test as GetBands makes for exposed bands. The two must agree, because the
            // number found here is used below to skip that many hosted records.
            if (!(on > 0.5f)) continue;
            LONG type = 0;
            hr = GetBandType(b, &type);
            // Each step runs only if the one before succeeded, so the check after the chain
            // reports the first failure.
            if (SUCCEEDED(hr)) hr = GetNormalizedValue(DWORD(b), &n);
            if (SUCCEEDED(hr)) hr = MapNormalizedToValue(DWORD(b), n, &gain);
            if (SUCCEEDED(hr)) hr = GetNormalizedValue(DWORD(4 + b), &n);
            if (SUCCEEDED(hr)) hr = MapNormalizedToValue(DWORD(4 + b), n, &freq);
            if (SUCCEEDED(hr)) hr = GetNormalizedValue(DWORD(8 + b), &n);
            if (SUCCEEDED(hr)) hr = MapNormalizedToValue(DWORD(8 + b), n, &q);
            if (FAILED(hr)) return hr;
            bands[(*count)++] = EqBandRecord{DWORD(type), 1, freq, gain, float(QDrawn(q))};
        }
        // The hidden bands as the hosted effect reads them.
        if (m_process) {
            EqBandRecord hosted[8];
            DWORD n = 0;
            if (SUCCEEDED(m_process->GetBands(hosted, &n))) {
                // GetBands lists exposed bands first. With two of them on and both hidden ones on
                // it returns four records, and those at 2 and 3 are added here.
                DWORD exposedOn = *count;
                for (DWORD i = exposedOn; i < n && *count < 16; ++i) bands[(*count)++] = hosted[i];
            }
        }
        return S_OK;
    }

    // Shared and not copied; the cached type record pointers from Record also lead into it.
    const CEqProxyData& m_data;
    std::atomic<long> m_refs{1};
    IMediaParams* m_hosted;
    IMediaParamInfo* m_hostedInfo;
    IUnknown* m_object;
    IHostedEqProcess* m_process = nullptr;
    IMediaParamsCapture* m_hostedCapture = nullptr;  // the hosted effect's, may be null
    CPlugInConnections* m_connections = nullptr;
    bool m_placeholder = false;
};

}  // namespace

// The new object starts with one reference, which passes to the caller. The cast picks one of the
// several IUnknown bases, the same one QueryInterface returns.
HRESULT CreateHostedEq(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = static_cast<IMediaParams*>(new (std::nothrow) CHostedEq);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateEqProxy(IUnknown* hostedEffect, IEqProxy** out, bool start) {
    return CreateEqProxy(hostedEffect, GetEqProxyData(), out, start);
}

// Binds a proxy to an effect. With start false the effect keeps its current values; with start
// true they are overwritten by the start and neutral values.
HRESULT CreateEqProxy(IUnknown* hostedEffect, const CEqProxyData& data, IEqProxy** out, bool start) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!hostedEffect) return E_INVALIDARG;
    // Twenty exposed parameters, each driving a hosted one the effect has.
    if (data.params.size() < 20) return E_FAIL;
    // Checked once here, because the proxy passes these indices to the effect without testing them
    // again.
    for (const CEqParam& p : data.params)
        for (DWORD h : p.hosted)
            if (h >= kHostedEqParams) return E_FAIL;
    IMediaParams* params = nullptr;
    IMediaParamInfo* info = nullptr;
    HRESULT hr = hostedEffect->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
    if (SUCCEEDED(hr)) hr = hostedEffect->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info));
    if (FAILED(hr)) {
        // Set only if the first query succeeded and the second failed.
        if (params) params->Release();
        return hr;
    }
    CEqProxy* proxy = new (std::nothrow) CEqProxy(data, params, info, hostedEffect);
    if (!proxy) {
        // Without a proxy nobody has taken over the two references, so they are released here.
        // Once it exists, releasing the proxy gives them back.
        params->Release();
        info->Release();
        return E_OUTOFMEMORY;
    }
    hr = start ? proxy->Start() : S_OK;
    if (FAILED(hr)) {
        proxy->Release();
        return hr;
    }
    *out = proxy;
    return S_OK;
}
