/*
 * Serves MIDI plug-ins as their host: one COM object per context that answers time, instrument,
 * port, output, pulse and notification questions for a project. Plug-ins reach each face through
 * QueryInterface, which offers several of them only when the matching service was handed in. Calls
 * mostly read the project's tempo and meter maps or pass on to a service. Incoming MIDI data and
 * sysex go the other way, to the receivers that AttachMpClient registers. The receiver list is
 * shared state under a recursive lock that is held through each delivery.
 */
#include "midiplugins/host/MidiFxContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/props/TimeHost.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/host/MapReaders.h"
#include "midiplugins/host/NameListFaces.h"
#include "midiplugins/host/SysxMpEventQueue.h"
#include "midiplugins/instruments/NameList.h"
#include "midiplugins/synth/SynthRack.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/OpenMidiOutputs.h"
#include "model/engine/ProjectServices.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"

namespace {

// These flags belong to the process, not to a context: once one context has logged an absence, the
// others stay silent about it.
std::atomic<bool> g_absentFacesLogged{false};
std::atomic<bool> g_noRackLogged{false};
std::atomic<bool> g_noDestinationsLogged{false};

}  // namespace

// The project is kept as a plain pointer with no reference taken, and most methods accept a null
// one. The buffer factory is made here and its reference given back in the destructor.
CMidiFxContext::CMidiFxContext(CSeq* project, const MidiFxContextServices& services)
    : m_project(project),
      m_services(services),
      m_pulseHolds(services.pulse),
      m_point(this, IID_IMPNotificationSink, 0, false),
      m_factory(new CIMfxBufferFactory) {}

CMidiFxContext::~CMidiFxContext() {
    // The pulse holds go back with m_pulseHolds; sinks and receivers still here are let go.
    m_point.UnadviseAll();
    // Gives back the reference AddEventReceiver took for each receiver.
    for (IUnknown* r : m_receivers) r->Release();
    m_factory->Release();
}

ULONG CMidiFxContext::Release() {
    // The count is kept in a local because the object, and its m_refs, may be gone by the time it
    // is returned.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// Faces that depend on a service are refused when the service is null, so a plug-in learns at this
// point that the host lacks it. IUnknown is answered with the tempo map's pointer each time,
// because COM compares IUnknown pointers to tell whether two faces are one object. The connection
// point is a member object with its own pointer.
STDMETHODIMP CMidiFxContext::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMfxTempoMap) GiveFace(static_cast<IMfxTempoMap*>(this), object);
    else if (riid == IID_IMfxTimeConverter) GiveFace(static_cast<IMfxTimeConverter*>(this), object);
    else if (riid == IID_IMfxMeterMap) GiveFace(static_cast<IMfxMeterMap*>(this), object);
    else if (riid == IID_IMfxKeySigMap) GiveFace(static_cast<IMfxKeySigMap*>(this), object);
    else if (riid == IID_IMfxMarkerMap || riid == IID_IMfxMarkerMap2) GiveFace(static_cast<IMfxMarkerMap2*>(this), object);
    else if (riid == IID_IMfxInputCallback && m_services.liveInput) GiveFace(static_cast<IMfxInputCallback*>(this), object);
    else if (riid == IID_IMfxInputCallbackSource && m_services.liveInput)
        GiveFace(static_cast<IMfxInputCallbackSource*>(this), object);
    else if (riid == IID_IMfxInstruments) GiveFace(static_cast<IMfxInstruments*>(this), object);
    else if (riid == IID_IMfxSelection && m_services.selection.on) GiveFace(static_cast<IMfxSelection*>(this), object);
    else if (riid == IID_IMfxInputPulse && m_services.pulse) GiveFace(static_cast<IMfxInputPulse*>(this), object);
    else if (riid == IID_IMfxDocumentFactory) GiveFace(static_cast<IMfxDocumentFactory*>(this), object);
    else if (riid == IID_ITalvoTransport) GiveFace(static_cast<ITalvoTransport*>(this), object);
    else if (riid == IID_IMPTimeInfo) GiveFace(static_cast<IMPTimeInfo*>(this), object);
    else if (riid == IID_IMfxHostOutputPorts && m_services.ports) GiveFace(static_cast<IMfxHostOutputPorts*>(this), object);
    else if (riid == IID_IMfxNotifyHost) GiveFace(static_cast<IMfxNotifyHost*>(this), object);
    else if ((riid == IID_IMPClientServices2 || riid == IID_IMPClientServices) && m_services.devices)
        GiveFace(static_cast<IMPClientServices2*>(this), object);
    else if (riid == IID_IMPAsyncOutput && m_services.outputs) GiveFace(static_cast<IMPAsyncOutput*>(this), object);
    else if (riid == IID_IMPClientInfo && m_services.documentInfo) GiveFace(static_cast<IMPClientInfo*>(this), object);
    else if (riid == IID_IMPNotificationSink) GiveFace(static_cast<IMPNotificationSink*>(this), object);
    else if (riid == IID_IConnectionPointContainer) GiveFace(static_cast<IConnectionPointContainer*>(this), object);
    else if (riid == IID_IConnectionPoint) GiveFace(static_cast<IConnectionPoint*>(&m_point), object);
    else if (riid == IID_ISM2CompClient) GiveFace(static_cast<ISM2CompClient*>(this), object);
    else {
        *object = nullptr;
        LogAbsentOnce(g_absentFacesLogged, g_sequencerEngineLog,
                      "MIDI plug-in host context: a plug-in asked for a host face that is not built yet");
        return E_NOINTERFACE;
    }
    return S_OK;
}

