/*
 * Turns the host's queued MIDI and live input into events stamped in samples and hands them to the
 * plug-in one render slice at a time. ProcessEvents and ReceiveEvents stamp each event and pass it
 * through Intake into m_pending; PrepareSlice moves the due ones into m_active with their source's
 * transform applied, and FinishSlice removes what is over. Each buffer needs the order
 * PrepareSlice, render, AdvanceRenderPosition, FinishSlice, because the last step compares event
 * times with the advanced position. The transport calls reset that position and the offsets used
 * for stamping. Time conversions prefer the host's converter and otherwise work from a tempo and
 * the input rate. Methods call each other while holding the plug-in's lock, so it has to be
 * re-entrant.
 */
#include "loopdeck/dxi/SoftSynth.h"

#include <algorithm>

namespace loopdeck {

namespace {

// Nulling the pointer makes a second call harmless: DetachContext followed by the destructor
// releases each interface once.
template <class T>
void ReleaseAndClear(T*& pointer) {
    if (pointer) pointer->Release();
    pointer = nullptr;
}

// Brings a shifted key or velocity back into the 7-bit range: 120 + 12 gives 127, 5 - 12 gives 0.
BYTE Clamp7(int value) { return static_cast<BYTE>(std::clamp(value, 0, 127)); }

// Rates a converter may answer for one second; anything else is not a rate.
constexpr LONGLONG kMaxSampleRate = 1000000;
constexpr DWORD kDefaultSampleRate = 44100;

}  // namespace

CSoftSynth::CSoftSynth() {
    // Room is taken up front so that ordinary slices do not allocate while rendering; clear() and
    // a shrinking resize() keep the capacity.
    m_pending.reserve(kEventCapacity);
    m_active.reserve(kEventCapacity);
}

CSoftSynth::~CSoftSynth() {
    ReleaseAndClear(m_tempoMap);
    ReleaseAndClear(m_converter);
    ReleaseAndClear(m_meterMap);
    ReleaseAndClear(m_inputCallback);
    ReleaseAndClear(m_notifyHost);
    ReleaseAndClear(m_markerMap);
    ReleaseAndClear(m_instrument);
}

// The old instrument goes first, so after a failure m_instrument is null and the name calls answer
// E_UNEXPECTED. The AddRef takes the reference that the destructor or the next call gives back.
HRESULT CSoftSynth::CreateInstrument(const char* name) {
    ReleaseAndClear(m_instrument);
    m_instrument = CInstrument::Create(name ? name : "");
    if (!m_instrument) return E_OUTOFMEMORY;
    m_instrument->AddRef();
    return S_OK;
}

DWORD CSoftSynth::InputRate() { return m_plugIn->GetInputFormat()->nSamplesPerSec; }

// The map's operator[] makes a default record for a key seen for the first time: no channel
// override, no flags, zero offsets. The returned reference stays valid while other keys are added,
// since map nodes do not move.
SourceTransform& CSoftSynth::TransformOf(DWORD key) { return m_transforms[static_cast<LONG>(key)]; }

void CSoftSynth::ClearEvents() {
    m_pending.clear();
    m_active.clear();
}

// ---- The host connection ---------------------------------------------------------------------

STDMETHODIMP CSoftSynth::AttachContext(IUnknown* context) {
    CDXiLock lock(m_plugIn);
    // The destructor releases the context on each return path, the early errors included. It is
    // declared after the lock and therefore runs before the lock is let go.
    struct Consume {
        IUnknown* context;
        ~Consume() {
            if (context) context->Release();
        }
    } consume{context};
    // A second attach without a DetachContext between is refused, so the interfaces already held
    // are not overwritten.
    if (m_connected) return E_UNEXPECTED;
    if (!context) return E_POINTER;
    HRESULT hr = context->QueryInterface(IID_IMfxTempoMap, reinterpret_cast<void**>(&m_tempoMap));
    if (FAILED(hr)) return hr;
    // The converter is optional: without it the time methods fall back to the tempo map. The
    // pointer is nulled on failure because those methods choose their path by testing it. Tempo
    // map and meter map, in contrast, are required.
    if (FAILED(context->QueryInterface(IID_IMfxTimeConverter, reinterpret_cast<void**>(&m_converter))))
        m_converter = nullptr;
    hr = context->QueryInterface(IID_IMfxMeterMap, reinterpret_cast<void**>(&m_meterMap));
    if (FAILED(hr)) {
        m_meterMap = nullptr;
        return hr;
    }
    if (FAILED(context->QueryInterface(IID_IMfxMarkerMap2, reinterpret_cast<void**>(&m_markerMap))))
        m_markerMap = nullptr;
    m_connected = TRUE;
    // Queried into a local first, so a callback set earlier through SetInputCallback survives when
    // the context does not offer one.
    IMfxInputCallback* callback = nullptr;
    if (SUCCEEDED(context->QueryInterface(IID_IMfxInputCallback, reinterpret_cast<void**>(&callback))) && callback) {
        ReleaseAndClear(m_inputCallback);
        m_inputCallback = callback;
    }
    if (FAILED(context->QueryInterface(IID_IMfxNotifyHost, reinterpret_cast<void**>(&m_notifyHost))))
        m_notifyHost = nullptr;
    return S_OK;
}

// From here on ProcessEvents and ReceiveEvents answer E_UNEXPECTED, and the tick conversions give
// 0 because neither converter nor tempo map is left.
STDMETHODIMP CSoftSynth::DetachContext() {
    CDXiLock lock(m_plugIn);
    ReleaseAndClear(m_tempoMap);
    ReleaseAndClear(m_converter);
    ReleaseAndClear(m_meterMap);
    ReleaseAndClear(m_inputCallback);
    ReleaseAndClear(m_notifyHost);
    ReleaseAndClear(m_markerMap);
    m_connected = FALSE;
    return S_OK;
}

// ---- The transport ---------------------------------------------------------------------------

STDMETHODIMP CSoftSynth::OnPlayStart(LONG time) {
    CDXiLock lock(m_plugIn);
    // The flush has to precede ClearEvents: it shows the active notes to KeepNote with flush set,
    // and clearing first would drop them without the plug-in hearing of it. It also has to run
    // before the render position is reset, as it compares event times with it.
    FinishSlice(TRUE);
    ClearEvents();
    // Queue events are stamped relative to this sample, so an event at the start time gets sample
    // time 0, which matches the render position set next.
    m_startSample = TicksToSamples(time);
    m_renderPosition = 0;
    m_loopAdjustment = 0;
    m_playing = TRUE;
    m_plugIn->OnTransportStart();
    return S_OK;
}

STDMETHODIMP CSoftSynth::OnPlayLoop(LONG first, LONG second) {
    CDXiLock lock(m_plugIn);
    // Shifts later queue events by the distance between the two times, and adds up over repeated
    // loops. With first at sample 44100 and second at 88200 the shift grows by 44100, so an event
    // at 44100 is stamped 88200 and follows the material already played.
    m_loopAdjustment += TicksToSamples(second) - TicksToSamples(first);
    return S_OK;
}

STDMETHODIMP CSoftSynth::OnPlayStop(LONG) {
    CDXiLock lock(m_plugIn);
    FinishSlice(TRUE);
    ClearEvents();
    m_playing = FALSE;
    m_plugIn->OnTransportStop();
    return S_OK;
}

// ---- Event intake ----------------------------------------------------------------------------

HRESULT CSoftSynth::Intake(SynthEvent* event) {
    // The copy is taken after the filter has run, so an edit made through the pointer is what gets
    // queued. Only S_OK queues the event; another success code drops it without ending the
    // caller's loop, while a failure ends it.
    const HRESULT hr = m_plugIn->FilterEvent(event);
    if (hr == S_OK) m_pending.push_back(*event);
    return hr;
}

STDMETHODIMP CSoftSynth::ProcessEvents(LONG, LONG, DWORD cookie, IMfxEventQueue* queue) {
    CDXiLock lock(m_plugIn);
    if (!m_connected) return E_UNEXPECTED;
    if (!queue) return E_POINTER;
    int count = 0;
    HRESULT hr = queue->GetEventCount(&count);
    if (FAILED(hr)) return hr;
    // An empty queue answers S_OK. Otherwise the caller gets the filter's answer for the last
    // event, and after a failure the events taken before it stay pending.
    HRESULT last = S_OK;
    for (int i = 0; i < count; ++i) {
        MfxEvent record;
        hr = queue->GetEventAt(i, &record);
        if (FAILED(hr)) return hr;
        SynthEvent event{};
        event.time = record.time;
        event.port = record.port;
        event.channel = record.channel;
        event.type = record.kind;
        std::memcpy(event.data, record.data, sizeof record.data);
        // Host time becomes a position on the render axis. With a start at sample 44100 and one
        // loop shift of 22050, an event at 88200 gets 88200 + 22050 - 44100 = 66150.
        event.sampleTime = TicksToSamples(record.time) + m_loopAdjustment - m_startSample;
        event.sourceKey = cookie;
        event.origin = kSynthFromQueue;
        last = Intake(&event);
        if (FAILED(last)) return last;
    }
    return last;
}

STDMETHODIMP CSoftSynth::ReceiveEvents(IMfxDataQueue* queue, LONG port) {
    if (!queue) return E_POINTER;
    CDXiLock lock(m_plugIn);
    if (!m_connected) return E_UNEXPECTED;
    int count = 0;
    HRESULT hr = queue->GetCount(&count);
    if (FAILED(hr)) return hr;
    HRESULT last = S_OK;
    for (int i = 0; i < count; ++i) {
        MfxData item{};
        hr = queue->GetAt(i, &item);
        if (FAILED(hr)) return hr;
        const BYTE status = static_cast<BYTE>(item.message);
        const int data1 = (item.message >> 8) & 0xFF;
        const int data2 = (item.message >> 16) & 0xFF;
        SynthEvent event{};
        event.time = static_cast<LONG>(item.time);
        event.channel = status & 0x0F;
        // Live times are counted from the current render position, not from the start of play, so
        // neither the start sample nor the loop shift enters: time 0 means the start of the next
        // slice.
        event.sampleTime = TicksToSamples(event.time) + m_renderPosition;
        event.sourceKey = static_cast<DWORD>(port);
        event.origin = kSynthFromInput;
        event.data[2] = 64;
        switch (status & 0xF0) {
        case 0x90:
        case 0x80:
            event.type = kSynthNote;
            event.data[0] = data1 & 0x7F;
            event.data[1] = data2 & 0x7F;
            // A note-on with velocity 0 counts as a release, like 0x80: both get duration 0. A
            // real note-on is held until PrepareSlice finds a release for its key.
            event.SetDuration((status & 0xF0) == 0x90 && (data2 & 0x7F) ? kSynthHeld : 0);
            break;
        case 0xA0:
            event.type = kSynthKeyAftertouch;
            event.data[0] = data1 & 0x7F;
            event.data[1] = data2 & 0x7F;
            break;
        case 0xB0:
            event.type = kSynthController;
            event.data[0] = data1 & 0x7F;
            event.data[1] = data2 & 0x7F;
            break;
        case 0xC0:
            event.type = kSynthPatch;
            event.data[0] = data1 & 0x7F;
            event.data[1] = data2 & 0x7F;
            event.data[2] = 0xFF;
            event.data[3] = 0xFF;
            break;
        case 0xD0:
            event.type = kSynthChannelAftertouch;
            // The pressure goes into data[1], where the key aftertouch case also puts its value;
            // data[0] stays 0.
            event.data[1] = data1 & 0x7F;
            break;
        case 0xE0: {
            event.type = kSynthWheel;
            // Joins the two 7-bit halves and centres them on 0: 64 and 0 give 64 * 128 - 8192 = 0,
            // 0 and 0 give -8192, 127 and 127 give 8191. The signed 16-bit result fills data[0]
            // and data[1].
            const SHORT wheel = static_cast<SHORT>(data2 * 128 + data1 - 8192);
            std::memcpy(event.data, &wheel, 2);
            break;
        }
        default:
            // Other status bytes, 0xF0 and above among them, are skipped and do not change the
            // answer.
            continue;
        }
        last = Intake(&event);
        if (FAILED(last)) return last;
    }
    return last;
}

STDMETHODIMP CSoftSynth::OnNotify(const MfxNotifyMsg* message) {
    if (!message) return E_POINTER;
    CDXiLock lock(m_plugIn);
    SourceTransform& t = TransformOf(message->trackId);
    // The offsets are signed: a value byte of 0xFE means -2. The channel and flags cases use the
    // unconverted value.
    const auto value = static_cast<signed char>(message->value);
    switch (message->code) {
    case 0: t.channel = message->value; break;
    // Bits outside the mask keep their state: flags 0x09 with mask 0x01 and value 0 become 0x08.
    case 1: t.flags = static_cast<BYTE>(message->value | (t.flags & ~message->mask)); break;
    case 2: t.velocityA = value; break;
    case 3: t.velocityB = value; break;
    case 4: t.keyA = value; break;
    case 5: t.keyB = value; break;
    default: break;
    }
    return S_OK;
}

STDMETHODIMP CSoftSynth::SetInputCallback(IMfxInputCallback* callback) {
    CDXiLock lock(m_plugIn);
    // The new reference is taken before the old one is released; setting the same callback again
    // could otherwise destroy it in between.
    if (callback) callback->AddRef();
    ReleaseAndClear(m_inputCallback);
    m_inputCallback = callback;
    return S_OK;
}

HRESULT CSoftSynth::GetInputCallback(IMfxInputCallback** callback) {
    if (!callback) return E_POINTER;
    CDXiLock lock(m_plugIn);
    *callback = m_inputCallback;
    if (!m_inputCallback) return S_FALSE;
    m_inputCallback->AddRef();
    return S_OK;
}

// ---- The time base ---------------------------------------------------------------------------

LONGLONG CSoftSynth::TicksToSamples(LONG ticks) {
    CDXiLock lock(m_plugIn);
    if (m_converter) {
        MfxTimeValue value{};
        value.format = MFX_TIME_TICKS;
        value.ticks = ticks;
        // A failed conversion gives 0, which callers cannot tell from a real time of 0.
        if (FAILED(m_converter->ConvertTimeFormat(&value, MFX_TIME_SAMPLES))) return 0;
        return value.samples;
    }
    // Widened before the product: 60000 ms at 44100 is 2646000000, more than a signed 32-bit value
    // holds. 1500 ms gives 66150 samples.
    if (m_tempoMap) return LONGLONG(m_tempoMap->TicksToMs(ticks)) * InputRate() / 1000;
    return 0;
}

LONG CSoftSynth::SamplesToTicks(LONGLONG samples) {
    CDXiLock lock(m_plugIn);
    if (m_converter) {
        MfxTimeValue value{};
        value.format = MFX_TIME_SAMPLES;
        value.samples = samples;
        if (FAILED(m_converter->ConvertTimeFormat(&value, MFX_TIME_TICKS))) return 0;
        return value.ticks;
    }
    const DWORD rate = InputRate();
    // No format yet: no rate to divide by.
    if (m_tempoMap && rate) return m_tempoMap->MsToTicks(static_cast<LONG>(samples * 1000 / rate));
    return 0;
}

LONGLONG CSoftSynth::BeatTimeToSamples(LONGLONG beatTime) {
    CDXiLock lock(m_plugIn);
    // The converter is asked only during play. When stopped, the tempo at tick 0 serves for the
    // whole span; when playing without a converter, the default tempo does.
    if (m_playing && m_converter) {
        MfxTimeValue value{};
        value.format = MFX_TIME_FIXEDTICKS;
        value.fixedTicks = beatTime;
        if (FAILED(m_converter->ConvertTimeFormat(&value, MFX_TIME_SAMPLES))) return 0;
        return value.samples;
    }
    double tempo = m_defaultTempo;
    LONG tick = 0, hundredths = 0;
    // A tempo of 0 (or below) would divide by zero: the default stands in for it.
    if (!m_playing && m_tempoMap && SUCCEEDED(m_tempoMap->GetTempoAt(0, &tick, &hundredths)) && hundredths > 0)
        tempo = hundredths * 0.01;
    // Quarters divided by quarters per minute, times 60, gives seconds. One quarter (62914560) at
    // 120 is 0.5 s, which is 22050 samples at 44100; the added 0.5 rounds to the nearest sample.
    const double seconds = (double(beatTime) / double(kBeatTimePerQuarter)) / tempo * 60.0;
    return static_cast<LONGLONG>(double(InputRate()) * seconds + 0.5);
}

LONGLONG CSoftSynth::SamplesToBeatTime(LONGLONG samples) {
    CDXiLock lock(m_plugIn);
    if (m_playing && m_converter) {
        MfxTimeValue value{};
        value.format = MFX_TIME_SAMPLES;
        value.samples = samples;
        if (FAILED(m_converter->ConvertTimeFormat(&value, MFX_TIME_FIXEDTICKS))) return 0;
        return value.fixedTicks;
    }
    const DWORD rate = InputRate();
    if (!rate) return 0;
    double tempo = m_defaultTempo;
    LONG tick = 0, hundredths = 0;
    if (!m_playing && m_tempoMap && SUCCEEDED(m_tempoMap->GetTempoAt(0, &tick, &hundredths)) && hundredths > 0)
        tempo = hundredths * 0.01;
    // The inverse of BeatTimeToSamples with the same choice of tempo: 22050 samples at 44100 and
    // 120 give 62914560, one quarter.
    return static_cast<LONGLONG>(double(samples) / rate * tempo * (1.0 / 60.0) * double(kBeatTimePerQuarter) + 0.5);
}

LONG CSoftSynth::QueryMarkerMap(LONGLONG beatTime) {
    CDXiLock lock(m_plugIn);
    if (!m_markerMap) return -1;
    MfxTimeValue time{};
    time.format = MFX_TIME_FIXEDTICKS;
    time.fixedTicks = beatTime;
    LONG result = 0;
    m_markerMap->GetPitchAt(&time, &result);
    return result;
}

BOOL CSoftSynth::IsPlaying() {
    CDXiLock lock(m_plugIn);
    return m_playing;
}

DWORD CSoftSynth::GetSampleRate() {
    CDXiLock lock(m_plugIn);
    if (!m_converter) return kDefaultSampleRate;
    MfxTimeValue value{};
    value.format = MFX_TIME_SECONDS;
    // The rate is found by asking how many samples one second lasts; an answer of 48000 is the
    // rate itself.
    value.seconds = 1.0;
    if (FAILED(m_converter->ConvertTimeFormat(&value, MFX_TIME_SAMPLES))) return kDefaultSampleRate;
    // A negative or absurd answer is no rate.
    if (value.samples < 1 || value.samples > kMaxSampleRate) return kDefaultSampleRate;
    return static_cast<DWORD>(value.samples);
}

// ---- Slices ----------------------------------------------------------------------------------

HRESULT CSoftSynth::PrepareSlice(LONG frames) {
    CDXiLock lock(m_plugIn);
    const LONGLONG start = m_renderPosition;
    const LONGLONG end = start + frames;
    // Entries before this index come from earlier slices. The release pass below looks for
    // releases only from here on.
    const size_t firstNew = m_active.size();
    HRESULT error = S_OK;
    size_t kept = 0;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        SynthEvent event = m_pending[i];
        // Pending events are compacted in place: kept never passes i, so nothing unread is
        // overwritten. After a failed OnNoteStart the refused note is gone, but the events behind
        // it stay pending for a later slice.
        if (event.sampleTime >= end || FAILED(error)) {
            m_pending[kept++] = event;
            continue;
        }
        // An event that came too late for its own slice plays at the start of this one rather
        // than never.
        if (event.sampleTime < start) event.sampleTime = start;
        SourceTransform& t = TransformOf(event.sourceKey);
        // In a flags event the channel field is the mask of bits to clear and the port field the
        // bits to set. It takes effect at its place in the list, so notes behind it in the same
        // slice already see the new flags.
        if (event.type == kSynthFlags) t.flags = static_cast<BYTE>((t.flags & ~event.channel) | event.port);
        if (event.type == kSynthNote) {
            // With flags 0x01 both queued and live notes are dropped; with 0x09 the live ones pass
            // and the queued ones are still dropped.
            if (t.flags && ((event.origin & kSynthFromQueue) || !(t.flags & 0x08))) continue;
            event.data[0] = Clamp7(event.data[0] + t.keyA + t.keyB);
            event.data[1] = Clamp7(event.data[1] + t.velocityA + t.velocityB);
        }
        if (t.channel != 0xFF) event.channel = t.channel & 0x0F;
        // Releases have duration 0 and skip OnNoteStart. A sounding note becomes active only on
        // S_OK; another success code drops it quietly.
        if (event.type == kSynthNote && event.Duration() != 0) {
            const HRESULT hr = m_plugIn->OnNoteStart(&event);
            if (FAILED(hr)) {
                error = hr;
                continue;
            }
            if (hr != S_OK) continue;
        }
        m_active.push_back(event);
    }
    m_pending.resize(kept);

