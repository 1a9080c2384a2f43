// The host context's plug-in documents, its marker map, its way to the application transport and what it tells MP
// clients about the host, the document, the transport and the loop.
#include <atomic>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/persist/DocCompatibility.h"
#include "midiplugins/host/MidiFxContext.h"
#include "midiplugins/events/MfxDocument.h"
#include "midiplugins/host/MapReaders.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Metronome.h"
#include "model/Seq.h"
#include "model/TimeServer.h"
#include "model/XTime.h"

namespace {

std::atomic<bool> g_noTransportLogged{false};

// A property's record: the size first (E_INVALIDARG), then the pointer (E_POINTER).
HRESULT PropertyRecordFits(LONG size, LONG want, const void* data) {
    return size != want ? E_INVALIDARG : !data ? E_POINTER : S_OK;
}

// Rounds ticks with 16 fraction bits to the nearest whole tick, halves upward: the shift by 16
// floors and bit 15 adds the half. 0x18000 (1.5) gives 1 + 1 = 2, 0x17FFF gives 1, and -0x8000
// (-0.5) gives -1 + 1 = 0.
LONG WholeTicks(LONGLONG fixedTicks) { return static_cast<LONG>((fixedTicks >> 16) + ((fixedTicks >> 15) & 1)); }

// The application transport with a reference, or null (logged once).
ITalvoTransport* TakeTransport(IMfxAppTransport* source) {
    ITalvoTransport* t = source ? source->GetAppTransport() : nullptr;
    if (!t)
        LogAbsentOnce(g_noTransportLogged, g_sequencerEngineLog,
                      "MIDI plug-in host context: no application transport, a plug-in's transport call is refused");
    return t;
}

}  // namespace

// ---- Plug-in documents ------------------------------------------------------------------------

STDMETHODIMP CMidiFxContext::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IMfxDocument* doc = CreateMfxDocument(m_project);
    if (!doc) return E_OUTOFMEMORY;
    const HRESULT hr = doc->QueryInterface(riid, object);
    doc->Release();  // a document the caller did not take goes at once
    return hr;
}

// ---- Marker map --------------------------------------------------------------------------------

STDMETHODIMP_(LONG) CMidiFxContext::GetMarkerIndexAt(LONG ticks) {
    return MarkerIndexAtTicks(m_project ? m_project->GetMarkerMap() : nullptr, ticks);
}

STDMETHODIMP_(LONG) CMidiFxContext::GetMarkerCount() {
    const CMarkerMap* map = m_project ? m_project->GetMarkerMap() : nullptr;
    return map ? map->GetCount() : 0;
}

STDMETHODIMP CMidiFxContext::GetMarkerAt(LONG index, LONG* time, LONG* kind, WCHAR** name) {
    return ReadMarkerAt(m_project ? m_project->GetMarkerMap() : nullptr, index, time, kind, name);
}

// The pitch in force at a time is that of the latest marker at or before it that sets one, else
// the map's default. With markers at tick 0 (pitch 2), 960 (pitch -1) and 1920 (pitch 5), tick
// 1000 starts at the second marker, steps back over its -1 and answers 2.
STDMETHODIMP CMidiFxContext::GetPitchAt(MfxTimeValue* time, LONG* pitch) {
    if (!time || !pitch) return E_POINTER;
    const CMarkerMap* map = m_project ? m_project->GetMarkerMap() : nullptr;
    ITimeServer* server = m_project ? m_project->GetTimeServerObject() : nullptr;
    if (!map || !server) return E_UNEXPECTED;
    CXTime t(server, 0);
    SetFromMfxTime(&t, time);
    const LONGLONG ticks = t.GetFixedTicks();
    *pitch = map->GetDefaultPitch();
    // An empty map keeps the default and leaves here, so GetMarker is not called for an index that
    // does not exist.
    if (map->GetCount() == 0) return S_OK;
    for (LONG i = map->FindMarkerAtTicks(ticks); i >= 0; --i) {
        const MarkerEntry& m = map->GetMarker(i);
        // FindMarkerAtTicks answers 0 when every marker is later.
        if (map->GetMarkerTicks(m) > ticks) continue;
        // -1 means the marker leaves the pitch as it was, so the walk goes on to an earlier one.
        if (m.pitch != -1) {
            *pitch = m.pitch;
            break;
        }
    }
    return S_OK;
}

