#include "audio/fx/automation/AudParamCollection.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "audio/engine/EngineError.h"
#include "audio/graph/surround/SpeakerMuteCode.h"
#include "foundation/props/FaderTaper.h"
#include "foundation/props/PanLaw.h"

namespace {

constexpr double kUnityFader = 101.0 / 127.0;

constexpr GUID G(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4,
                 uint8_t d5, uint8_t d6, uint8_t d7) {
    return GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

constexpr GUID kVolume = G(0xB7BDD94F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
constexpr GUID kFader2 = G(0x934C883C, 0x1D13, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
constexpr GUID kFader3 = G(0xF2E61C62, 0x284F, 0x11D4, 0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
constexpr GUID kMute = G(0xB7BDD951, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
constexpr GUID kCentred[] = {
    G(0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A),
    G(0xE7C35994, 0x2A89, 0x11D4, 0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A),
    G(0xF70B12D4, 0x284F, 0x11D4, 0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A),
    G(0x825E90C9, 0x9F03, 0x4873, 0x85, 0xBF, 0x94, 0xAB, 0xCD, 0x6D, 0x06, 0xD2),
    G(0x638B2CDA, 0x96FB, 0x412B, 0x81, 0xE0, 0xCB, 0x98, 0x98, 0xB6, 0xAE, 0xBC),
    G(0x0FCDC3B1, 0x07F6, 0x4820, 0xBA, 0x83, 0xAF, 0xF8, 0x3E, 0xDC, 0xFC, 0x88),
    G(0x33381FE0, 0x87FB, 0x4F44, 0x9C, 0x17, 0x3A, 0x60, 0x4E, 0x6E, 0x2A, 0x53),
    G(0xCFA692BD, 0x659F, 0x48D1, 0x8A, 0x4C, 0x71, 0x6B, 0x0B, 0x1E, 0x6A, 0x9B),
    G(0xB49E23AE, 0x221F, 0x4531, 0x9A, 0x15, 0xDD, 0x63, 0x62, 0x11, 0xDF, 0x28),
};
constexpr GUID kLinear[] = {
    G(0x3397148B, 0x64E8, 0x4F21, 0x83, 0x5E, 0xD1, 0xBC, 0x42, 0x8B, 0x65, 0x4E),
    G(0x50EF9480, 0xCDBF, 0x4F40, 0xB2, 0x11, 0x9B, 0x22, 0x93, 0x8D, 0x6A, 0xDA),
    G(0x0564EB7F, 0xC8BE, 0x43C9, 0x87, 0x21, 0x6B, 0xEB, 0xD8, 0xCF, 0x62, 0x1E),
    G(0x54F3B435, 0xDDE1, 0x40A7, 0xA2, 0x60, 0xCB, 0x91, 0xF1, 0xDE, 0xC5, 0x6F),
};

bool IsDb(const GUID& t) { return t == kVolume || t == kFader2 || t == kFader3; }

void CopyText(WCHAR* to, const char16_t* from) {
    size_t i = 0;
    for (; from[i] && i < 31; ++i) to[i] = from[i];
    to[i] = 0;
}

}  // namespace

void ClassifyParamType(const GUID& type, LONG* kind, BOOL* centred, double* offset) {
    *kind = PARAMKIND_FADER;
    *centred = FALSE;
    *offset = kUnityFader;
    if (type == kMute) {
        *kind = PARAMKIND_SWITCH;
        *offset = -1.0;
        return;
    }
    for (const GUID& g : kCentred)
        if (type == g) {
            *kind = PARAMKIND_LINEAR;
            *centred = TRUE;
            *offset = 0.5;
            return;
        }
    for (const GUID& g : kLinear)
        if (type == g) {
            *kind = PARAMKIND_LINEAR;
            *offset = -1.0;
            return;
        }
}

// Counts a reader in for its call; busy() tells it to give up at once.
class CAudParamCollection::Reader {
public:
    explicit Reader(CAudParamCollection& c) : m_c(c) { m_c.m_readers.fetch_add(1, std::memory_order_seq_cst); }
    ~Reader() { m_c.m_readers.fetch_sub(1, std::memory_order_release); }
    bool Busy() const { return m_c.m_writerBusy.load(std::memory_order_seq_cst) != 0; }

private:
    CAudParamCollection& m_c;
};

// Raises the busy counter and waits until the readers inside have left.
class CAudParamCollection::Writer {
public:
    explicit Writer(CAudParamCollection& c) : m_c(c) {
        m_c.m_writerBusy.fetch_add(1, std::memory_order_seq_cst);
        while (m_c.m_readers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
    ~Writer() { m_c.m_writerBusy.fetch_sub(1, std::memory_order_release); }

private:
    CAudParamCollection& m_c;
};

CAudParamCollection::CAudParamCollection(IUnknown* doc, IHostTimeSource* time)
    : m_doc(doc), m_time(time), m_tracks(this, 0) {
    m_doc->AddRef();
}

CAudParamCollection::~CAudParamCollection() {
    {
        Writer w(*this);
        for (LONG i = ParamCount() - 1; i >= 0; --i) RemoveParam(i);
    }
    m_doc->Release();
}

HRESULT CAudParamCollection::Create(CAudParamCollection** out, IUnknown* doc, IHostTimeSource* time) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!doc) return E_POINTER;
    auto* c = new (std::nothrow) CAudParamCollection(doc, time);
    if (!c) return EngineFail(E_OUTOFMEMORY);
    *out = c;
    return S_OK;
}

HRESULT NewAudParamCollection(DWORD, IUnknown* automationDoc, IHostTimeSource* time, CAudParamCollection** out) {
    return CAudParamCollection::Create(out, automationDoc, time);
}

STDMETHODIMP CAudParamCollection::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMediaParams) *object = static_cast<IMediaParams*>(this);
    else if (riid == IID_IMediaParamInfo) *object = static_cast<IMediaParamInfo*>(this);
    else if (riid == IID_IMediaParamsCapture) *object = static_cast<IMediaParamsCapture*>(this);
    else if (riid == IID_IAudParamCollection) *object = static_cast<IMediaParams*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CAudParamCollection::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

STDMETHODIMP_(ULONG) CAudParamCollection::Release() {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---- structure ----

void CAudParamCollection::Classify(LONG index, IUnknown* connection, BOOL applyOffset) {
    GUID type = GUID_NULL;
    LinkParamType(connection, &type);
    LONG kind;
    BOOL centred;
    double offset;
    ClassifyParamType(type, &kind, &centred, &offset);
    if (!applyOffset) {
        if (CAutoTrack* t = m_tracks.Track(index)) t->SetRange(0.0f, 1.0f, kind);
    } else if (centred) {
        LinkSetInitialOffset(connection, 0.5);
    } else if (kind == PARAMKIND_FADER) {
        LinkSetInitialOffset(connection, kUnityFader);
    }
}

HRESULT CAudParamCollection::AddParam(LPCWSTR name, double neutral, const CollectionParamAttributes& a) {
    const LONG index = ParamCount();
    IUnknown* connection = nullptr;
    HRESULT hr = LinkCreate(m_doc, DWORD(index), name, neutral, a, MediaParamsFace(), &connection);
    if (FAILED(hr)) return EngineFail(hr);
    {
        Writer w(*this);
        try {
            m_params.push_back(Param{connection, LinkAsAudio(connection)});
        } catch (const std::bad_alloc&) {
            connection->Release();
            return EngineFail(E_OUTOFMEMORY);
        }
        hr = m_tracks.AddTrack(float(neutral));
        if (FAILED(hr)) {
            // Without its track the parameter cannot stand: it goes again.
            LinkSetTarget(m_params.back().audio, nullptr, 0);
            m_params.back().connection->Release();
            m_params.pop_back();
            return EngineFail(hr);
        }
    }
    Classify(index, connection, FALSE);
    if (a.connectionType != kDefaultConnectionType) LinkBind(connection);
    hr = LinkHasGroup(connection);
    if (hr == S_OK) Classify(-1, connection, TRUE);
    return hr;
}

HRESULT CAudParamCollection::AppendParam(IUnknown* connection) {
    if (!connection) return E_INVALIDARG;
    double neutral = 0.0;
    LinkNeutral(connection, &neutral);
    {
        Writer w(*this);
        try {
            m_params.push_back(Param{nullptr, nullptr});
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY);
        }
        const HRESULT hr = m_tracks.AddTrack(float(neutral));
        if (FAILED(hr)) {
            m_params.pop_back();
            return EngineFail(hr);
        }
    }
    ReplaceParam(ParamCount() - 1, connection);
    return S_OK;
}

void CAudParamCollection::ReplaceParam(LONG index, IUnknown* connection) {
    if (index < 0 || index >= ParamCount() || !connection) return;
    connection->AddRef();
    void* audio = LinkAsAudio(connection);
    if (audio && !LinkTargetIs(audio, MediaParamsFace())) LinkSetTarget(audio, MediaParamsFace(), DWORD(index));
    Param old;
    {
        Writer w(*this);
        old = m_params[size_t(index)];
        m_params[size_t(index)] = Param{connection, audio};
    }
    if (old.connection) {
        if (old.audio && LinkTargetIs(old.audio, MediaParamsFace())) LinkSetTarget(old.audio, nullptr, 0);
        old.connection->Release();
    }
    Classify(index, connection, FALSE);
    if (LinkHasGroup(connection) == S_OK) {
        Classify(-1, connection, TRUE);
        LinkNotifyGroupValue(connection);
    }
}

HRESULT CAudParamCollection::RemoveParam(LONG index) {
    Param old;
    HRESULT hr;
    {
        Writer w(*this);
        if (index < 0 || index >= ParamCount()) return E_INVALIDARG;
        old = m_params[size_t(index)];
        m_params.erase(m_params.begin() + index);
        hr = m_tracks.RemoveTrack(index);
    }
    if (old.connection) {
        if (old.audio && LinkTargetIs(old.audio, MediaParamsFace())) LinkSetTarget(old.audio, nullptr, 0);
        old.connection->Release();
    }
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CAudParamCollection::RemoveAllParams() {
    for (LONG i = ParamCount() - 1; i >= 0; --i) RemoveParam(i);
    return S_OK;
}

HRESULT CAudParamCollection::UnadviseAll() {
    for (const Param& p : m_params) {
        if (!p.connection) return E_POINTER;
        LinkUnadvise(p.connection);
    }
    return S_OK;
}

HRESULT CAudParamCollection::AdviseAll() {
    for (const Param& p : m_params) {
        if (!p.connection) return E_POINTER;
        if (LinkHasGroup(p.connection) == S_FALSE) LinkBind(p.connection);
    }
    return S_OK;
}

HRESULT CAudParamCollection::GetConnection(LONG index, IUnknown** connection) {
    if (!connection || index < 0 || index >= ParamCount()) return E_INVALIDARG;
    *connection = m_params[size_t(index)].connection;
    if (*connection) (*connection)->AddRef();
    return S_OK;
}

// ---- the audio path ----

LONG CAudParamCollection::SetPosition(LONGLONG samples, BOOL relative) {
    Reader r(*this);
    if (r.Busy()) return S_OK;
    m_tracks.SetPosition(LONG(samples), relative);
    return 1;
}

BOOL CAudParamCollection::IsParamHeld(LONG index) {
    CAutoTrack* t = m_tracks.Track(index);
    return t ? t->IsHeld() : FALSE;
}

BOOL CAudParamCollection::IsParamConstant(LONG index) {
    CAutoTrack* t = m_tracks.Track(index);
    return t ? t->IsConstant() : FALSE;
}

void CAudParamCollection::PanGains(double p, BOOL balance, double* l, double* r) const {
    float fl = 0, fr = 0;
    if (balance) ComputeBalanceGains(float(p), &fl, &fr);
    else ComputePanGains(float(p), &fl, &fr, m_panLaw.load(std::memory_order_relaxed));
    *l = fl;
    *r = fr;
}

double CAudParamCollection::PanValue(LONG pan, double value) const {
    const double offset = LinkOffset(m_params[size_t(pan)].audio, 0.5);
    return std::clamp(double(ApplyBipolarOffset(float(value), float(offset))), 0.0, 1.0);
}

HRESULT CAudParamCollection::GetStereoGains(LONG volume, LONG pan, LONG mute, BOOL balance, double* left, double* right) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    const LONG n = ParamCount();
    if (!left || !right || volume >= n || pan >= n || mute >= n) return E_INVALIDARG;
    *left = *right = 0.0;
    auto value = [&](LONG i) {
        CAutoTrack* t = m_tracks.Track(i);
        return t ? double(t->GetValue()) : 0.0;
    };
    if (mute >= 0 && value(mute) >= 0.5) return S_OK;
    double l = 1.0, rr = 1.0;
    if (pan >= 0) PanGains(PanValue(pan, value(pan)), balance, &l, &rr);
    if (volume >= 0) {
        const double g = value(volume) * FaderPositionToGain(float(LinkOffset(m_params[size_t(volume)].audio, kUnityFader)));
        l *= g;
        rr *= g;
    }
    *left = l;
    *right = rr;
    return S_OK;
}

HRESULT CAudParamCollection::GetStereoGainSteps(LONG volume, LONG pan, LONG mute, BOOL balance, double* left1,
                                                double* right1, double* left2, double* right2, DWORD frames) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    const LONG n = ParamCount();
    if (volume >= n || pan >= n || mute >= n) return E_INVALIDARG;
    double out[4] = {0, 0, 0, 0};
    auto finish = [&](HRESULT hr) {
        if (left1) *left1 = out[0];
        if (right1) *right1 = out[1];
        if (left2) *left2 = out[2];
        if (right2) *right2 = out[3];
        return hr;
    };
    const bool volumeMoves = volume >= 0 && LinkEnvelopeFlag(m_params[size_t(volume)].audio);
    const bool panMoves = pan >= 0 && LinkEnvelopeFlag(m_params[size_t(pan)].audio);
    CAutoTrack* muteTrack = m_tracks.Track(mute);
    if ((!volumeMoves && !panMoves) || (muteTrack && muteTrack->GetValue() >= 0.5f)) return finish(S_FALSE);
    if (frames < 1) frames = 1;

    double v = 1.0, d1 = 0.0, d2 = 0.0, g = 1.0;
    CAutoTrack* vt = volume >= 0 ? m_tracks.Track(volume) : nullptr;
    if (vt) {
        g = FaderPositionToGain(float(LinkOffset(m_params[size_t(volume)].audio, kUnityFader)));
        if (!vt->IsHeld()) vt->TryGetSteps(&v, &d1, &d2);
        else v = vt->GetValue();
        v *= g;
        d1 *= g;
        d2 *= g;
        if (v == 0.0 && d1 == 0.0 && d2 == 0.0) return finish(S_FALSE);
    }
    CAutoTrack* pt = pan >= 0 ? m_tracks.Track(pan) : nullptr;
    if (!pt) {
        out[0] = out[1] = d1;
        out[2] = out[3] = d2;
    } else {
        double p = 0.0, p1 = 0.0, p2 = 0.0;
        if (!pt->IsHeld()) pt->TryGetSteps(&p, &p1, &p2);
        else p = pt->GetValue();
        const double pc = PanValue(pan, p);
        if (p1 == 0.0 && p2 == 0.0) {
            double lp, rp;
            PanGains(pc, balance, &lp, &rp);
            out[0] = lp * d1;
            out[1] = rp * d1;
            out[2] = lp * d2;
            out[3] = rp * d2;
        } else {
            // A moving pan: one straight ramp from the gains here to the gains at the buffer's end.
            const LONG e = pt->GetPosition() + LONG(frames);
            const double ve = vt && !vt->IsHeld() ? vt->TryValueAt(e) * g : v;
            const double pce = PanValue(pan, pt->TryValueAt(e));
            double ls, rs, le, re;
            PanGains(pc, balance, &ls, &rs);
            PanGains(pce, balance, &le, &re);
            out[0] = (le * ve - ls * v) / double(frames);
            out[1] = (re * ve - rs * v) / double(frames);
        }
    }
    const bool any = out[0] != 0.0 || out[1] != 0.0 || out[2] != 0.0 || out[3] != 0.0;
    return finish(any ? S_OK : S_FALSE);
}

HRESULT CAudParamCollection::GetSurroundParams(LONG volume, LONG first, LONG extra, LONG packed, AudSurroundParams* out) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    const LONG n = ParamCount();
    if (!out || volume >= n || first >= n || extra >= n || packed >= n || (first >= 0 && first + 4 >= n))
        return E_INVALIDARG;
    auto value = [&](LONG i) {
        CAutoTrack* t = m_tracks.Track(i);
        return t ? double(t->GetValue()) : 0.0;
    };
    if (volume >= 0)
        out->volume = value(volume) * FaderPositionToGain(float(LinkOffset(m_params[size_t(volume)].audio, kUnityFader)));
    if (first >= 0) {
        out->surround1 = value(first);
        out->surround2 = value(first + 1);
        out->surround3 = value(first + 2);
        out->surround4 = value(first + 3);
        out->surround5 = value(first + 4);
    }
    if (extra >= 0) out->extra = value(extra);
    if (packed >= 0 && m_params[size_t(packed)].audio) {
        // The panners' controls send the speaker code on their 0..65535 range, normalized.
        out->packed = LONG(SpeakerCodeOfParamValue(LinkLastValue(m_params[size_t(packed)].audio)));
    }
    return S_OK;
}

HRESULT CAudParamCollection::HasEnvelope(const GUID* type) {
    if (!type) return FALSE;
    for (const Param& p : m_params) {
        if (!p.connection) return FALSE;
        GUID t = GUID_NULL;
        const HRESULT hr = LinkParamType(p.connection, &t);
        if (FAILED(hr)) return EngineFail(hr);
        if (t == *type && LinkGroupHasEnvelope(p.connection) == S_OK) return TRUE;
    }
    return FALSE;
}

LONG CAudParamCollection::GetChangeTime() {
    Reader r(*this);
    if (r.Busy()) return autoparam::kNoTime;
    return m_tracks.GetChangeTime();
}

LONG CAudParamCollection::GetNextChangeTime() {
    Reader r(*this);
    if (r.Busy()) return autoparam::kNoTime;
    return m_tracks.GetNextChangeTime();
}

void CAudParamCollection::RebuildChangeTimes() {
    Reader r(*this);
    if (!r.Busy()) m_tracks.Rebuild();
}

HRESULT CAudParamCollection::RefTimeToSamples(LONGLONG time, LONG* samples) {
    if (!samples) return E_POINTER;
    DWORD rate = 0;
    const HRESULT hr = LinkDocSampleRate(m_doc, &rate);
    if (FAILED(hr)) return EngineFail(hr);
    *samples = RefTimeToSampleCount(time, rate, FALSE);
    return S_OK;
}

LONG CAudParamCollection::GetHostTime() { return m_time ? m_time->GetHostTime() : 0; }

DWORD CAudParamCollection::GetSampleRate() {
    DWORD rate = 0;
    const HRESULT hr = LinkDocSampleRate(m_doc, &rate);
    if (FAILED(hr)) EngineFail(hr);
    return rate;
}

// ---- media-parameter faces ----

STDMETHODIMP CAudParamCollection::GetParamCount(DWORD* count) {
    if (!count) return EngineFail(E_INVALIDARG);
    *count = DWORD(ParamCount());
    return S_OK;
}

HRESULT CAudParamCollection::GetParamRange(DWORD index, AutoParamInfo* info) {
    if (!info || index >= DWORD(ParamCount())) return EngineFail(E_INVALIDARG);
    *info = AutoParamInfo{};
    IUnknown* c = m_params[index].connection;
    if (!c) return EngineFail(E_POINTER);
    GUID type = GUID_NULL;
    HRESULT hr = LinkParamType(c, &type);
    if (FAILED(hr)) return EngineFail(hr);
    info->mpType = type == kMute ? MPT_BOOL : MPT_FLOAT;
    info->mpdMinValue = 0.0f;
    info->mpdMaxValue = 1.0f;
    double neutral = 0.0;
    hr = LinkNeutral(c, &neutral);
    if (FAILED(hr)) return EngineFail(hr);
    info->mpdNeutralValue = float(neutral);
    CopyText(info->szUnitText, IsDb(type) ? u"dB" : u"%");
    return S_OK;
}

BOOL LinkCollectionRange(IUnknown* target, DWORD index, AutoParamInfo* info) {
    auto* own = dynamic_cast<CAudParamCollection*>(target);
    return own && SUCCEEDED(own->GetParamRange(index, info)) ? TRUE : FALSE;
}

STDMETHODIMP CAudParamCollection::GetParamInfo(DWORD index, MP_PARAMINFO* info) {
    if (!info) return EngineFail(E_INVALIDARG);
    AutoParamInfo range;
    HRESULT hr = GetParamRange(index, &range);
    if (FAILED(hr)) return hr;
    info->mpType = static_cast<MP_TYPE>(range.mpType);
    info->mopCaps = range.mopCaps;
    info->mpdMinValue = range.mpdMinValue;
    info->mpdMaxValue = range.mpdMaxValue;
    info->mpdNeutralValue = range.mpdNeutralValue;
    std::memcpy(info->szUnitText, range.szUnitText, sizeof range.szUnitText);
    hr = LinkLabel(m_params[index].connection, info->szLabel);
    if (FAILED(hr)) return EngineFail(hr);
    return S_OK;
}

STDMETHODIMP CAudParamCollection::GetNumTimeFormats(DWORD* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CAudParamCollection::GetSupportedTimeFormat(DWORD, GUID* format) {
    if (!format) return E_POINTER;
    *format = GUID_TIME_REFERENCE;
    return S_OK;
}

STDMETHODIMP CAudParamCollection::GetCurrentTimeFormat(GUID* format, DWORD*) {
    if (!format) return E_POINTER;
    *format = GUID_TIME_REFERENCE;
    return S_OK;
}

STDMETHODIMP CAudParamCollection::GetParam(DWORD index, MP_DATA* value) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    if (!value || index >= DWORD(ParamCount())) return EngineFail(E_INVALIDARG);
    CAutoTrack* t = m_tracks.Track(LONG(index));
    if (!t) return E_FAIL;
    *value = t->GetValue();
    return S_OK;
}

STDMETHODIMP CAudParamCollection::SetParam(DWORD index, MP_DATA value) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    if (index >= DWORD(ParamCount())) return EngineFail(E_INVALIDARG);
    CAutoTrack* t = m_tracks.Track(LONG(index));
    if (!t) return E_FAIL;
    return t->SetValue(value);
}

STDMETHODIMP CAudParamCollection::AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* segments) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    if (index >= DWORD(ParamCount()) || (count && !segments)) return EngineFail(E_INVALIDARG);
    CAutoTrack* t = m_tracks.Track(LONG(index));
    if (!t) return E_FAIL;
    static_assert(sizeof(MP_ENVELOPE_SEGMENT) == sizeof(AutoEnvelopeSegment));
    const HRESULT hr = t->AddEnvelope(count, reinterpret_cast<const AutoEnvelopeSegment*>(segments));
    m_tracks.Refind();
    return hr;
}

STDMETHODIMP CAudParamCollection::FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    if (index >= DWORD(ParamCount())) return EngineFail(E_INVALIDARG);
    CAutoTrack* t = m_tracks.Track(LONG(index));
    if (!t) return E_FAIL;
    t->FlushEnvelope(start, end);
    m_tracks.Refind();
    return S_OK;
}

STDMETHODIMP CAudParamCollection::SetTimeFormat(GUID format, DWORD) {
    return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CAudParamCollection::ParamBeginCapture(DWORD index, REFERENCE_TIME time, DWORD punch) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    if (index >= DWORD(ParamCount())) return E_UNEXPECTED;
    m_tracks.BeginCapture(LONG(index), time, punch);
    return S_OK;
}

STDMETHODIMP CAudParamCollection::ParamEndCapture(DWORD index, REFERENCE_TIME time, DWORD punch) {
    Reader r(*this);
    if (r.Busy()) return E_ACCESSDENIED;
    if (index >= DWORD(ParamCount())) return E_UNEXPECTED;
    m_tracks.EndCapture(LONG(index), time, punch);
    return S_OK;
}
