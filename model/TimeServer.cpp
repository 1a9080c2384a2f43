/*
 * Converts between seconds, samples and musical ticks through a tempo map and a meter map that the
 * server owns, and keeps the current time. Exact positions are fixed-point ticks, 65536 to a whole
 * tick. The create functions build the server with both maps and then hand the caller a reference;
 * the last Release destroys all three. While the engine runs on this server, queries for the
 * current time first refresh m_currentTime from the engine; otherwise they answer with the stored
 * value. Plug-in time records pass through a CXTime, whose converter leads the two record
 * functions back to the server's maps.
 */
#include "model/TimeServer.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "model/CallbackTimers.h"
#include "model/MeterMap.h"
#include "model/PlayPositionCache.h"
#include "model/SmpteConv.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "model/engine/ProjectServices.h"

namespace {


// A double holds 2^63 exactly, while LLONG_MAX would round up to it, so the range tests compare
// with this value.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3) and saturates. The range is tested
// before the cast because casting a double that does not fit is undefined. The lower test is
// strict since -2^63 itself fits in a LONGLONG; the upper one is not, since 2^63 does not.
LONGLONG RoundHalfAwaySat(double x) {
    if (std::isnan(x)) return 0;
    x = x > 0 ? x + 0.5 : x - 0.5;
    if (x >= kTwoTo63) return LLONG_MAX;
    if (x < -kTwoTo63) return LLONG_MIN;
    return static_cast<LONGLONG>(x);
}

// A sum overflows only when both operands have the same sign, so the sign of a tells which end to
// return.
LONGLONG AddSat(LONGLONG a, LONGLONG b) {
    LONGLONG r;
    if (__builtin_add_overflow(a, b, &r)) return a > 0 ? LLONG_MAX : LLONG_MIN;
    return r;
}

// A difference overflows only when the operands differ in sign, so a negative b means the result
// was too large and a positive b that it was too small.
LONGLONG SubSat(LONGLONG a, LONGLONG b) {
    LONGLONG r;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? LLONG_MAX : LLONG_MIN;
    return r;
}

LONG ClampToLong(LONGLONG v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(v);
}

// Whole ticks of fixed-point ticks, half a tick up.
LONG RoundedTicks(LONGLONG fixed) { return ClampToLong((fixed >> 16) + ((fixed >> 15) & 1)); }

// Only a hint: the map uses it when the time lies in that entry's span and searches otherwise, so
// an outdated index costs time but not correctness. -1 means no hint.
LONG PlayTempoHint() { return g_playCacheActive.load(std::memory_order_relaxed) ? g_playTempoIndex.load() : -1; }

// A time server behind a converter, AddRef'ed; null when the converter is none.
ITimeServer* TimeServerOf(const CXTime& time) {
    ITimeConvert* conv = time.PeekConverter();
    ITimeServer* server = nullptr;
    if (conv && FAILED(conv->QueryInterface(IID_ITimeServer, reinterpret_cast<void**>(&server)))) server = nullptr;
    return server;
}

// Holds the time server's reference for the length of a scope. The maps are handed out without
// references of their own, so use them only while this object lives. Copying is deleted because a
// second copy would release the same reference again.
class CServerRef {
public:
    explicit CServerRef(const CXTime& time) : m_server(TimeServerOf(time)) {}
    ~CServerRef() {
        if (m_server) m_server->Release();
    }
    CServerRef(const CServerRef&) = delete;
    CServerRef& operator=(const CServerRef&) = delete;
    CTempoMap* TempoMap() const { return m_server ? m_server->GetTempoMap() : nullptr; }
    CMeterMap* MeterMap() const { return m_server ? m_server->GetMeterMap() : nullptr; }

private:
    ITimeServer* m_server;
};

// The converter for a record's rate code; another code keeps the converter's defaults.
void SetupSmpteFromRateCode(CSmpteConv* conv, SHORT code) {
    switch (code) {
    case MFX_SMPTE_24: conv->SetFormat(SMPTE_24, 0.0); break;
    case MFX_SMPTE_25: conv->SetFormat(SMPTE_25, 0.0); break;
    case MFX_SMPTE_2997: conv->SetFormat(SMPTE_30, 29.97); break;
    case MFX_SMPTE_2997_DROP: conv->SetFormat(SMPTE_30DROP, 29.97); break;
    case MFX_SMPTE_30: conv->SetFormat(SMPTE_30, 30.0); break;
    case MFX_SMPTE_30_DROP: conv->SetFormat(SMPTE_30DROP, 30.0); break;
    default: break;
    }
}

// The converter for the project's SMPTE format; returns the record's rate code.
SHORT SetupSmpteFromProjectFormat(CSmpteConv* conv, LONG format) {
    // The project's format numbers are not the record's rate codes: project format 4 becomes code
    // 3 and format 5 becomes code 2, so neither may be stored in place of the other. Format 3 and
    // unknown values take the default, 30 frames per second without drop.
    switch (format) {
    case 0: conv->SetFormat(SMPTE_24, 0.0); return MFX_SMPTE_24;
    case 1: conv->SetFormat(SMPTE_25, 0.0); return MFX_SMPTE_25;
    case 2: conv->SetFormat(SMPTE_30DROP, 30.0); return MFX_SMPTE_30_DROP;
    case 4: conv->SetFormat(SMPTE_30DROP, 29.97); return MFX_SMPTE_2997_DROP;
    case 5: conv->SetFormat(SMPTE_30, 29.97); return MFX_SMPTE_2997;
    default: conv->SetFormat(SMPTE_30, 0.0); return MFX_SMPTE_30;
    }
}

// The offset is a frame count, so at 30 frames per second an offset of 90 gives 3.0 seconds.
// Without a map there is no offset.
double SmpteOffsetSeconds(const CTempoMap* map) {
    return map ? map->GetSmpteOffset() / map->GetSmpteFrameRate() : 0.0;
}

}  // namespace