// ---- Transport ---------------------------------------------------------------------------------

namespace {

// One call on the application transport, which is let go again at once; E_UNEXPECTED without one.
template <class Call>
HRESULT OnTransport(IMfxAppTransport* source, Call call) {
    ComPtr<ITalvoTransport> t;
    // Attach takes over the reference without adding one, and the ComPtr gives it back when this
    // function returns, after the call has finished.
    t.Attach(TakeTransport(source));
    return t ? call(t.Get()) : E_UNEXPECTED;
}

}  // namespace

STDMETHODIMP CMidiFxContext::SetTransportState(LONG state, BOOL value) {
    return OnTransport(m_services.transport, [&](ITalvoTransport* t) { return t->SetTransportState(state, value); });
}

STDMETHODIMP CMidiFxContext::GetTransportState(LONG state, BOOL* value) {
    if (!value) return E_POINTER;
    return OnTransport(m_services.transport, [&](ITalvoTransport* t) { return t->GetTransportState(state, value); });
}

STDMETHODIMP CMidiFxContext::SetTransportTime(LONG kind, MfxTimeValue* time) {
    if (!time) return E_POINTER;
    return OnTransport(m_services.transport, [&](ITalvoTransport* t) { return t->SetTransportTime(kind, time); });
}

STDMETHODIMP CMidiFxContext::GetTransportTime(LONG kind, MfxTimeValue* time) {
    if (!time) return E_POINTER;
    return OnTransport(m_services.transport, [&](ITalvoTransport* t) { return t->GetTransportTime(kind, time); });
}

// ---- MP client information ---------------------------------------------------------------------

STDMETHODIMP CMidiFxContext::GetHostInfo(WCHAR** name, DWORD* version) {
    if (!name || !version) return E_POINTER;
    static const char16_t kHost[] = u"Fenwirth TALVO";
    WCHAR* copy = TaskCopyText(kHost, sizeof kHost / sizeof kHost[0] - 1);
    if (!copy) return E_OUTOFMEMORY;
    const VersionNumbers v = ParseVersionString(CString(m_services.documentInfo->GetProgramVersion().c_str()));
    // A number the text lacks counts as 0.
    auto part = [](LONG n) { return n < 0 ? 0u : static_cast<DWORD>(n); };
    *name = copy;
    *version = (part(v.a) << 24) | ((part(v.b) & 255) << 16) | ((part(v.c) & 255) << 8) | (part(v.d) & 255);
    return S_OK;
}