// ---- Tempo map ---------------------------------------------------------------------------------

STDMETHODIMP_(LONG) CMidiFxContext::TicksToMs(LONG ticks) {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    if (!map) return 0;
    const LONG rate = m_project->GetTimePropertyHost()->GetSampleRate();
    // Without a sample rate the map is asked for samples at 1000 per second, which are
    // milliseconds.
    if (rate <= 0) return std::max<LONG>(0, map->TicksToSamples(ticks, 1000));
    const LONGLONG samples = map->TicksToSamples(ticks, rate);
    // Adding rate - 1 before dividing rounds up. At 44100, 44101 samples are just over 1000 ms:
    // (44101000 + 44099) / 44100 gives 1001. The next line holds the result between 0 and the
    // largest LONG.
    const LONGLONG ms = (samples * 1000 + rate - 1) / rate;  // rounded up
    return ms < 0 ? 0 : static_cast<LONG>(std::min<LONGLONG>(ms, 0x7FFFFFFF));
}

STDMETHODIMP_(LONG) CMidiFxContext::MsToTicks(LONG ms) {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    // Milliseconds are passed as samples at a rate of 1000, so the project's own sample rate plays
    // no part.
    return map ? map->SamplesToTicks(nullptr, ms, 1000) : 0;
}

STDMETHODIMP_(LONG) CMidiFxContext::GetTempoIndexAt(LONG ticks) {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->FindEntryAtTicks(ticks) : 0;
}

STDMETHODIMP_(LONG) CMidiFxContext::GetTempoCount() {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->GetCount() : 0;
}

STDMETHODIMP CMidiFxContext::GetTempoAt(LONG index, LONG* tick, LONG* tempo) {
    return ReadTempoAt(m_project ? m_project->GetTempoMap() : nullptr, index, tick, tempo);
}

// ---- Meter and key-signature maps --------------------------------------------------------------

STDMETHODIMP CMidiFxContext::TicksToMbt(LONG ticks, LONG* measure, LONG* beat, LONG* tick) {
    if (!measure || !beat || !tick) return E_POINTER;
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map) return E_UNEXPECTED;
    map->TicksToMbt(ticks, measure, beat, tick);
    return S_OK;
}

STDMETHODIMP_(LONG) CMidiFxContext::MbtToTicks(LONG measure, LONG beat, LONG tick) {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    // The return value is the tick itself, so a missing map cannot be told from tick 0.
    LONG out = 0;
    if (map) map->MbtToTicks(&out, measure, beat, tick);
    return out;
}

STDMETHODIMP_(LONG) CMidiFxContext::GetMeterIndexAt(LONG ticks) {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    return map ? map->FindEntryAtTicks(ticks) : 0;
}

STDMETHODIMP_(LONG) CMidiFxContext::GetMeterCount() {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    return map ? map->GetCount() : 0;
}

STDMETHODIMP CMidiFxContext::GetMeterAt(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) {
    return ReadMeterAt(m_project ? m_project->GetMeterMap() : nullptr, index, tick, beats, beatUnit);
}

// Key signatures are stored in the meter map's entries, so the index is a meter index and runs to
// the same count. An entry that changes only the meter is listed here too, with its key.
STDMETHODIMP CMidiFxContext::GetKeySigAt(LONG index, LONG* ticks, LONG* keySig) {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map || index < 0 || index >= map->GetCount()) return E_INVALIDARG;
    if (!ticks || !keySig) return E_POINTER;
    const MeterEntry* e = map->GetEntry(index);
    if (!e) return E_INVALIDARG;
    *ticks = e->tick;
    *keySig = e->key;
    return S_OK;
}

STDMETHODIMP CMidiFxContext::ConvertTimeFormat(MfxTimeValue* value, DWORD format) {
    if (!value) return E_POINTER;
    ITimeServer* server = m_project ? m_project->GetTimeServerObject() : nullptr;
    return server ? server->ConvertTimeFormat(value, format) : E_UNEXPECTED;
}

// ---- Live input from plug-ins ------------------------------------------------------------------

namespace {
std::atomic<bool> g_noLiveInputLogged{false};
}  // namespace

// The null port marks input that came through the context itself and not through a callback made
// for one port.
STDMETHODIMP CMidiFxContext::OnInput(DWORD source, MfxEvent* event) { return InjectFrom(nullptr, source, event); }