// ---- Lifetime ------------------------------------------------------------------------------------

CTimeServer::CTimeServer() = default;

// Also runs when creation fails halfway, in which case either map may be null.
CTimeServer::~CTimeServer() {
    DestroyMeterMap(m_meterMap);
    DestroyTempoMap(m_tempoMap);
}

CTimeServer* CreateTimeServer(ISeqEngineTimeLink* engineLink) {
    CTimeServer* server = new (std::nothrow) CTimeServer();
    if (!server) return nullptr;
    // A null link is replaced by the absent one, because the methods use m_engineLink without
    // testing it.
    server->m_engineLink = engineLink ? engineLink : AbsentProjectServices().engineTime;
    server->m_tempoMap = CreateTempoMap(server, server->m_engineLink);
    server->m_meterMap = CreateMeterMap(server);
    if (!server->m_tempoMap || !server->m_meterMap) {
        delete server;
        return nullptr;
    }
    // The reference the caller owns. It is added only once both maps exist; before that, a failure
    // deletes the object directly.
    server->AddRef();
    return server;
}

CTimeServer* CreateTimeServerCopy(ITimeServer* source) {
    if (!source) return nullptr;
    CTimeServer* server = new (std::nothrow) CTimeServer();
    if (!server) return nullptr;
    LONGLONG now = 0;
    // For a source the engine is running on, this call first fetches the engine's position, so the
    // copy starts from the present time. The copy is a different object from the one the engine
    // names, so its own time then stands still until it is set.
    source->GetMidiUTicks(&now);
    server->m_currentTime = now;
    server->m_timebase = source->GetTimebase();
    server->m_sampleRate = source->GetSampleRate();
    CTempoMap* tempo = source->GetTempoMap();
    CMeterMap* meter = source->GetMeterMap();
    // The copy answers to the source's engine.
    server->m_engineLink = tempo ? tempo->GetEngineLink() : AbsentProjectServices().engineTime;
    // The clones take the new server as their owner, which is where they get their sample rate. A
    // source without a map gives the copy a newly created one.
    server->m_tempoMap = tempo ? tempo->Clone(server) : CreateTempoMap(server, server->m_engineLink);
    server->m_meterMap = meter ? meter->Clone(server) : CreateMeterMap(server);
    if (!server->m_tempoMap || !server->m_meterMap) {
        delete server;
        return nullptr;
    }
    server->AddRef();
    return server;
}