STDMETHODIMP CMidiFxContext::GetDocumentPath(WCHAR** path, WCHAR** other) {
    if (!path || !other) return E_POINTER;
    std::u16string text;
    // Building the string can throw, and an exception must not leave a COM method; whatever is
    // caught here is reported as out of memory.
    try {
        text = m_project ? m_services.documentInfo->GetDocumentPath(m_project) : std::u16string();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // The path field plug-ins read is 260 characters.
    if (text.size() > 260) return E_FAIL;
    // Both copies are made before either out pointer is written, so a failure leaves the caller's
    // pointers untouched. The second is an empty string, skipped when the first copy failed.
    WCHAR* p = TaskCopyText(text.c_str(), text.size());
    WCHAR* o = p ? TaskCopyText(u"", 0) : nullptr;
    if (!o) {
        CoTaskMemFree(p);
        return E_OUTOFMEMORY;
    }
    *path = p;
    *other = o;
    return S_OK;
}

// Both states are asked before the first bit is set, so a refused transport call returns with the
// flags unchanged. Playback with the click on for it and m_audioClick off sets 0x1 and 0x20.
HRESULT CMidiFxContext::ReadTransportFlags(DWORD* flags) {
    BOOL recording = FALSE, busy = FALSE;
    HRESULT hr = GetTransportState(kTransportRecording, &recording);
    if (FAILED(hr)) return hr;
    hr = GetTransportState(kTransportBusy, &busy);
    if (FAILED(hr)) return hr;
    if (recording) *flags |= 0x2;
    if (busy) *flags |= 0x1;
    // A plug-in asks on the play thread: the loop is read as published.
    LONGLONG loopStart = 0, loopEnd = 0;
    BOOL rewinds = FALSE;
    if (m_project) m_project->m_loop.ReadPublishedLoop(&loopStart, &loopEnd, &rewinds);
    if (rewinds) *flags |= 0x10;
    const CMetronome* click = m_project ? m_project->GetMetronome() : nullptr;
    // The click bit needs a switch that matches what the transport is doing: the playback switch
    // while busy, or the recording switch while recording. With m_audioClick on, the bit is not
    // set in either case.
    if (click && !click->m_audioClick &&
        ((click->m_clickPlayback && busy) || (click->m_clickRecording && recording)))
        *flags |= 0x20;
    return S_OK;
}

// The steps run in a fixed order: loop switch, position, recording, then busy, so position and
// recording state are in place before the transport is set busy. The first failure ends the run
// and earlier steps stay applied. A clear bit switches its state off: a value of 0 turns off loop,
// recording and busy.
HRESULT CMidiFxContext::ApplyTransportFlags(DWORD flags) {
    HRESULT hr = SetTransportState(kTransportLoopSwitches, (flags & 0x10) ? TRUE : FALSE);
    if (FAILED(hr)) return hr;
    // 0x4 goes to the next measure and 0x8 to the previous bar; with both set, 0x8 wins. Without a
    // meter map the target stays tick 0.
    if ((flags & 0xC) && m_project) {
        LONG now = 0, to = 0;
        m_project->GetNowTicks(&now);
        const CMeterMap* meter = m_project->GetMeterMap();
        if (meter) {
            if (flags & 0x8) meter->GetPreviousBarTicks(&to, now);
            else meter->GetNextMeasureTicks(&to, now);
        }
        MfxTimeValue t{};
        t.format = MFX_TIME_TICKS;
        t.ticks = to;
        hr = SetTransportTime(0, &t);
        if (FAILED(hr)) return hr;
    }
    hr = SetTransportState(kTransportRecording, (flags & 0x2) ? TRUE : FALSE);
    if (FAILED(hr)) return hr;
    hr = SetTransportState(kTransportBusy, (flags & 0x1) ? TRUE : FALSE);
    if (FAILED(hr)) return hr;
    // The click cannot be switched from here. The refusal comes last, when the other bits have
    // already taken effect, so flags written with 0x20 change the transport and still return
    // E_NOTIMPL.
    return (flags & 0x20) ? E_NOTIMPL : S_OK;
}

// Kind 0 is the current position, 1 the loop start and 2 the loop end, as SetProperty uses them.
// Formats other than 1, 2 and 4, and values that do not convert, are refused before the transport
// is called.
HRESULT CMidiFxContext::SetTransportMpTime(LONG kind, LONGLONG value, DWORD format) {
    LONG ticks = 0;
    if ((format != 1 && format != 2 && format != 4) || !MpTimeToTicks(value, format, &ticks)) return E_INVALIDARG;
    MfxTimeValue t{};
    t.format = MFX_TIME_TICKS;
    t.ticks = ticks;
    return SetTransportTime(kind, &t);
}

STDMETHODIMP CMidiFxContext::GetProperty(const GUID* property, DWORD, DWORD, DWORD, LONG size, void* data) {
    if (!property) return E_POINTER;
    auto sized = [size, data](LONG want) { return PropertyRecordFits(size, want, data); };
    HRESULT hr = S_OK;
    if (*property == MPNOTIFY_TRANSPORT_FLAGS) {
        if ((hr = sized(sizeof(DWORD))) != S_OK) return hr;
        DWORD flags = 0;
        std::memcpy(&flags, data, sizeof flags);
        hr = ReadTransportFlags(&flags);
        if (SUCCEEDED(hr)) std::memcpy(data, &flags, sizeof flags);
        return hr;
    }
    if (*property == MPNOTIFY_NOW_TIME) {
        if ((hr = sized(sizeof(MpNowTime))) != S_OK) return hr;
        auto* r = static_cast<MpNowTime*>(data);
        LONG now = 0;
        if (m_project) m_project->GetNowTicks(&now);
        LONGLONG out = 0;
        // The format comes from the caller's record and picks the unit of the answer. The
        // conversion goes to a local, so a refusal leaves the record's time as it was.
        if ((r->format != 1 && r->format != 2 && r->format != 4) || !TicksToMpTime(now, r->format, &out))
            return E_INVALIDARG;
        r->time = out;
        return S_OK;
    }
    if (*property == MPNOTIFY_LOOP_RANGE) {
        if ((hr = sized(sizeof(MpLoopRange))) != S_OK) return hr;
        auto* r = static_cast<MpLoopRange*>(data);
        if (r->format != 1 && r->format != 2 && r->format != 4) return E_INVALIDARG;
        LONGLONG loopStart = 0, loopEnd = 0;
        if (m_project) m_project->m_loop.ReadPublishedLoop(&loopStart, &loopEnd);
        const LONG start = WholeTicks(loopStart), end = WholeTicks(loopEnd);
        LONGLONG s = 0, e = 0;
        // Both ends must convert before either is stored, so the caller does not get a new start
        // beside an old end.
        if (!TicksToMpTime(start, r->format, &s) || !TicksToMpTime(end, r->format, &e)) return E_INVALIDARG;
        r->start = s;
        r->end = e;
        return S_OK;
    }
    // MPNOTIFY_BROADCAST ends here too, as it can only be set. Size and data are not looked at for
    // a property that is not answered.
    return E_NOTIMPL;
}

STDMETHODIMP CMidiFxContext::SetProperty(const GUID* property, DWORD, DWORD, DWORD, LONG size, void* data) {
    if (!property) return E_POINTER;
    auto sized = [size, data](LONG want) { return PropertyRecordFits(size, want, data); };
    HRESULT hr = S_OK;
    if (*property == MPNOTIFY_TRANSPORT_FLAGS) {
        if ((hr = sized(sizeof(DWORD))) != S_OK) return hr;
        DWORD flags = 0;
        std::memcpy(&flags, data, sizeof flags);
        return ApplyTransportFlags(flags);
    }
    if (*property == MPNOTIFY_NOW_TIME) {
        if ((hr = sized(sizeof(MpNowTime))) != S_OK) return hr;
        const auto* r = static_cast<const MpNowTime*>(data);
        return SetTransportMpTime(0, r->time, r->format);
    }
    if (*property == MPNOTIFY_LOOP_RANGE) {
        if ((hr = sized(sizeof(MpLoopRange))) != S_OK) return hr;
        const auto* r = static_cast<const MpLoopRange*>(data);
        hr = SetTransportMpTime(1, r->start, r->format);
        // The two ends are separate transport calls: a failing start leaves the end alone, while a
        // failing end leaves the new start in place.
        return FAILED(hr) ? hr : SetTransportMpTime(2, r->end, r->format);
    }
    if (*property == MPNOTIFY_BROADCAST) {
        if ((hr = sized(sizeof(MpNotification))) != S_OK) return hr;
        const auto* n = static_cast<const MpNotification*>(data);
        return Broadcast(&n->kind, n->value1, n->value2);
    }
    return E_NOTIMPL;
}
