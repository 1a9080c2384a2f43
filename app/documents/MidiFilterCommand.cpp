#include "app/documents/MidiFilterCommand.h"

#include <algorithm>
#include <new>

#include "commands/DuperSwapper.h"
#include "commands/selection/TrkEvtSelection.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/host/MidiFxContext.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/MfxInterfaces.h"

namespace {

// "The MIDI effect could not process the selection; ..."
constexpr UINT kEffectFailed = 18617;
// The queues' room: grown as the effect fills them.
constexpr int kQueueRoom = 128;

// The kinds an effect is handed; audio, shapes and the rest stay in the clip as they are.
bool IsEffectKind(BYTE kind) {
    switch (kind) {
    case EventKind::TEXT:
    case EventKind::LYRIC:
    case EventKind::SYSXDATA:
    case EventKind::RPN:
    case EventKind::NRPN:
    case EventKind::NOTE:
    case EventKind::KEYAFT:
    case EventKind::CONTROL:
    case EventKind::PATCH:
    case EventKind::CHANAFT:
    case EventKind::WHEEL: return true;
    default: return false;
    }
}

// The clip plays only what lies in its window: events a trim hid are neither handed to the effect
// nor written back, or placing them again would grow the window over them.
class ClipWindow {
public:
    explicit ClipWindow(CStream* stream)
        : m_stream(stream), m_conv(stream->GetAbsoluteStart().PeekConverter()) {
        const CXTime& start = stream->GetAbsStart();
        const CXTime& end = stream->GetAbsEnd();
        m_musical = start.IsMusical() && end.IsMusical();
        m_start = m_musical ? start.GetFixedTicks() : 0;
        m_end = m_musical ? end.GetFixedTicks() : 0;
    }
    bool Plays(LONGLONG at) const {
        if (m_musical) return at >= m_start && at < m_end;
        return m_stream->ContainsTime(CXTime(m_conv, at)) != FALSE;
    }

private:
    CStream* m_stream;
    ITimeConvert* m_conv;
    bool m_musical = false;
    LONGLONG m_start = 0, m_end = 0;
};

LONG WholeTicksOf(LONGLONG fixed) { return static_cast<LONG>(std::clamp<LONGLONG>(fixed >> 16, 0, 0x7FFFFFFF)); }

// The queue's records placed into the stream at their times (none before tick 0), a run of
// them at a time through one small buffer: a long clip's output needs no block of its size.
BOOL PlaceOutput(CMidiEventQueue* output, CStream* stream) {
    int count = 0;
    if (FAILED(output->GetEventCount(&count))) return FALSE;
    if (count == 0) return TRUE;
    constexpr int kRun = 1024;
    std::vector<CEvent> events(static_cast<size_t>(std::min(count, kRun)));
    // The queue is in time order: past the clip's last event every run is appended at once.
    const LONG stored = stream->GetEventCount();
    LONGLONG last = 0;
    if (stored > 0) stream->GetEventAt(stored - 1, &last);
    bool append = true;
    for (int at = 0; at < count; at += kRun) {
        const int n = std::min(kRun, count - at);
        for (int i = 0; i < n; ++i) {
            CEvent& ev = events[static_cast<size_t>(i)];
            output->GetCEvent(&ev, at + i);
            if (ev.GetFixedTicks() < 0) ev.SetTicks(0);
        }
        if (at == 0) append = stored == 0 || events.front().GetFixedTicks() >= last;
        if (append) {
            if (stream->AppendEventsInOrder(events.data(), n) != n) return FALSE;
        } else {
            for (int i = 0; i < n; ++i) {
                CEvent& ev = events[static_cast<size_t>(i)];
                if (!stream->PlaceEvent(stream->UpperBoundOfEvent(ev), &ev)) return FALSE;
            }
        }
    }
    stream->CommitEdit();
    return TRUE;
}

}  // namespace