HRESULT CMidiFxContext::InjectFrom(const IMfxInputPort* port, DWORD source, MfxEvent* event) {
    if (!event) return E_POINTER;
    if (!m_services.liveInput) return E_UNEXPECTED;
    // The buffer factory goes along with the event, and the port tells the live input which
    // plug-in input it came from, or is null.
    m_services.liveInput->InjectPlugInInput(source, m_factory, *event, port);
    return S_OK;
}

namespace {

// One plug-in input's callback: its events reach the context with the port; it holds the
// context while the plug-in holds it.
class CPortInputCallback final : public IMfxInputCallback {
public:
    CPortInputCallback(CMidiFxContext* context, const IMfxInputPort* port) : m_context(context), m_port(port) {
        m_context->AddRef();
    }
    ~CPortInputCallback() { m_context->Release(); }
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMfxInputCallback) {
            *object = static_cast<IMfxInputCallback*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHOD(OnInput)(DWORD source, MfxEvent* event) override { return m_context->InjectFrom(m_port, source, event); }

private:
    // Starts at 1: that reference belongs to whoever created the callback, and CreateInputCallback
    // hands it straight to the plug-in.
    std::atomic<ULONG> m_refs{1};
    CMidiFxContext* m_context;
    // Kept only to be passed along with each event; no reference is taken on it, unlike on the
    // context.
    const IMfxInputPort* m_port;
};

}  // namespace