STDMETHODIMP CTimeServer::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // Several bases derive from IUnknown, so the cast names one of them. COM identity requires
    // that IUnknown is always answered with the same pointer. The other faces are separate base
    // subobjects, each needing its own cast.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITimeServer) || IsEqualIID(riid, IID_ITimeConvert))
        *object = static_cast<ITimeServer*>(this);
    else if (IsEqualIID(riid, IID_IMfxTempoMap))
        *object = static_cast<IMfxTempoMap*>(this);
    else if (IsEqualIID(riid, IID_IMfxMeterMap))
        *object = static_cast<IMfxMeterMap*>(this);
    else if (IsEqualIID(riid, IID_IMfxTimeConverter))
        *object = static_cast<IMfxTimeConverter*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CTimeServer::AddRef() { return static_cast<ULONG>(++m_cRef); }

// The count is kept in a local because no member may be read after the delete.
STDMETHODIMP_(ULONG) CTimeServer::Release() {
    LONG n = --m_cRef;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// ---- Conversions ---------------------------------------------------------------------------------

LONG CTimeServer::TempoIndexForTime960(LONGLONG time960) {
    return m_tempoMap->FindEntryAtTimeNear(time960, PlayTempoHint());
}

LONG CTimeServer::TempoIndexForTicks(LONG ticks) { return m_tempoMap->FindEntryAtTicksNear(ticks, PlayTempoHint()); }

// The length is the difference between two positions, so tempo changes between start and end are
// counted correctly. With a start of 0 the subtraction is skipped and the result is the position
// itself.
STDMETHODIMP_(LONGLONG) CTimeServer::ToUTicks(double seconds, double startSeconds) {
    auto fixedAt = [this](double s) -> LONGLONG {
        // GetEntry returns a copy, which this reference keeps alive to the end of the lambda. A
        // negative time is looked up as 0, but x below still uses the true value, so the result
        // runs on below zero at the first tempo.
        const TempoEntry& e = m_tempoMap->GetEntry(TempoIndexForTime960(SecondsToTime960(s)));
        double q = static_cast<double>(MicrosPerQuarter(e.tempo));
        double x = s * 1000000.0 - e.micros;
        // 62914560 is 960 x 65536, the fixed-point ticks in a quarter. At 120 BPM q is 500000, so
        // 1 second past the entry gives 2 quarters, 125829120, which is 1920 whole ticks.
        return AddSat(static_cast<LONGLONG>(e.tick) * 65536, RoundHalfAwaySat(x / q * 62914560.0));
    };
    LONGLONG result = fixedAt(startSeconds + seconds);
    if (startSeconds != 0.0) result = SubSat(result, fixedAt(startSeconds));
    return result;
}

STDMETHODIMP_(double) CTimeServer::ToSeconds(LONGLONG ticks, LONGLONG startTicks) {
    auto secondsAt = [this](LONGLONG t) -> double {
        const TempoEntry& e = m_tempoMap->GetEntry(TempoIndexForTicks(RoundedTicks(t)));
        double q = static_cast<double>(MicrosPerQuarter(e.tempo));
        // The difference is taken in 128 bits so that a position near the 64-bit limits cannot
        // overflow. It can be slightly negative, because the entry was chosen by the rounded tick.
        double offset = static_cast<double>(static_cast<__int128>(t) - static_cast<__int128>(e.tick) * 65536);
        // The last factor is 1 / 62914560, turning fixed-point ticks into quarters. At 120 BPM,
        // 1920 ticks past the entry add 2 x 0.5 = 1.0 second.
        return static_cast<double>(e.time960) * 1.0416666666666667e-9 + offset * (q * 1e-6) * 1.5894571940104166e-8;
    };
    double result = secondsAt(AddSat(startTicks, ticks));
    if (startTicks != 0) result -= secondsAt(startTicks);
    return result;
}

// True when the engine names this very object as its time server and the sequencer is busy.
// Because && stops early, the engine is not asked whether it is busy on behalf of any other
// server.
BOOL CTimeServer::IsEngineTimeServer() {
    ISeqEngineTimeLink* link = m_engineLink;
    // IsSequencerBusy last: it has a side effect in the engine.
    return link->GetEngineTimeServer() == static_cast<ITimeServer*>(this) && link->IsSequencerBusy();
}

STDMETHODIMP CTimeServer::GetMidiUTicks(LONGLONG* ticks) {
    if (!ticks) return E_POINTER;
    // Widened before multiplying, since 32768 ticks, about 34 quarters, would already overflow 32
    // bits. The position is stored, so it remains the current time after the engine stops.
    if (IsEngineTimeServer()) m_currentTime = static_cast<LONGLONG>(m_engineLink->GetEnginePosition()) * 65536;
    *ticks = m_currentTime;
    return S_OK;
}

LONGLONG CTimeServer::QuantisedRefTime(LONGLONG fixedTicks) {
    // Through whole samples, as the audio engine sees the time.
    CXTime t(this, fixedTicks);
    LONG rate = m_sampleRate;
    // Converted to double first so that the division keeps the fraction. The result moves in steps
    // of one sample, about 208 units of 100 ns at 48000 samples per second.
    double seconds = static_cast<double>(t.GetSamples(nullptr, 0)) / rate;
    return SecondsToRefTime(seconds);
}

STDMETHODIMP CTimeServer::GetMidiRefTime(LONGLONG* refTime) {
    if (!refTime) return E_POINTER;
    ISeqEngineTimeLink* link = m_engineLink;
    if (IsEngineTimeServer()) {
        LONGLONG cached = 0;
        // The cached time is in fixed-point ticks and is rounded to a whole tick, matching the
        // whole-tick position used when there is no cache: 98304 (1.5 ticks) becomes 131072 (2
        // ticks).
        if (link->GetEngineNowCache(&cached))
            m_currentTime = static_cast<LONGLONG>(RoundedTicks(cached)) * 65536;
        else
            m_currentTime = static_cast<LONGLONG>(link->GetEnginePosition()) * 65536;
    }
    *refTime = QuantisedRefTime(m_currentTime);
    return S_OK;
}

// Either pointer may be null. Both engine positions are converted with this server's tempo map,
// whether or not the engine runs on it, and m_currentTime is left alone.
STDMETHODIMP CTimeServer::GetMidiClockTimes(LONGLONG* clockRefTime, LONGLONG* pumpRefTime) {
    LONG clock = 0, pump = 0;
    m_engineLink->GetEnginePositionRecord(&clock, &pump);
    if (clockRefTime) *clockRefTime = QuantisedRefTime(static_cast<LONGLONG>(clock) * 65536);
    if (pumpRefTime) *pumpRefTime = QuantisedRefTime(static_cast<LONGLONG>(pump) * 65536);
    return S_OK;
}

STDMETHODIMP CTimeServer::SetSampleRate(LONG rate) {
    // QuantisedRefTime divides by the rate, so 0 must not get in.
    if (rate < 1) return E_INVALIDARG;
    m_sampleRate = rate;
    return S_OK;
}

STDMETHODIMP_(LONG) CTimeServer::GetSampleRate() { return m_sampleRate; }

STDMETHODIMP_(LONG) CTimeServer::RefTime2Sample(LONGLONG refTime) { return RefTimeToSamples(refTime, m_sampleRate, TRUE); }

STDMETHODIMP CTimeServer::SetTimer(ITimerCallback* callback, void* cookie, int timeoutMsecs) {
    return GetCallbackTimers().SetTimer(callback, cookie, timeoutMsecs);
}

// ---- ITimeServer ---------------------------------------------------------------------------------

STDMETHODIMP CTimeServer::SetTimebase(LONG ppq) {
    if (ppq < 48 || ppq > 960 || ppq % 24 != 0) return E_INVALIDARG;
    m_timebase = ppq;
    return S_OK;
}

STDMETHODIMP_(LONG) CTimeServer::GetTimebase() { return m_timebase; }

STDMETHODIMP_(CTempoMap*) CTimeServer::GetTempoMap() { return m_tempoMap; }

STDMETHODIMP_(CMeterMap*) CTimeServer::GetMeterMap() { return m_meterMap; }

// While the engine runs on this server, the next query for the current time overwrites the value
// set here.
STDMETHODIMP CTimeServer::SetNowSeconds(double seconds) {
    CXTime t;
    t.InitSeconds(this, seconds);
    m_currentTime = t.GetFixedTicks(nullptr);
    return S_OK;
}

STDMETHODIMP CTimeServer::ConvertTimeFormat(MfxTimeValue* value, DWORD format) {
    if (!value) return E_POINTER;
    // Comes before the format check, so a record already in the requested format succeeds
    // untouched, whatever that format is.
    if (value->format == format) return S_OK;
    // A format this side does not know would leave the record claiming what it does not hold.
    if (format > MFX_TIME_SMPTE_ABS || value->format > MFX_TIME_SMPTE_ABS) return E_INVALIDARG;
    CXTime t(this, 0);
    // The order matters: the value must be read while the record still names its old format, and
    // ToMfxTime picks the field to write by the new one.
    SetFromMfxTime(&t, value);
    value->format = format;
    ToMfxTime(t, value);
    return S_OK;
}

// ---- Plug-in faces -------------------------------------------------------------------------------

STDMETHODIMP_(LONG) CTimeServer::TicksToMs(LONG ticks) { return m_tempoMap->TicksToSamples(ticks, 1000); }

// A sample rate of 1000 makes one sample one millisecond, here and in TicksToMs: at a steady 120
// BPM, 1500 ms is 3 quarters, 2880 ticks.
STDMETHODIMP_(LONG) CTimeServer::MsToTicks(LONG ms) { return m_tempoMap->SamplesToTicks(nullptr, ms, 1000); }

STDMETHODIMP_(LONG) CTimeServer::GetTicksPerQuarter() { return kTicksPerQuarter; }

STDMETHODIMP_(LONG) CTimeServer::GetTempoIndexAt(LONG ticks) { return m_tempoMap->FindEntryAtTicks(ticks); }

STDMETHODIMP_(LONG) CTimeServer::GetTempoCount() { return m_tempoMap->GetCount(); }

STDMETHODIMP CTimeServer::GetTempoAt(LONG index, LONG* tick, LONG* tempo) {
    if (!tick || !tempo) return E_POINTER;
    // The map would answer an index outside the range with its nearest entry, so the caller's
    // mistake has to be caught here.
    if (index < 0 || index >= m_tempoMap->GetCount()) return E_INVALIDARG;
    const TempoEntry& e = m_tempoMap->GetEntry(index);
    *tick = e.tick;
    *tempo = e.tempo;
    return S_OK;
}

STDMETHODIMP CTimeServer::TicksToMbt(LONG ticks, LONG* measure, LONG* beat, LONG* tick) {
    if (!measure || !beat || !tick) return E_POINTER;
    m_meterMap->TicksToMbt(ticks, measure, beat, tick);
    return S_OK;
}

STDMETHODIMP_(LONG) CTimeServer::MbtToTicks(LONG measure, LONG beat, LONG tick) {
    LONG out = 0;
    m_meterMap->MbtToTicks(&out, measure, beat, tick);
    return out;
}

STDMETHODIMP_(LONG) CTimeServer::GetMeterIndexAt(LONG ticks) { return m_meterMap->FindEntryAtTicks(ticks); }

STDMETHODIMP_(LONG) CTimeServer::GetMeterCount() { return m_meterMap->GetCount(); }

STDMETHODIMP CTimeServer::GetMeterAt(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) {
    if (!tick || !beats || !beatUnit) return E_POINTER;
    if (index < 0 || index >= m_meterMap->GetCount()) return E_INVALIDARG;
    const MeterEntry* e = m_meterMap->GetEntry(index);
    *tick = e->tick;
    *beats = e->beats;
    // Unit 5 is the thirty-second note (2^5). On this failure tick and beats have already been
    // written, while beatUnit is untouched.
    if (e->beatUnit > 5) return E_FAIL;
    *beatUnit = e->beatUnit;
    return S_OK;
}

// ---- The plug-ins' time record -------------------------------------------------------------------

void SetFromMfxTime(CXTime* time, const MfxTimeValue* value) {
    if (!time || !value) return;
    switch (value->format) {
    case MFX_TIME_NONE: time->SetSeconds(0.0); break;
    case MFX_TIME_SECONDS: time->SetSeconds(value->seconds); break;
    case MFX_TIME_SAMPLES: time->SetSamples(value->samples, 0); break;
    case MFX_TIME_TICKS: time->FromTicks(value->ticks); break;
    case MFX_TIME_FIXEDTICKS: time->SetFixedTicks(value->fixedTicks); break;
    case MFX_TIME_MBT: {
        CServerRef server(*time);
        LONG ticks = 0;
        // Bars and beats need the meter map. When the time's converter is not a time server there
        // is none, and the time becomes tick 0.
        if (CMeterMap* meter = server.MeterMap()) meter->MbtToTicks(&ticks, value->mbt.measure, value->mbt.beat, value->mbt.tick);
        time->FromTicks(ticks);
        break;
    }
    case MFX_TIME_FRAMES:
    case MFX_TIME_FRAMES_ABS:
    case MFX_TIME_SMPTE:
    case MFX_TIME_SMPTE_ABS: {
        CServerRef server(*time);
        CSmpteConv conv;
        // Both SMPTE layouts begin with the rate, so reading it through frames serves all four
        // formats.
        SetupSmpteFromRateCode(&conv, value->frames.rate);
        // Relies on the order of the format numbers: the two field formats (8, 9) come after the
        // two frame counts (6, 7).
        if (value->format >= MFX_TIME_SMPTE) {
            conv.SetHours(value->smpte.hours);
            conv.SetMinutes(value->smpte.minutes);
            conv.SetSecs(value->smpte.seconds);
            conv.SetFrames(value->smpte.frames);
            conv.SetSubframes400(value->smpte.subframes);
        } else {
            // A negative frame count is read as 0, since the converter takes an unsigned one.
            conv.SetFrameCount(value->frames.count > 0 ? static_cast<DWORD>(value->frames.count) : 0);
        }
        double seconds = conv.GetSeconds();
        // The offset is the SMPTE time at project time 0, so it is taken off here. With an offset
        // of 90 frames at 30 per second, frame 120 is 4 - 3 = 1 second. The frames are read at the
        // record's rate, the offset at the project's.
        if (value->format == MFX_TIME_FRAMES || value->format == MFX_TIME_SMPTE) seconds -= SmpteOffsetSeconds(server.TempoMap());
        time->SetSeconds(seconds);
        break;
    }
    default: break;
    }
}

// The caller sets value->format first; it selects the field written. An unknown format leaves the
// record as it is.
void ToMfxTime(const CXTime& time, MfxTimeValue* value) {
    if (!value) return;
    switch (value->format) {
    case MFX_TIME_NONE: std::memset(value->raw, 0, sizeof value->raw); break;
    case MFX_TIME_SECONDS: value->seconds = time.GetSeconds(nullptr); break;
    case MFX_TIME_SAMPLES: value->samples = time.GetSamples(nullptr, 0); break;
    case MFX_TIME_TICKS: value->ticks = time.GetRoundedTicks(nullptr); break;
    case MFX_TIME_FIXEDTICKS: value->fixedTicks = time.GetFixedTicks(nullptr); break;
    case MFX_TIME_MBT: {
        CServerRef server(time);
        // Without a meter map the record gets the start of the first measure, 1:1:0.
        LONG measure = 1, beat = 1, tick = 0;
        if (CMeterMap* meter = server.MeterMap()) meter->TicksToMbt(time.GetRoundedTicks(nullptr), &measure, &beat, &tick);
        value->mbt.measure = measure;
        value->mbt.beat = static_cast<SHORT>(beat);
        value->mbt.tick = static_cast<SHORT>(tick);
        break;
    }
    case MFX_TIME_FRAMES:
    case MFX_TIME_FRAMES_ABS:
    case MFX_TIME_SMPTE:
    case MFX_TIME_SMPTE_ABS: {
        CServerRef server(time);
        CTempoMap* map = server.TempoMap();
        CSmpteConv conv;
        // The record is written at the project's rate, replacing the rate code it came with.
        // Without a map, 3 selects plain 30 frames per second.
        SHORT code = SetupSmpteFromProjectFormat(&conv, map ? map->GetSmpteFormat() : 3);
        double seconds = time.GetSeconds(nullptr);
        // The reverse of the subtraction in SetFromMfxTime: 1 second plus a 3-second offset is
        // written as frame 120 at 30 per second.
        if (value->format == MFX_TIME_FRAMES || value->format == MFX_TIME_SMPTE) seconds += SmpteOffsetSeconds(map);
        conv.SetSeconds(seconds);
        // Clears all eight bytes, so that the frame-count form does not carry old data in its
        // reserved field.
        std::memset(value->raw, 0, sizeof value->raw);
        if (value->format <= MFX_TIME_FRAMES_ABS) {
            value->frames.rate = code;
            // A frame has 400 subframes, and the division drops a partial frame: 1234 subframes
            // count as 3 frames.
            value->frames.count = ClampToLong(conv.GetSubframeCount() / 400);
        } else {
            value->smpte.rate = code;
            value->smpte.subframes = static_cast<SHORT>(conv.GetSubframes400());
            value->smpte.frames = conv.GetFrames();
            value->smpte.seconds = conv.GetSecs();
            value->smpte.minutes = conv.GetMinutes();
            value->smpte.hours = conv.GetHours();
        }
        break;
    }
    default: break;
    }
}