CCmdMidiFilter::CCmdMidiFilter(IMfxEventFilter* effect, const CLSID& clsid, UINT id)
    : m_effect(effect), m_class(clsid), m_id(id) {
    if (m_effect) m_effect->AddRef();
}

CCmdMidiFilter::~CCmdMidiFilter() { Disconnect(); }

BOOL CCmdMidiFilter::Connect(CTrkEvtSelection* selection) {
    if (!m_effect || !selection || !selection->GetProject() || m_context) return FALSE;
    m_earliest = 0x7FFFFFFF;
    m_latest = m_latestEnd = 0;
    selection->ForEachEventInRange(this, FALSE, FALSE, kStreamsAll);
    m_from = WholeTicksOf(selection->GetFrom());
    m_thru = WholeTicksOf(selection->GetThru());
    m_songEnd = 0;
    selection->GetProject()->GetEndTicks(&m_songEnd, TRUE);
    MidiFxContextServices services;
    services.selection.on = TRUE;
    const LONG values[5] = {m_from, m_thru, m_earliest, m_latest, m_latestEnd};
    std::copy(values, values + 5, services.selection.values);
    m_context = new (std::nothrow) CMidiFxContext(selection->GetProject(), services);
    if (!m_context) return FALSE;
    IUnknown* face = nullptr;
    if (FAILED(m_context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&face))) || !face ||
        FAILED(m_effect->AttachContext(face))) {
        if (face) face->Release();
        m_context->Release();
        m_context = nullptr;
        return FALSE;
    }
    face->Release();
    return TRUE;
}

void CCmdMidiFilter::Disconnect() {
    if (m_effect && m_context) m_effect->DetachContext();
    if (m_context) m_context->Release();
    m_context = nullptr;
    if (m_effect) m_effect->Release();
    m_effect = nullptr;
}

int CCmdMidiFilter::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    // Read in place: only the time and the length count here, a copy of each event would cost
    // as much as the effect.
    LONGLONG fixed = 0;
    const CEvent* ev = stream->GetEventAt(index, &fixed);
    if (!ev || !ClipWindow(stream).Plays(fixed)) return kWalkContinue;
    const LONG t = WholeTicksOf(fixed);
    m_earliest = std::min(m_earliest, t);
    m_latest = std::max(m_latest, t);
    m_latestEnd = std::max(m_latestEnd, static_cast<LONG>(std::min<LONGLONG>(LONGLONG(t) + ev->GetDurationTicks(), 0x7FFFFFFF)));
    return kWalkContinue;
}

BOOL CCmdMidiFilter::Prepare(CTrkEvtSelection* selection, CDuperSwapper*) {
    m_tracks.clear();
    m_gathering = TRUE;
    selection->ForEachTrack(this);
    m_gathering = FALSE;
    // The walk goes from the largest id down; the new clips are made in display order.
    CSeq* project = selection->GetProject();
    std::sort(m_tracks.begin(), m_tracks.end(), [project](LONG a, LONG b) {
        return project->TrackIdToIndex(a) < project->TrackIdToIndex(b);
    });
    return TRUE;
}

int CCmdMidiFilter::OnTrack(CTrkEvtSelection*, CTrack* track) {
    if (m_gathering && track && !track->IsAudioTrack()) m_tracks.push_back(track->GetId());
    return kWalkContinue;
}

BOOL CCmdMidiFilter::RunEffect(LONG from, LONG thru, CMidiEventQueue* input, CMidiEventQueue* output) {
    HRESULT hr = m_effect->OnPlayStart(from, output);
    if (SUCCEEDED(hr)) hr = m_effect->ProcessEvents(from, thru, input, output);
    if (SUCCEEDED(hr)) hr = m_effect->OnPlayStop(thru, output);
    if (FAILED(hr)) m_warning = kEffectFailed;
    return SUCCEEDED(hr);
}