STDMETHODIMP CMidiFxContext::CreateInputCallback(const IMfxInputPort* port, IMfxInputCallback** callback) {
    if (!callback) return E_POINTER;
    *callback = nullptr;
    if (!m_services.liveInput) return E_UNEXPECTED;
    *callback = new (std::nothrow) CPortInputCallback(this, port);
    return *callback ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMidiFxContext::ConnectInputPort(IUnknown* plugIn) {
    if (!plugIn) return E_POINTER;
    IMfxInputPort* port = nullptr;
    // A plug-in without an input port is not an error and answers S_OK. S_FALSE is kept for one
    // that has a port but finds no live input path.
    if (plugIn->QueryInterface(IID_IMfxInputPort, reinterpret_cast<void**>(&port)) != S_OK || !port) return S_OK;
    HRESULT hr = S_FALSE;
    if (m_services.liveInput) {
        // The context itself is the callback here, so events from this port arrive through OnInput
        // with no port named.
        hr = port->SetInputCallback(static_cast<IMfxInputCallback*>(this));
    } else {
        LogAbsentOnce(g_noLiveInputLogged, g_sequencerEngineLog,
                      "MIDI plug-in host context: no live input path, a plug-in's input port stays unconnected");
    }
    port->Release();
    return hr;
}

// ---- Instruments -------------------------------------------------------------------------------

STDMETHODIMP CMidiFxContext::GetPatchNameListSet(IMfxNameListSet** set) {
    return CreateNameListSet(GetPatchNameLists(), set);
}
STDMETHODIMP CMidiFxContext::GetNoteNameListSet(IMfxNameListSet** set) {
    return CreateNameListSet(GetNoteNameLists(), set);
}
STDMETHODIMP CMidiFxContext::GetControllerNameListSet(IMfxNameListSet** set) {
    return CreateNameListSet(GetControllerNameLists(), set);
}

// ---- MP time -----------------------------------------------------------------------------------

namespace {

constexpr double kRefPerSecond = 1e7;

// Goes from the tempo entry in force at the tick, adding the time since it at 960 ticks per
// quarter. With 500000 microseconds per quarter, 480 ticks past the entry add 480 * 500000 / 960e6
// = 0.25 seconds. An empty map gives 0.
double SecondsAtTicks(const CTempoMap& map, double ticks) {
    if (map.GetCount() <= 0) return 0;
    // Floor, not a cast, finds the entry for a fractional tick: a cast would move negative ticks
    // up towards zero.
    const TempoEntry& e = map.GetEntry(map.FindEntryAtTicks(static_cast<LONG>(std::floor(ticks))));
    return e.seconds + (ticks - e.tick) * static_cast<double>(MicrosPerQuarter(e.tempo)) / 960e6;
}

// The inverse of SecondsAtTicks: 0.25 seconds past an entry at 500000 microseconds per quarter is
// 0.25 * 960e6 / 500000 = 480 ticks.
double TicksAtSeconds(const CTempoMap& map, double seconds) {
    if (map.GetCount() <= 0) return 0;
    const TempoEntry& e = map.GetEntry(map.FindEntryAtSeconds(seconds));
    const double micros = static_cast<double>(MicrosPerQuarter(e.tempo));
    // A quarter length of zero would divide by zero, so the entry's own tick is returned then.
    return micros > 0 ? e.tick + (seconds - e.seconds) * 960e6 / micros : e.tick;
}

LONG SaturatedTicks(double ticks) {
    // Halves round up: 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(ticks + 0.5);
    // Converting a double outside the range of LONG is undefined, so both ends are held first. The
    // negated test also catches a value that is not a number, which becomes the smallest LONG.
    if (!(r > -2147483648.0)) return LONG(-2147483647 - 1);
    return r >= 2147483647.0 ? 0x7FFFFFFF : static_cast<LONG>(r);
}

}  // namespace

// The format numbers are 1 for units of 100 nanoseconds, 2 for ticks and 4 for samples; the upper
// 32 bits of the format are ignored. With one tempo of 500000 microseconds per quarter from tick
// 0, the value 2500000 in format 1 is 0.25 seconds and gives 480. On FALSE the output is not
// written.
BOOL CMidiFxContext::MpTimeToTicks(LONGLONG value, ULONGLONG from, LONG* ticks) const {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    const LONG rate = m_project ? m_project->GetTimePropertyHost()->GetSampleRate() : 0;
    switch (static_cast<DWORD>(from)) {
    case 1:
        if (!map) return FALSE;
        *ticks = SaturatedTicks(TicksAtSeconds(*map, static_cast<double>(value) / kRefPerSecond));
        return TRUE;
    // Tick values count by their low 32 bits alone and need neither a project nor a map.
    case 2: *ticks = static_cast<LONG>(static_cast<DWORD>(value)); return TRUE;
    case 4:
        if (!map || rate <= 0) return FALSE;
        *ticks = SaturatedTicks(TicksAtSeconds(*map, static_cast<double>(value) / rate));
        return TRUE;
    default: return FALSE;
    }
}

// The way back from MpTimeToTicks, with the same format numbers. At 48000 samples per second, a
// tick that lies at 0.25 seconds becomes sample 12000.
BOOL CMidiFxContext::TicksToMpTime(LONG ticks, ULONGLONG to, LONGLONG* out) const {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    const LONG rate = m_project ? m_project->GetTimePropertyHost()->GetSampleRate() : 0;
    switch (static_cast<DWORD>(to)) {
    case 1:
        if (!map) return FALSE;
        *out = std::llround(SecondsAtTicks(*map, ticks) * kRefPerSecond);
        return TRUE;
    case 2: *out = ticks; return TRUE;
    case 4:
        if (!map || rate <= 0) return FALSE;
        *out = std::llround(SecondsAtTicks(*map, ticks) * rate);
        return TRUE;
    default: return FALSE;
    }
}

STDMETHODIMP CMidiFxContext::ConvertTime(LONGLONG value, ULONGLONG from, LONGLONG* out, ULONGLONG to) {
    if (!out) return E_POINTER;
    const DWORD f = static_cast<DWORD>(from), t = static_cast<DWORD>(to);
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    const LONG rate = m_project ? m_project->GetTimePropertyHost()->GetSampleRate() : 0;
    // Between clock formats the tempo map is not involved.
    if ((f == 1 || f == 4) && (t == 1 || t == 4) && map) {
        // Going straight through seconds avoids rounding to a whole tick on the way. 48000 samples
        // at 48 kHz are 1.0 second, which is 10000000 in format 1. The -1 marks a sample time that
        // cannot be converted because there is no sample rate.
        const double seconds = f == 1 ? static_cast<double>(value) / kRefPerSecond
                                      : (rate > 0 ? static_cast<double>(value) / rate : -1);
        // Catches that -1. The test on f keeps negative times in format 1 valid.
        if (seconds < -0.5 && f == 4) return MP_E_TIME_FORMAT;
        if (t == 4 && rate <= 0) return MP_E_TIME_FORMAT;
        *out = std::llround(t == 1 ? seconds * kRefPerSecond : seconds * rate);
        return S_OK;
    }
    // Everything else passes through whole ticks, so a result to or from format 2 is only as fine
    // as one tick.
    LONG ticks = 0;
    if (!MpTimeToTicks(value, from, &ticks)) return MP_E_TIME_FORMAT;
    return TicksToMpTime(ticks, to, out) ? S_OK : MP_E_TIME_FORMAT;
}

STDMETHODIMP CMidiFxContext::TimeToMbt(LONGLONG value, ULONGLONG from, LONG* measure, LONG* beat, LONG* tick) {
    if (!measure || !beat || !tick) return E_POINTER;
    LONG ticks = 0;
    // The time is converted before the meter map is looked up, so an unusable format answers
    // E_INVALIDARG even when there is no map. MbtToTime reports its format failures as
    // MP_E_TIME_FORMAT instead.
    if (!MpTimeToTicks(value, from, &ticks)) return E_INVALIDARG;
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map) return E_UNEXPECTED;
    map->TicksToMbt(ticks, measure, beat, tick);
    return S_OK;
}

STDMETHODIMP CMidiFxContext::MbtToTime(LONG measure, LONG beat, LONG tick, LONGLONG* out, ULONGLONG to) {
    if (!out) return E_POINTER;
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map) return E_UNEXPECTED;
    LONG ticks = 0;
    map->MbtToTicks(&ticks, measure, beat, tick);
    return TicksToMpTime(ticks, to, out) ? S_OK : MP_E_TIME_FORMAT;
}