    // Each release of this slice ends the oldest held note of its key. Notes released earlier
    // and kept by the plug-in are notes, not releases: they stay until KeepNote lets them go.
    bool released[128] = {};
    size_t out = firstNew;
    for (size_t i = firstNew; i < m_active.size(); ++i) {
        const SynthEvent& event = m_active[i];
        if (event.type == kSynthNote && event.Duration() == 0) {
            released[event.Key() & 0x7F] = true;
            continue;
        }
        m_active[out++] = event;
    }
    m_active.resize(out);
    // New events are appended, so the scan from the front meets the oldest held note first, and
    // clearing the mark spares the next one: with two held notes of key 60 and one release, the
    // second sounds on. A note begun in this same slice can be ended too.
    for (SynthEvent& event : m_active) {
        if (event.type == kSynthNote && event.Duration() == kSynthHeld && released[event.Key() & 0x7F]) {
            event.SetDuration(0);
            released[event.Key() & 0x7F] = false;
        }
    }
    return error;
}

HRESULT CSoftSynth::FinishSlice(BOOL flush) {
    CDXiLock lock(m_plugIn);
    HRESULT answer = S_OK;
    size_t kept = 0;
    size_t i = 0;
    for (; i < m_active.size(); ++i) {
        SynthEvent& event = m_active[i];
        if (event.type != kSynthNote) {
            // An event that is not a note is dropped once the render position has passed it.
            if (event.sampleTime >= m_renderPosition) m_active[kept++] = event;
            continue;
        }
        // S_OK from KeepNote lets the note go and another success code keeps it. A failure stops
        // the loop with the failing note still in place, and the loop below moves it and the rest
        // down.
        answer = m_plugIn->KeepNote(&event, flush);
        if (FAILED(answer)) break;
        if (answer != S_OK) m_active[kept++] = event;
    }
    // After an abort the events not yet shown stay as they are.
    for (; i < m_active.size(); ++i) m_active[kept++] = m_active[i];
    m_active.resize(kept);
    return answer;
}