BOOL CCmdMidiFilter::Execute(CTrkEvtSelection* work) {
    if (!work || !m_effect || !m_context) return FALSE;
    m_warning = 0;
    // Generator pass: each selected MIDI track gets a new clip of what the effect makes from
    // nothing. The outcome of every track counts, whatever their order.
    LONG from = m_from, thru = m_thru;
    if (from >= thru) {
        // The working selection's project is the scratch one: the song's end was read from the
        // live project when the effect was connected.
        from = 0;
        thru = std::max<LONG>(m_songEnd, 1);
    }
    BOOL generated = FALSE;
    for (LONG id : m_tracks) {
        CMidiEventQueue* input = new (std::nothrow) CMidiEventQueue(nullptr, kQueueRoom);
        if (!input) return FALSE;
        IMfxBufferFactory* factory = nullptr;
        input->GetBufferFactory(&factory);
        CMidiEventQueue* output = new (std::nothrow) CMidiEventQueue(factory, kQueueRoom);
        if (factory) factory->Release();
        if (!output) {
            input->Release();
            return FALSE;
        }
        BOOL ok = RunEffect(from, thru, input, output);
        int count = 0;
        if (ok) output->GetEventCount(&count);
        if (ok && count > 0) {
            CTrack* duplicate = nullptr;
            CStream* clip = nullptr;
            ok = GetRecord()->AddTrack(id, &duplicate) && duplicate &&
                 (clip = CStream::Create(duplicate, count, CStream::kListedClip)) != nullptr &&
                 GetRecord()->AddNewStream(clip) && PlaceOutput(output, clip);
            generated = generated || ok;
        }
        output->Release();
        input->Release();
        if (!ok) return FALSE;
    }
    if (generated) return TRUE;
    // Filter pass over the selected events of each selected clip.
    if (!work->HasSelectedMidiEvents()) return FALSE;
    m_failed = FALSE;
    const BOOL walked = work->ForEachStream(this, FALSE, kStreamsMidi);
    return walked && !m_failed;
}

int CCmdMidiFilter::OnStream(CTrkEvtSelection* selection, CStream* stream) {
    // Room for the whole clip at once (a queue starts with two steps): a long clip is not
    // copied again and again as the queue grows.
    const int room = std::max(kQueueRoom, static_cast<int>(stream->GetEventCount() / 2 + 1));
    CMidiEventQueue* input = new (std::nothrow) CMidiEventQueue(nullptr, room);
    if (!input) {
        m_failed = TRUE;
        return kWalkAbort;
    }
    const ClipWindow window(stream);
    std::vector<LONG> taken;
    taken.reserve(static_cast<size_t>(stream->GetEventCount()));
    for (LONG i = 0; i < stream->GetEventCount(); ++i) {
        if (!selection->IsEventInSelection(stream, i)) continue;
        // Read in place: only its absolute time is wanted, not a copy of the event.
        LONGLONG at = 0;
        const CEvent* ev = stream->GetEventAt(i, &at);
        if (!ev || !IsEffectKind(ev->GetKind()) || !window.Plays(at)) continue;
        if (!input->AddEventAt(ev, at, 0)) {
            input->Release();
            m_failed = TRUE;
            return kWalkAbort;
        }
        taken.push_back(i);
    }
    if (taken.empty()) {
        input->Release();
        return kWalkContinue;
    }
    IMfxBufferFactory* factory = nullptr;
    input->GetBufferFactory(&factory);
    const int outputRoom = std::max(kQueueRoom, static_cast<int>(taken.size() / 2 + 1));
    CMidiEventQueue* output = new (std::nothrow) CMidiEventQueue(factory, outputRoom);
    if (factory) factory->Release();
    BOOL ok = output && RunEffect(m_from, std::max(m_thru, m_from + 1), input, output);
    if (ok) {
        // Only the working copy changes: a failure leaves the project as it was.
        stream->RemoveEventsAt(taken.data(), static_cast<LONG>(taken.size()));
        ok = PlaceOutput(output, stream);
    }
    if (output) output->Release();
    input->Release();
    if (!ok) {
        m_failed = TRUE;
        return kWalkAbort;
    }
    return kWalkContinue;
}