// The selectors 2 and 4 match the time formats: ticks per quarter note, and samples per second.
// Without a project only the first can be answered.
STDMETHODIMP CMidiFxContext::GetTimeValue(LONG what, LONG* value) {
    if (!value) return E_POINTER;
    if (what == 2) *value = 960;
    else if (what == 4 && m_project) *value = m_project->GetTimePropertyHost()->GetSampleRate();
    else return MP_E_TIME_FORMAT;
    return S_OK;
}

// ---- Immediate output -------------------------------------------------------------------------

namespace {

// The project event an MP channel event stands for; FALSE for a type that is not one.
BOOL ChannelEventOf(const MpEvent& e, CEvent* out) {
    const BYTE* d = e.data;
    switch (e.type) {
    // The parameter number and the value each come as two bytes, high byte first: bytes 1 and 2
    // give 1 * 256 + 2 = 258.
    case 0x2: *out = CEvent(EventKind::NRPN, d[0] * 256 + d[1], d[2] * 256 + d[3]); break;
    case 0x4: *out = CEvent(EventKind::RPN, d[0] * 256 + d[1], d[2] * 256 + d[3]); break;
    case 0x8: *out = CEvent(EventKind::PATCH, d[0] * 256 + d[1], d[2]); break;
    case 0x20:
    case 0x40:
        *out = CEvent(EventKind::NOTE);
        out->SetKey(d[0]);
        // Type 0x20 goes out with a second data value and a duration of 0; only type 0x40 uses its
        // second byte, held to 7 bits, and its length.
        out->SetData2(e.type == 0x40 ? d[1] & 0x7F : 0);
        out->SetDuration(e.type == 0x40 ? e.length : 0);
        break;
    case 0x80: *out = CEvent(EventKind::KEYAFT, d[0], d[1]); break;
    case 0x100: *out = CEvent(EventKind::CONTROL, d[0], d[1]); break;
    // Type 0x8 puts a number made from two bytes before the program; this type carries only the
    // program, so -1 takes that place.
    case 0x200: *out = CEvent(EventKind::PATCH, -1, d[0]); break;
    case 0x400: *out = CEvent(EventKind::CHANAFT, d[0]); break;
    // The wheel's bytes come low byte first, the opposite of the parameter events above: bytes 0
    // and 64 give 64 * 256 = 16384.
    case 0x800: *out = CEvent(EventKind::WHEEL, d[0] + d[1] * 256); break;
    default: return FALSE;
    }
    out->SetChannel(static_cast<BYTE>(e.channel));
    return TRUE;
}

}  // namespace

STDMETHODIMP CMidiFxContext::SendEvent(const MpEvent* event, DWORD) {
    if (!event) return E_POINTER;
    IMpHardwareOutputs* outputs = m_services.outputs;
    // With no output service the count is 0 and every port is refused just below, so outputs is
    // not null after that check.
    const int open = outputs ? outputs->GetOpenOutputCount() : 0;
    // Ports count from 1: with two outputs open, 1 and 2 are accepted and become 0 and 1. A
    // negative count is raised to 0 first, since as a DWORD it would let nearly any port through.
    if (event->port < 1 || event->port > static_cast<DWORD>(std::max(open, 0)) || event->channel > 15)
        return E_INVALIDARG;
    const int port = static_cast<int>(event->port) - 1;
    CEvent channelEvent;
    // Channel events are tried first; what is not one must be sysex or is refused with
    // MP_E_UNSENT_TYPE. For sysex the length is a byte count, while for a 0x40 note it is the
    // duration.
    if (ChannelEventOf(*event, &channelEvent)) return outputs->SendEvent(port, static_cast<int>(event->channel), channelEvent);
    if (event->type != kMpSysx && event->type != kMpSysxContinued) return MP_E_UNSENT_TYPE;
    if (event->length > 0 && !event->payload) return E_POINTER;
    // 0xF0 opens a sysex message and 0xF7 marks a further piece of one, as in MIDI files.
    return outputs->SendSysx(port, event->type == kMpSysx ? 0xF0 : 0xF7, event->payload, event->length);
}

CEngineHardwareOutputs::CEngineHardwareOutputs(CLongMessageSender& longSends)
    : m_outputs(longSends.Outputs()), m_longSends(longSends) {}

int CEngineHardwareOutputs::GetOpenOutputCount() { return m_outputs ? m_outputs->GetCount() : 0; }

// The list stays in force while a send uses its device, so the device is not freed under it.
HRESULT CEngineHardwareOutputs::SendEvent(int port, int channel, const CEvent& event) {
    if (!m_outputs) return E_FAIL;
    const COpenMidiOutputs::Held list(*m_outputs);
    // The port is looked up again in the held list, because the list may have changed since the
    // caller read the count; a device no longer there gives E_FAIL.
    CMidiOutDev* dev = OpenOutputAt(list, port);
    if (!dev) return E_FAIL;
    SendEventToOutput(dev, channel, event, 0, 0);
    return S_OK;
}

HRESULT CEngineHardwareOutputs::SendSysx(int port, BYTE status, const BYTE* rest, DWORD restLength) {
    // The status byte goes as a separate one-byte head, so the message need not be copied here to
    // put it in front.
    return m_longSends.Send(port, &status, 1, rest, restLength);
}