// ---- Names -----------------------------------------------------------------------------------

#define LOOPDECK_INSTRUMENT_CALL(call)        \
    CDXiLock lock(m_plugIn);                  \
    if (!m_instrument) return E_UNEXPECTED;  \
    return m_instrument->call

// The macro takes the lock, tests the instrument and returns, so it has to be the whole body of
// each method that uses it.
STDMETHODIMP CSoftSynth::GetBankList(LONG** banks, DWORD* count) { LOOPDECK_INSTRUMENT_CALL(GetBankList(banks, count)); }
STDMETHODIMP CSoftSynth::QueryBankPatch(LONG bank, LONG patch) { LOOPDECK_INSTRUMENT_CALL(QueryBankPatch(bank, patch)); }
STDMETHODIMP CSoftSynth::ValidateBankPatch(LONG bank, LONG patch) {
    LOOPDECK_INSTRUMENT_CALL(ValidateBankPatch(bank, patch));
}
STDMETHODIMP CSoftSynth::GetPatchNames(LONG bank, IUnknown** list) { LOOPDECK_INSTRUMENT_CALL(GetPatchNames(bank, list)); }
STDMETHODIMP CSoftSynth::GetNoteNames(LONG bank, LONG patch, IUnknown** list) {
    LOOPDECK_INSTRUMENT_CALL(GetNoteNames(bank, patch, list));
}
STDMETHODIMP CSoftSynth::GetControllerNames(IUnknown** list) { LOOPDECK_INSTRUMENT_CALL(GetControllerNames(list)); }
STDMETHODIMP CSoftSynth::GetRpnNames(IUnknown** list) { LOOPDECK_INSTRUMENT_CALL(GetRpnNames(list)); }
STDMETHODIMP CSoftSynth::GetNrpnNames(IUnknown** list) { LOOPDECK_INSTRUMENT_CALL(GetNrpnNames(list)); }

#undef LOOPDECK_INSTRUMENT_CALL

STDMETHODIMP CSoftSynth::GetInstrument(LONG, IMfxInstrument** instrument) {
    if (!instrument) return E_POINTER;
    CDXiLock lock(m_plugIn);
    *instrument = m_instrument;
    // The caller's pointer has already been set to null when this error is returned.
    if (!m_instrument) return E_UNEXPECTED;
    m_instrument->AddRef();
    return S_OK;
}

}  // namespace loopdeck