// ---- Port lists --------------------------------------------------------------------------------

STDMETHODIMP CMidiFxContext::GetOutputPorts(LONG* count, MfxHostPortInfo** ports) {
    if (!count || !ports) return E_POINTER;
    *count = 0;
    *ports = nullptr;
    if (!m_project || !m_services.ports) return E_FAIL;
    const int n = std::max(0, m_services.ports->GetHwAndSynthCount(m_project));
    if (n == 0) return S_OK;
    auto* out = static_cast<MfxHostPortInfo*>(CoTaskMemAlloc(sizeof(MfxHostPortInfo) * size_t(n)));
    if (!out) return E_OUTOFMEMORY;
    std::memset(out, 0, sizeof(MfxHostPortInfo) * size_t(n));
    HRESULT hr = S_OK;
    int whole = 0;
    for (; whole < n; ++whole) {
        MfxHostPortInfo& r = out[whole];
        r.port = static_cast<DWORD>(whole);
        // A port that is not a synth keeps instance -1 and the class id zeroed by the memset.
        r.instance = -1;
        if (m_services.ports->IsSynthPort(m_project, whole)) {
            // A failure ends the list, but the records before it are still handed over with the
            // error code: if port 3 of 5 fails, the count is 3 and the array holds ports 0 to 2.
            hr = m_services.ports->GetSynthIdentity(m_project, whole, &r.classId, &r.instance);
            if (FAILED(hr)) {
                r = MfxHostPortInfo{};  // half a record is not handed over
                break;
            }
        }
    }
    *ports = out;
    *count = whole;
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CMidiFxContext::OnPlugInNotify(LONG code, IUnknown* plugIn, DWORD) {
    // The two synth notices need only the project's rack, so they are settled before the router
    // branch and its own requirements.
    if (code == kMfxNotifyDisconnectSynth || code == kMfxNotifySynthOutputsChanged) {
        CSynthRack* rack = m_project ? m_project->GetSynthRack() : nullptr;
        if (!rack) {
            LogAbsentOnce(g_noRackLogged, g_sequencerEngineLog,
                          "MIDI plug-in host context: a synth's notice found no synth rack in its project");
            return E_FAIL;
        }
        return code == kMfxNotifyDisconnectSynth ? rack->DisconnectSynthByObject(plugIn) : rack->OnSynthOutputsChanged(plugIn);
    }
    if (code != kMfxNotifyRegisterRouter || !m_project) return E_FAIL;
    if (!m_services.destinations) {
        LogAbsentOnce(g_noDestinationsLogged, g_sequencerEngineLog,
                      "MIDI plug-in host context: no MIDI output destinations to register a router with");
        return E_FAIL;
    }
    return m_services.destinations->RegisterRouter(m_project, plugIn);
}

// Lists the open devices only, each under its place in the full device list plus 1. With devices 0
// and 2 open and 1 closed, the ports are 1 and 3, so the numbers can have gaps. The caller frees
// every name and then the array. This reads m_services.devices directly, and QueryInterface gives
// the face out only when that is set.
STDMETHODIMP CMidiFxContext::GetPorts(BOOL output, MpPortList* list) {
    if (!list) return E_POINTER;
    IMpDeviceList* devices = m_services.devices;
    struct Found {
        int index;
        GUID id;
        std::u16string name;
    };
    std::vector<Found> open;
    // Strings and the vector can throw when memory runs out; the exception is turned into a result
    // here so that it does not leave a COM method.
    try {
        for (int i = 0; i < devices->GetDeviceCount(m_project, output); ++i) {
            Found f{i, {}, {}};
            BOOL isOpen = FALSE;
            if (devices->GetDevice(m_project, output, i, &isOpen, &f.id, &f.name) && isOpen) open.push_back(std::move(f));
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // Room for at least one record is taken, so an empty list still comes with a pointer that is
    // not null and must be freed.
    auto* records = static_cast<MpPortInfo*>(CoTaskMemAlloc(sizeof(MpPortInfo) * std::max<size_t>(open.size(), 1)));
    if (!records) return E_OUTOFMEMORY;
    std::memset(records, 0, sizeof(MpPortInfo) * open.size());
    for (size_t k = 0; k < open.size(); ++k) {
        WCHAR* name = TaskCopyText(open[k].name.c_str(), open[k].name.size());
        if (!name) {
            // Records before k already own their names, so these are freed before the array that
            // holds the pointers to them.
            for (size_t j = 0; j < k; ++j) CoTaskMemFree(records[j].name);
            CoTaskMemFree(records);
            return E_OUTOFMEMORY;
        }
        records[k] = {static_cast<DWORD>(open[k].index + 1), open[k].id, name};
    }
    list->count = static_cast<DWORD>(open.size());
    list->ports = records;
    return S_OK;
}

namespace {

// Reads the open input and output lists from the project's service record at each call and keeps
// no state, so one instance can serve every project.
class CEngineDeviceList final : public IMpDeviceList {
public:
    int GetDeviceCount(const CSeq* project, BOOL output) override {
        const ProjectServices& record = ProjectServicesOf(project);
        if (output) return record.openOutputs ? record.openOutputs->GetCount() : 0;
        return record.openInputs ? record.openInputs->GetCount() : 0;
    }
    BOOL GetDevice(const CSeq* project, BOOL output, int index, BOOL* open, GUID* id, std::u16string* name) override {
        // A missing list counts as 0 devices, so this range check also keeps the calls below from
        // using a null list.
        if (index < 0 || index >= GetDeviceCount(project, output)) return FALSE;
        const ProjectServices& record = ProjectServicesOf(project);
        return output ? Describe(record.openOutputs->GetAt(index), open, id, name)
                      : Describe(record.openInputs->GetAt(index), open, id, name);
    }

private:
    // Input and output devices are different types that share these three getters, hence the
    // template. An empty slot gives FALSE and leaves the outputs alone.
    template <class Dev>
    static BOOL Describe(Dev* dev, BOOL* open, GUID* id, std::u16string* name) {
        if (!dev) return FALSE;
        *open = dev->IsOpen();
        *id = dev->GetId();
        *name = dev->GetName();
        return TRUE;
    }
};

}  // namespace

// The one instance lasts as long as the process; callers borrow it and must not delete it.
IMpDeviceList* GetEngineDeviceList() {
    static CEngineDeviceList devices;
    return &devices;
}

// ---- Input pulse -------------------------------------------------------------------------------

STDMETHODIMP CMidiFxContext::GetPulseInterval(LONG* msec) {
    if (!msec) return E_POINTER;
    *msec = m_services.pulse ? m_services.pulse->GetPulseInterval() : 25;
    return S_OK;
}

// Holds are counted per context, so a plug-in calls EndPulse once for each BeginPulse it made.
STDMETHODIMP CMidiFxContext::BeginPulse() {
    m_pulseHolds.Begin();
    return S_OK;
}

STDMETHODIMP CMidiFxContext::EndPulse() {
    m_pulseHolds.End();  // an extra end is ignored
    return S_OK;
}

// ---- Notifications -----------------------------------------------------------------------------

STDMETHODIMP CMidiFxContext::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (!points) return E_POINTER;
    *points = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CMidiFxContext::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    CConnectionPoint* const points[] = {&m_point};
    return FindConnectionPointIn(points, 1, iid, point);
}

HRESULT CMidiFxContext::Broadcast(const GUID* kind, DWORD value1, DWORD value2) {
    MpNotification n{};
    // Without a kind the notification goes out with an all-zero GUID.
    if (kind) n.kind = *kind;
    n.value1 = value1;
    n.value2 = value2;
    // Called outside the point's lock, so a sink may advise or unadvise from its callback.
    for (const ComPtr<IUnknown>& sink : m_point.GetSinks()) {
        IMPNotificationSink* face = nullptr;
        // A sink without the notification face is passed over, and what OnNotify answers is
        // ignored, so one sink cannot keep the rest from being told.
        if (sink->QueryInterface(IID_IMPNotificationSink, reinterpret_cast<void**>(&face)) != S_OK || !face) continue;
        face->OnNotify(&n);
        face->Release();
    }
    return S_OK;
}

HRESULT CMidiFxContext::AddEventReceiver(IUnknown* receiver) {
    if (!receiver) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_receiverLock);
    // The list is kept sorted by pointer, which both this search and the one in
    // RemoveEventReceiver rely on. A receiver is known by its exact pointer, so it must be removed
    // through the same interface it was added with.
    const auto at = std::lower_bound(m_receivers.begin(), m_receivers.end(), receiver);
    if (at != m_receivers.end() && *at == receiver) return S_OK;  // already there: counted once
    try {
        m_receivers.insert(at, receiver);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // The reference is taken only after the insert succeeded, so a failed insert leaves the
    // receiver's count unchanged.
    receiver->AddRef();
    return S_OK;
}

HRESULT CMidiFxContext::RemoveEventReceiver(IUnknown* receiver) {
    if (!receiver) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_receiverLock);
    const auto at = std::lower_bound(m_receivers.begin(), m_receivers.end(), receiver);
    // Removing a receiver that is not in the list is no error and releases nothing.
    if (at == m_receivers.end() || *at != receiver) return S_OK;
    m_receivers.erase(at);
    receiver->Release();
    return S_OK;
}

// The copy holds bare pointers with no references added, so they are good only while the receivers
// stay registered or are held elsewhere.
std::vector<IUnknown*> CMidiFxContext::GetEventReceivers() const {
    std::lock_guard<std::recursive_mutex> guard(m_receiverLock);
    return m_receivers;
}

namespace {

// A receiver that does not answer IMPEventReceiver takes no delivery.
HRESULT OnEventsOf(IUnknown* receiver, IMPEventQueue* queue, const MpEventRange& range) {
    IMPEventReceiver* face = nullptr;
    if (receiver->QueryInterface(IID_IMPEventReceiver, reinterpret_cast<void**>(&face)) != S_OK || !face) return S_OK;
    const HRESULT hr = face->OnEvents(queue, &range);
    face->Release();
    return hr;
}

}  // namespace

HRESULT CMidiFxContext::DeliverMidiData(CMidiDataQueue* queue, LONG offset) {
    if (!queue) return E_POINTER;
    // The lock is held for the whole pass, so another thread that removes a receiver waits and
    // cannot release it in the middle of a call.
    std::lock_guard<std::recursive_mutex> guard(m_receiverLock);
    if (m_receivers.empty() || queue->Count() == 0) return S_OK;
    // The queue's times are 32-bit; the range's are sign-extended from them.
    const LONGLONG first = static_cast<LONG>(queue->Item(0)->time);
    const LONGLONG last = static_cast<LONG>(queue->Item(queue->Count() - 1)->time);
    // The end is one past the last event. First 100, last 200 and offset 10 give 110 to 211. The
    // sums are 64-bit, so a time near the end of the LONG range does not wrap.
    const MpEventRange range = {first + offset, last + offset + 1, 2, 0, 0x40};
    // Set before the first delivery so that the times read from the queue agree with the shifted
    // range.
    queue->SetTimeOffset(offset);
    for (IUnknown* r : m_receivers) {
        const HRESULT hr = OnEventsOf(r, static_cast<IMPEventQueue*>(queue), range);
        // The first receiver that fails ends the pass; those after it in pointer order do not get
        // this queue.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CMidiFxContext::DeliverSysx(LONG time, int inputIndex, const BYTE* message, DWORD length) {
    if (!message || length == 0) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_receiverLock);
    if (m_receivers.empty()) return S_OK;
    // The single message is wrapped in a queue of its own, so receivers read sysex through the
    // same interface as other events.
    CSysxMpEventQueue* queue = CSysxMpEventQueue::Create(time, inputIndex, message, length);
    if (!queue) return E_OUTOFMEMORY;
    // Covers just the one tick, for example 500 to 501; the time is widened before the 1 is added,
    // so the largest LONG does not overflow.
    const MpEventRange range = {time, static_cast<LONGLONG>(time) + 1, 2, 0, 0x80040};
    HRESULT hr = S_OK;
    for (IUnknown* r : m_receivers) {
        hr = OnEventsOf(r, queue, range);
        if (FAILED(hr)) break;
    }
    // This gives back the creator's reference; a receiver that wants the queue after OnEvents
    // returns must hold one of its own.
    queue->Release();
    return FAILED(hr) ? hr : S_OK;
}

// The pointer is borrowed: no reference is added, and the context's own one goes with the context.
IMfxBufferFactory* CMidiFxContext::GetBufferFactory() const { return m_factory; }

// ---- MP clients --------------------------------------------------------------------------------

HRESULT AttachMpClient(CMidiFxContext* context, IUnknown* client) {
    if (!client) return E_POINTER;
    ComPtr<IMPClient> mp;
    HRESULT hr = client->QueryInterface(IID_IMPClient, reinterpret_cast<void**>(&mp));
    if (FAILED(hr)) return hr;
    if (!context) return E_FAIL;
    ComPtr<IUnknown> optional;
    // Only the answer counts, so the face is dropped at once. It marks a client whose failed
    // Initialize is tolerated: such a client is still registered as a receiver.
    const bool isOptional =
        client->QueryInterface(IID_IMPOptionalClient, reinterpret_cast<void**>(&optional)) == S_OK;
    optional.Reset();
    IUnknown* host = nullptr;
    context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&host));
    static const MpClientConfig config = {80};
    hr = mp->Initialize(host, host, 1, 0, &config);
    // Gives back the query's reference; a client that keeps the host beyond Initialize needs its
    // own.
    if (host) host->Release();
    mp.Reset();
    if (FAILED(hr) && !isOptional) return hr;
    ComPtr<IMPEventReceiver> receiver;
    hr = client->QueryInterface(IID_IMPEventReceiver, reinterpret_cast<void**>(&receiver));
    if (FAILED(hr)) return hr;
    // The mode is set before the receiver joins the list, so it is in place when the first
    // delivery comes.
    receiver->SetMode(2);
    return context->AddEventReceiver(receiver.Get());
}

HRESULT DetachMpClient(CMidiFxContext* context, IUnknown* client) {
    if (!client) return E_POINTER;
    ComPtr<IMPClient> mp;
    HRESULT hr = client->QueryInterface(IID_IMPClient, reinterpret_cast<void**>(&mp));
    if (FAILED(hr)) return hr;
    mp->Shutdown();
    mp.Reset();
    // The same interface is asked for as on attaching, so the pointer matches the one stored in
    // the sorted list.
    ComPtr<IMPEventReceiver> receiver;
    hr = client->QueryInterface(IID_IMPEventReceiver, reinterpret_cast<void**>(&receiver));
    if (FAILED(hr)) return hr;
    // Without a context the client has still been shut down, and that counts as success.
    return context ? context->RemoveEventReceiver(receiver.Get()) : S_OK;
}
