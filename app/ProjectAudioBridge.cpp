#include "app/ProjectAudioBridge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "audio/clips/AudClip.h"
#include "audio/clips/AudEventImp.h"
#include "audio/clips/AudFileConverter.h"
#include "audio/files/refs/FileRef.h"
#include "audio/engine/AudDocument.h"
#include "audio/fx/ClipEffectsBin.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipList.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/ParamConnectionTemplate.h"
#include "model/ShapeEvent.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/MarkerMap.h"
#include "model/StreamLoopRemix.h"
#include "model/TimeServer.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "foundation/DebugLog.h"
#include "model/SeqAudioLink.h"
#include "model/SeqEngineObjects.h"
#include "platform/win/Debug.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"

namespace {

LONG Samples(const CXTime& t) {
    const LONGLONG s = t.GetSamples();
    return LONG(std::clamp<LONGLONG>(s, -0x7FFFFFFFLL, 0x7FFFFFFFLL));
}

// What the track streams read of one placed clip, taken when the list is built: its window on the
// timeline and its play settings. It never changes afterwards, so the streaming threads read it
// without a lock; an edit builds a new one. The entries hold it by reference.
class ClipPlacement final : public IClipWindow, public IClipPlaySettings {
public:
    // The clip's envelopes as the streams play them, in timeline frames.
    struct Envelopes {
        std::vector<LONG> muted;  // [from, to) pairs
        std::vector<ClipEnvelopeSegment> volume, pan;
    };
    // effects: the clip's effects bin (a reference is held); null: none.
    ClipPlacement(const GUID& id, LONG start, LONG end, const Fades& fades, BOOL muted, double volume, double pan,
                  Envelopes envelopes, CClipFxBin* effects)
        : m_id(id), m_start(start), m_end(end), m_fades(fades), m_muted(muted), m_volume(volume), m_pan(pan),
          m_envelopeData(std::move(envelopes)), m_effects(effects) {
        if (m_effects) m_effects->Retain();
        m_envelopes.muted = m_envelopeData.muted.data();
        m_envelopes.mutedCount = LONG(m_envelopeData.muted.size() / 2);
        m_envelopes.volume = {m_envelopeData.volume.data(), LONG(m_envelopeData.volume.size())};
        m_envelopes.pan = {m_envelopeData.pan.data(), LONG(m_envelopeData.pan.size())};
        m_hasEnvelopes = m_envelopes.mutedCount > 0 || m_envelopes.volume.count > 0 || m_envelopes.pan.count > 0;
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown) {
            *object = static_cast<IClipWindow*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ULONG(m_refs.fetch_add(1) + 1); }
    STDMETHOD_(ULONG, Release)() override {
        const LONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return ULONG(left);
    }
    STDMETHOD(GetWindowId)(GUID* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }
    STDMETHOD(GetWindowRange)(LONG* start, LONG* end) override {
        if (!start || !end) return E_POINTER;
        *start = m_start;
        *end = m_end;
        return S_OK;
    }
    // The clip's effects as they stood when it was placed.
    STDMETHOD_(LONG, GetClipEffectsState)() override { return m_effects ? 1 : 0; }
    STDMETHOD(GetClipEffectsChain)(IFxChain** chain) override {
        if (!chain) return E_POINTER;
        *chain = m_effects ? m_effects->Bin().GetFxChain() : nullptr;
        if (!*chain) return S_FALSE;
        (*chain)->AddRef();
        return S_OK;
    }
    IClipEffectsPass* GetEffectsPass() override { return m_effects; }

    void GetFades(Fades* fades) override { *fades = m_fades; }
    BOOL IsMuted() override { return m_muted; }
    void GetVolumePan(double* volume, double* pan) override {
        *volume = m_volume;
        *pan = m_pan;
    }
    const ClipPlayEnvelopes* GetEnvelopes() override { return m_hasEnvelopes ? &m_envelopes : nullptr; }

private:
    ~ClipPlacement() {
        if (m_effects) m_effects->Drop();
    }
    std::atomic<LONG> m_refs{1};
    GUID m_id;
    LONG m_start, m_end;
    Fades m_fades;
    BOOL m_muted;
    double m_volume, m_pan;
    Envelopes m_envelopeData;
    ClipPlayEnvelopes m_envelopes;
    bool m_hasEnvelopes = false;
    CClipFxBin* m_effects;
};

// An envelope's segments in timeline frames moved by shift.
std::vector<ClipEnvelopeSegment> BridgeEnvelopeSegments(CStream* envelope, LONG shift) {
    std::vector<ClipEnvelopeSegment> out;
    for (LONG i = 0; envelope && i < envelope->GetEventCount(); ++i) {
        CXTime at;
        const CEvent* ev = envelope->GetEventTime(i, &at);
        const CShapeEvent* shape = ev ? ev->GetShapeEvent() : nullptr;
        if (!shape) continue;
        CXTime length;
        shape->GetLength(&length);
        CXTime end(at);
        end += length;
        ClipEnvelopeSegment s;
        s.from = Samples(at) + shift;
        s.to = std::max(Samples(end) + shift, s.from);
        s.startValue = shape->GetStartValue();
        s.endValue = shape->GetEndValue();
        s.curve = shape->GetCurve();
        out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ClipEnvelopeSegment& a, const ClipEnvelopeSegment& b) { return a.from < b.from; });
    return out;
}

// The muted stretches of a mute envelope: one opens at a node above 0.5 and closes at the next
// node of 0.5 or less (or never).
std::vector<LONG> BridgeMutedStretches(const std::vector<ClipEnvelopeSegment>& nodes) {
    std::vector<LONG> out;
    bool open = false;
    for (const ClipEnvelopeSegment& n : nodes) {
        const bool muted = n.startValue > 0.5;
        if (muted == open) continue;
        if (muted && !out.empty() && out.back() == n.from) {
            out.pop_back();  // a stretch closed and opened at one frame goes on
        } else {
            out.push_back(n.from);
        }
        open = muted;
    }
    if (open) out.push_back(0x7FFFFFFF);
    return out;
}

// The samples a track's time offset (ticks) moves audio placed at a sample by, at the tempo there.
LONG OffsetSamples(CSeq* project, LONG at, LONG offsetTicks) {
    CTempoMap* tempo = project && offsetTicks ? project->GetTempoMap() : nullptr;
    if (!tempo) return 0;
    LONG ticks = 0;
    tempo->SamplesToTicks(&ticks, at, 0);
    return tempo->TicksToSamples(ticks + offsetTicks, 0) - tempo->TicksToSamples(ticks, 0);
}

// The strip keeps the track's phase, trim and channel mode with the project; a record made after
// the track was read (or made again, as a render's copy is) takes them here.
void TakeStreamSettings(CSeq* project, LONG trackId, aud::CAudTrack& record) {
    CTrack* track = nullptr;
    if (!project || FAILED(project->GetTrackById(trackId, &track)) || !track || !track->IsAudioTrack()) return;
    const CStrip& strip = track->GetStrip();
    record.SetBusValue(DWORD(strip.GetPhase()));
    record.SetGainDb(float((strip.GetTrim() - 0.5) * 36.0));
    if (strip.GetAudioRouteValue() != 0) (void)record.Rebuild(strip.GetChannelMode());
}

LONG TimeOffsetOf(CSeq* project, LONG trackId) {
    CTrack* track = nullptr;
    if (!project || FAILED(project->GetTrackById(trackId, &track)) || !track) return 0;
    return track->GetStrip().GetTimeOffset();
}

// The placement of a stream's window and clip settings, moved by shift samples; null when memory
// runs out.
ClipPlacement* PlacementOf(CStream* stream, const CAudClip& audio, LONG shift) {
    IClipPlaySettings::Fades fades;
    BOOL muted = FALSE;
    double volume = 1.0, pan = 0.5;
    CClipFxBin* effects = nullptr;
    IClip* object = nullptr;
    if (SUCCEEDED(stream->GetClip(&object)) && object) {
        if (auto* clip = dynamic_cast<CClip*>(object)) {
            IClipPlaySettings* settings = clip->GetPlaySettings();
            settings->GetFades(&fades);
            muted = settings->IsMuted();
            settings->GetVolumePan(&volume, &pan);
            effects = CClipFxBin::From(clip->GetAudioEffectsBin());
        }
        object->Release();
    }
    // The audio's own volume and pan (a clip's gain) on top of the clip object's.
    volume *= double(audio.GetVolume());
    if (pan == 0.5) pan = double(audio.GetPan());
    GUID id{};
    stream->GetClipId(&id);
    ClipPlacement::Envelopes envelopes;
    try {
        envelopes.muted = BridgeMutedStretches(BridgeEnvelopeSegments(stream->FindClipEnvelope(PARAM_TYPE_MUTE), shift));
        envelopes.volume = BridgeEnvelopeSegments(stream->FindClipEnvelope(PARAM_TYPE_VOLUME), shift);
        envelopes.pan = BridgeEnvelopeSegments(stream->FindClipEnvelope(PARAM_TYPE_PAN), shift);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return new (std::nothrow) ClipPlacement(id, Samples(stream->GetAbsStart()) + shift,
                                            Samples(stream->GetAbsEnd()) + shift, fades, muted, volume, pan,
                                            std::move(envelopes), effects);
}

// The loop record of the file the clip's audio starts in; empty when it has none.
std::vector<BYTE> LoopRecordOf(const CAudClip& audio) {
    std::vector<BYTE> record;
    const CAudSegment* first = audio.GetImp() && audio.GetImp()->GetCount() > 0 ? audio.GetImp()->At(0) : nullptr;
    IFile* file = first && first->fileRef ? first->fileRef->GetFile() : nullptr;
    const DWORD size = file ? file->GetLoopInfoSize() : 0;
    if (size == 0 || size > 0x10000) return record;
    record.resize(size);
    if (FAILED(file->GetLoopInfo(record.data(), size))) record.clear();
    return record;
}

// The engine's copies of a looping clip's audio, as a loop stream plays them: the file's loop
// record (root key, tempo), then the clip's own loop settings, which win. In beat mode a loop of
// its beats, played in slices (one piece a slice of the first loop, each starting at its place in
// the loop's beats); in loop mode the first piece as a whole loop of its own length, played once
// when the file's loop record marks it a one-shot. Empty when memory runs out.
std::vector<std::unique_ptr<CAudClip>> LoopClipsOf(const CStreamLoopRemix& remix, const std::vector<const CAudClip*>& audio,
                                                   LONG rate, BOOL* oneShot) {
    *oneShot = FALSE;
    std::vector<std::unique_ptr<CAudClip>> clips;
    const BOOL beats = remix.IsBeatMode() && remix.GetBeats() > 0;
    LONGLONG total = 0;
    for (const CAudClip* piece : audio) {
        std::unique_ptr<CAudClip> clip(piece->CloneClip());
        if (!clip || clip->GetLength() <= 0) return {};
        total += clip->GetLength();
        clips.push_back(std::move(clip));
        if (!beats) break;
    }
    if (clips.empty()) return clips;
    CAudClip& first = *clips.front();
    const std::vector<BYTE> record = LoopRecordOf(*audio.front());
    ApplyLoopRecord(first, record, rate);
    first.SetLoopClip(FALSE);
    if (!beats) {
        first.SetLoopEnabled(FALSE);  // the stream makes it a whole loop
        *oneShot = LoopRecordIsOneShot(record);
        return clips;
    }
    first.SetLoopEnabled(TRUE);
    first.SetBeats(LONG(std::min<DWORD>(remix.GetBeats(), 1024)));
    first.SetPitchFollow(remix.GetFollowPitch());
    const double upf = double(first.GetBeats()) * 62914560.0 / double(total);
    first.SetUnitsPerFrame(upf);
    LONGLONG at = 0;
    for (auto& clip : clips) {
        const ULONGLONG units = ULONGLONG(upf * double(at));
        clip->SetLoopExtras(DWORD(units), DWORD(units >> 32));
        at += clip->GetLength();
    }
    return clips;
}

// An engine track record of the track streams as the engine link writes it.
class LinkRecord final : public IAudLinkTrack {
public:
    explicit LinkRecord(aud::CAudTrack* record) : m_record(record) {}
    DWORD GetMute() override { return m_record->GetMute(); }
    void SetMute(DWORD muted) override { m_record->SetMute(muted); }
    DWORD GetSolo() override { return DWORD(m_record->GetSolo()); }
    void SetSolo(DWORD solo) override { m_record->SetSolo(solo ? TRUE : FALSE); }
    void SetArchived(DWORD archived) override { m_record->SetArchived(archived ? TRUE : FALSE); }
    void SetPan(float pan) override { m_record->SetPan(pan); }
    void SetTrimDb(float decibels) override { m_record->SetGainDb(decibels); }
    void CopyFrom(IAudLinkTrack* other) override { m_record->CopyFrom(*static_cast<LinkRecord*>(other)->m_record); }
    // The bridge rebuilds a track's whole list in time order from the model at each change.
    void UpdateClip(IUnknown*) override {}
    void SortClips() override {}
    aud::CAudTrack* Record() const { return m_record; }

private:
    aud::CAudTrack* m_record;
};

// A project output's track-mute operation: the port's device is looked up for each send, never
// kept (a rack edit may replace it).
class LinkOutput final : public IAudLinkSynthOutput {
public:
    explicit LinkOutput(CSeqPortList& ports) : m_ports(ports) {}
    void SetTrackMute(LONG index, BYTE muted, BYTE unmuted, void* project) override {
        if (CMidiOutUse dev = m_ports.GetOutput(int(m_port)))
            dev->SetTrackMuteBits(WORD(index), muted, unmuted, static_cast<CSeq*>(project));
    }
    CSeqPortList& m_ports;
    LONG m_port = -1;
};

}  // namespace

std::vector<std::unique_ptr<CAudClip>> EngineLoopClips(const CStreamLoopRemix& remix,
                                                       const std::vector<const CAudClip*>& audio, LONG rate,
                                                       BOOL* oneShot) {
    BOOL once = FALSE;
    std::vector<std::unique_ptr<CAudClip>> clips = LoopClipsOf(remix, audio, rate, &once);
    if (oneShot) *oneShot = once;
    return clips;
}

// The track streams' records of the project's engine document. Records are made with the
// document's tracks, never by the link.
class CProjectAudioBridge::CLinkRecords final : public IAudLinkDocument {
public:
    explicit CLinkRecords(CProjectAudioBridge& bridge) : m_bridge(bridge) {}
    IAudLinkTrack* FindTrack(LONG trackId, BOOL) override {
        CTrackGraphSource* source = m_bridge.Source();
        aud::CAudTrack* record = source ? source->FindTrack(trackId) : nullptr;
        if (!record) return nullptr;
        std::unique_ptr<LinkRecord>& face = m_faces[trackId];
        if (!face || face->Record() != record) face = std::make_unique<LinkRecord>(record);
        return face.get();
    }
    void RemoveTrack(LONG trackId) override {
        m_faces.erase(trackId);
        if (m_bridge.m_engine) m_bridge.m_engine->DeleteTrack(trackId);
    }
    IAudLinkTrack* CreateTemporary() override {
        auto* record = new (std::nothrow) aud::CAudTrack;
        auto* face = record ? new (std::nothrow) LinkRecord(record) : nullptr;
        if (!face) delete record;
        return face;
    }
    void ReleaseTemporary(IAudLinkTrack* face) override {
        auto* f = static_cast<LinkRecord*>(face);
        if (!f) return;
        delete f->Record();
        delete f;
    }
    // The project becomes the engine objects' engine project, so its engine document is the one
    // the render engine plays (the value has no use there); leaving it makes none the engine's.
    HRESULT Activate(LONG) override {
        CSeq* project = m_bridge.m_project;
        IProjectEngineObjects* objects = project ? project->GetServices().engineObjects : nullptr;
        if (!objects || !m_bridge.m_engine) return E_UNEXPECTED;
        if (objects->GetEngineSeq() != project) objects->SetEngineSeq(project);
        return objects->GetEngineSeq() == project ? S_OK : E_FAIL;
    }
    HRESULT Deactivate() override {
        CSeq* project = m_bridge.m_project;
        IProjectEngineObjects* objects = project ? project->GetServices().engineObjects : nullptr;
        if (!objects) return E_UNEXPECTED;
        if (objects->GetEngineSeq() == project) objects->SetEngineSeq(nullptr);
        return S_OK;
    }
    // The buses' effects bins hold no plug-ins yet.
    IFxChain* GetTrackEffects(LONG) override { return nullptr; }

private:
    CProjectAudioBridge& m_bridge;
    std::map<LONG, std::unique_ptr<LinkRecord>> m_faces;
};

// The project as the engine link's solo walk reads it.
class CProjectAudioBridge::CLinkProject final : public IAudLinkProject {
public:
    explicit CLinkProject(CSeq* project) : m_project(project), m_ports(CSeqPortList::OfProject(project)) {}
    BOOL IsReady() override { return m_project && m_project->IsReady(); }
    LONG GetTrackCount() override { return m_project ? m_project->GetTrackCount(FALSE) : 0; }
    BOOL GetTrackAt(LONG displayIndex, AudLinkTrackInfo* info) override {
        CTrack* track = nullptr;
        if (!m_project || FAILED(m_project->GetTrack(displayIndex, &track)) || !track) return FALSE;
        info->index = track->GetIndex();
        info->archived = track->GetStrip().IsArchived();
        info->port = track->GetStrip().GetOutput();
        track->GetStrip().GetMuteStateBits(&info->muteBits);
        return TRUE;
    }
    BOOL IsSynthPort(LONG port) override { return m_ports.IsSynthPort(int(port)); }
    BOOL IsOtherPort(LONG port) override { return m_ports.IsOtherPort(int(port)); }
    LONG GetHwAndSynthCount() override { return m_ports.GetHwAndSynthCount(); }
    IAudLinkSynthOutput* GetOutput(LONG port) override {
        if (!m_ports.GetOutput(int(port))) return nullptr;
        m_output.m_port = port;
        return &m_output;
    }
    void* TrackMuteProject() override { return m_project; }
    BOOL IsLoading() override { return m_project && m_project->IsBeingLoaded(); }
    HRESULT AttachEngineHost(IUnknown* plugIn) override { return m_project ? m_project->AttachEngineHost(plugIn) : E_UNEXPECTED; }

private:
    CSeq* m_project;
    CSeqPortList m_ports;
    LinkOutput m_output{m_ports};
};

CProjectAudioBridge::CProjectAudioBridge(CSeq* project, CAudDocument* engine, CProjectEngineObjects* objects)
    : m_project(project),
      m_engine(engine),
      m_objects(objects),
      m_linkRecords(std::make_unique<CLinkRecords>(*this)),
      m_linkProject(std::make_unique<CLinkProject>(project)),
      m_link(std::make_unique<CSeqAudioLink>(project, m_linkRecords.get(), m_linkProject.get())) {}

void CProjectAudioBridge::UpdateTrackMute(CTrack* track, BOOL hard) {
    if (track) m_link->MirrorMute(track->GetId(), hard ? 8 : 0);
}

void CProjectAudioBridge::UpdateSoloStates() {
    if (!m_project) return;
    const LONG count = m_project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrack(i, &track)) || !track) break;
        if (m_linkRecords->FindTrack(track->GetId(), FALSE)) m_link->MirrorSolo(track->GetId(), track->GetStrip().GetSolo());
    }
}

void CProjectAudioBridge::CopyTrackSettings(CTrack*, CTrack*) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) OutputDebugStringA("engine track settings copy absent: a duplicate's engine track keeps its defaults\n");
}

void CProjectAudioBridge::SwapEngineTracks(CTrack* a, CTrack* b) {
    if (a && b) m_link->SwapEngineTracks(a->GetId(), b->GetId());
}

CProjectAudioBridge::~CProjectAudioBridge() {
    std::set<LONG> tracks;
    for (auto& [stream, reg] : m_streams) {
        stream->RemoveStreamSink(this);
        tracks.insert(reg.trackId);
    }
    m_streams.clear();
    m_byTrack.clear();
    // The clips belong to the project, which is going: the engine's lists let go of them now.
    for (LONG id : tracks) Rebuild(id);
}

LONG CProjectAudioBridge::TrackIdOf(CStream* stream) const {
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    return track ? track->GetId() : -1;
}

const std::set<CStream*>& CProjectAudioBridge::StreamsOf(LONG trackId) const {
    static const std::set<CStream*> none;
    auto it = m_byTrack.find(trackId);
    return it == m_byTrack.end() ? none : it->second;
}

void CProjectAudioBridge::Unindex(CStream* stream, LONG trackId) {
    auto it = m_byTrack.find(trackId);
    if (it == m_byTrack.end()) return;
    it->second.erase(stream);
    if (it->second.empty()) m_byTrack.erase(it);
}

void CProjectAudioBridge::SetTrackOf(CStream* stream, Registered& reg, LONG trackId) {
    if (reg.trackId == trackId) return;
    Unindex(stream, reg.trackId);
    m_byTrack[trackId].insert(stream);
    reg.trackId = trackId;
}

void CProjectAudioBridge::AddAudioEvent(CStream* stream, CEvent* event) {
    CAudEvent* audio = event ? event->GetAudEvent() : nullptr;
    if (!stream || !audio) return;
    auto [it, added] = m_streams.try_emplace(stream);
    Registered& reg = it->second;
    if (added) {
        stream->AddStreamSink(this);
        m_byTrack[reg.trackId].insert(stream);
    }
    const LONG was = reg.trackId;
    SetTrackOf(stream, reg, TrackIdOf(stream));
    if (std::find(reg.events.begin(), reg.events.end(), audio) == reg.events.end()) reg.events.push_back(audio);
    if (was != reg.trackId) Changed(was);
    Changed(reg.trackId);
}

void CProjectAudioBridge::RemoveAudioEvent(CStream* stream, CEvent* event) {
    auto it = m_streams.find(stream);
    CAudEvent* audio = event ? event->GetAudEvent() : nullptr;
    if (it == m_streams.end() || !audio) return;
    std::vector<CAudEvent*>& events = it->second.events;
    events.erase(std::remove(events.begin(), events.end(), audio), events.end());
    const LONG id = it->second.trackId;
    if (events.empty()) Forget(stream);
    Changed(id);
}

void CProjectAudioBridge::RemoveAllAudio(CStream* stream) {
    auto it = m_streams.find(stream);
    if (it == m_streams.end()) return;
    const LONG id = it->second.trackId;
    Forget(stream);
    Changed(id);
}

void CProjectAudioBridge::Forget(CStream* stream) {
    auto it = m_streams.find(stream);
    if (it == m_streams.end()) return;
    stream->RemoveStreamSink(this);
    Unindex(stream, it->second.trackId);
    m_streams.erase(it);
}

STDMETHODIMP_(void) CProjectAudioBridge::OnStreamDestroyed(CStream* stream) {
    auto it = m_streams.find(stream);
    if (it == m_streams.end()) return;
    const LONG id = it->second.trackId;
    // Its sink list goes with it: nothing to take off.
    Unindex(stream, id);
    m_streams.erase(it);
    Changed(id);
}

void CProjectAudioBridge::UpdateEngineClip(CStream* stream) {
    auto it = m_streams.find(stream);
    if (it == m_streams.end()) return;
    const LONG was = it->second.trackId;
    SetTrackOf(stream, it->second, TrackIdOf(stream));
    if (was != it->second.trackId) Changed(was);
    Changed(it->second.trackId);
}

void CProjectAudioBridge::Refresh() {
    // The tracks clips left are measured and rebuilt too, as well as those they are on now.
    std::set<LONG> tracks;
    for (auto& [stream, reg] : m_streams) {
        tracks.insert(reg.trackId);
        SetTrackOf(stream, reg, TrackIdOf(stream));
        tracks.insert(reg.trackId);
    }
    for (LONG id : tracks) Changed(id);
}

void CProjectAudioBridge::Retally(LONG trackId) {
    Tally tally;
    const LONG offset = TimeOffsetOf(m_project, trackId);
    for (CStream* stream : StreamsOf(trackId)) {
        auto it = m_streams.find(stream);
        if (it == m_streams.end()) continue;
        const std::vector<CAudEvent*>& events = it->second.events;
        tally.count += LONG(events.size());
        for (LONG i = 0; i < stream->GetEventCount(); ++i) {
            DWORD from = 0, to = 0;
            CEvent* event = stream->GetEventSampleRange(i, &from, &to);
            CAudEvent* audio = event ? event->GetAudEvent() : nullptr;
            if (audio && std::find(events.begin(), events.end(), audio) != events.end())
                tally.end = std::max(tally.end, LONGLONG(to) + OffsetSamples(m_project, LONG(from), offset));
        }
    }
    auto it = m_tallies.find(trackId);
    m_tallied += tally.count - (it == m_tallies.end() ? 0 : it->second.count);
    if (tally.count == 0) {
        if (it != m_tallies.end()) m_tallies.erase(it);
    } else {
        m_tallies[trackId] = tally;
    }
}

void CProjectAudioBridge::Publish() {
    LONGLONG end = 0;
    for (const auto& [id, tally] : m_tallies) end = std::max(end, tally.end);
    m_endFrame.store(end, std::memory_order_release);
    m_eventCount.store(m_tallied, std::memory_order_release);
}

void CProjectAudioBridge::Changed(LONG trackId) {
    // While loading or paused, once at the flush rather than once a clip.
    if (m_paused || (m_project && m_project->IsBeingLoaded())) {
        m_dirty.insert(trackId);
        return;
    }
    Retally(trackId);
    Publish();
    if (trackId < 0) return;
    Rebuild(trackId);
}

void CProjectAudioBridge::Flush() {
    if (m_paused || (m_project && m_project->IsBeingLoaded())) return;
    std::set<LONG> dirty;
    dirty.swap(m_dirty);
    for (LONG id : dirty) Retally(id);
    Publish();
    for (LONG id : dirty)
        if (id >= 0) Rebuild(id);
}

void CProjectAudioBridge::SetPaused(BOOL paused) {
    m_paused = paused;
    if (!paused) Flush();
}

CTrackGraphSource* CProjectAudioBridge::Source() const {
    auto* graph = m_engine ? dynamic_cast<CProjectGraph*>(m_engine->GetGraph()) : nullptr;
    return graph ? dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource()) : nullptr;
}

CAudTrack* CProjectAudioBridge::GetAudTrack(LONG trackId) {
    CTrackGraphSource* source = Source();
    return source ? source->FindTrack(trackId) : nullptr;
}

BOOL CProjectAudioBridge::RebuildLoop(LONG trackId) {
    CTrackGraphSource* source = Source();
    // The first looping clip of the track makes it a loop track.
    std::vector<std::unique_ptr<CAudClip>> clips;
    BOOL oneShot = FALSE;
    for (CStream* stream : StreamsOf(trackId)) {
        const Registered& reg = m_streams.find(stream)->second;
        const CStreamLoopRemix* remix = stream->FindLoopRemix();
        if (reg.trackId != trackId || reg.trackId != TrackIdOf(stream) || !remix || !remix->IsLooping()) continue;
        std::vector<const CAudClip*> audio;
        const LONG perLoop = remix->GetSlicesPerLoop();
        for (LONG i = 0; i < stream->GetEventCount() && LONG(audio.size()) < perLoop; ++i) {
            CEvent* event = stream->GetEventAt(i);
            auto* clip = dynamic_cast<CAudClip*>(event ? event->GetAudEvent() : nullptr);
            if (clip && std::find(reg.events.begin(), reg.events.end(), clip) != reg.events.end()) audio.push_back(clip);
        }
        if (audio.empty()) continue;
        clips = LoopClipsOf(*remix, audio, source->GetSampleRate(), &oneShot);
        if (!clips.empty()) break;
    }
    if (clips.empty()) {
        // A loop file the track was given by name is none of the model's clips: it stays.
        const CLoopRemixStream* named = source->FindTrackLoop(trackId);
        if (named && named->HasContent() && named->GetName() != CString(CLoopRemixStream::kEventListName)) return TRUE;
        source->SetTrackLoop(trackId, {});
        return FALSE;
    }
    HandTempoSnapshot(*source);
    return SUCCEEDED(source->SetTrackLoop(trackId, std::move(clips), oneShot)) ? TRUE : FALSE;
}

BOOL CProjectAudioBridge::HandTempoSnapshot(CTrackGraphSource& source) {
    ITimeServer* server = m_project ? m_project->GetTimeServerObject() : nullptr;
    CTimeServer* copy = server ? CreateTimeServerCopy(server) : nullptr;
    if (!copy) return FALSE;
    const HRESULT hr = source.SetTempoConverter(copy->GetTimeServerFace());
    copy->Release();
    // The key's changes sit at musical times the tempo places.
    const BOOL key = HandKeyChanges(source);
    return SUCCEEDED(hr) && key ? TRUE : FALSE;
}

namespace {

// A marker pitch as the key loop clips follow: semitones above A, as their root keys count; -1 for none.
LONG KeyOfPitch(LONG pitch) { return pitch >= 0 && pitch <= 11 ? pitch : -1; }

}  // namespace

BOOL CProjectAudioBridge::HandKeyChanges(CTrackGraphSource& source) {
    CMarkerMap* markers = m_project ? m_project->GetMarkerMap() : nullptr;
    ITimeConvert* convert = m_project ? m_project->GetTimeServer() : nullptr;
    if (!markers || !convert) return FALSE;
    std::unique_ptr<CStreamKeyMap::Changes> changes;
    try {
        changes = std::make_unique<CStreamKeyMap::Changes>();
        // Before the first marker with a pitch, the map's default pitch is in force.
        changes->initial = KeyOfPitch(markers->GetDefaultPitch());
        const double rate = double(source.GetSampleRate());
        for (LONG i = 0; i < markers->GetCount(); ++i) {
            const MarkerEntry& m = markers->GetMarker(i);
            if (KeyOfPitch(m.pitch) < 0) continue;
            const double seconds = convert->ToSeconds(markers->GetMarkerTicks(m), 0);
            changes->changes.push_back({LONGLONG(std::llround(std::max(seconds, 0.0) * rate)), KeyOfPitch(m.pitch)});
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    std::stable_sort(changes->changes.begin(), changes->changes.end(),
                     [](const StreamKeyChange& a, const StreamKeyChange& b) { return a.frame < b.frame; });
    return SUCCEEDED(source.SetKeyChanges(std::move(changes))) ? TRUE : FALSE;
}

void CProjectAudioBridge::OnTimeMapsChanged() {
    if (m_objects) m_objects->TempoMapChanged(m_project);
    // The tempo places the clips' frames: every track's end is measured again.
    if (!m_paused && !(m_project && m_project->IsBeingLoaded())) {
        for (const auto& [id, streams] : m_byTrack) Retally(id);
        Publish();
    }
    // Only once a loop track follows the tempo.
    CTrackGraphSource* source = Source();
    if (source && source->HasTempoConverter()) HandTempoSnapshot(*source);
}

void CProjectAudioBridge::Rebuild(LONG trackId) {
    CTrackGraphSource* source = Source();
    aud::CAudTrack* record = source ? source->FindTrack(trackId) : nullptr;
    if (!record) return;
    TakeStreamSettings(m_project, trackId, *record);
    LONG before = 0, after = 0;
    DWORD channels = 0;
    (void)source->GetTrackClips(trackId, &before, &channels);
    // A loop track plays its loop in place of the clip list, which is then empty.
    const BOOL loop = RebuildLoop(trackId);
    // The strip's time offset moves the track's audio later (or earlier) by its ticks: each clip
    // by the samples at its own place, a loop by those its ticks last from the timeline's start
    // (earlier, it is that far into its first repetition there).
    const LONG offset = TimeOffsetOf(m_project, trackId);
    const LONG loopShift = offset >= 0 ? OffsetSamples(m_project, 0, offset) : -OffsetSamples(m_project, 0, -offset);
    record->SetTimeOffsetFrames(loop ? loopShift : 0);
    // Built here, before the edit: the streams wait only for the exchange.
    CAudClipList built;
    for (CStream* stream : StreamsOf(trackId)) {
        if (loop) break;
        const Registered& reg = m_streams.find(stream)->second;
        if (reg.trackId != TrackIdOf(stream)) continue;
        for (LONG i = 0; i < stream->GetEventCount(); ++i) {
            DWORD start = 0;
            CEvent* event = stream->GetEventSampleRange(i, &start, nullptr);
            auto* clip = dynamic_cast<CAudClip*>(event ? event->GetAudEvent() : nullptr);
            if (!clip || std::find(reg.events.begin(), reg.events.end(), clip) == reg.events.end()) continue;
            const LONG shift = OffsetSamples(m_project, LONG(start), offset);
            ClipPlacement* placement = PlacementOf(stream, *clip, shift);
            if (!placement) continue;
            CAudEventInTrack entry(clip, LONG(start) + shift);
            entry.SetWindow(placement);
            built.Place(entry, placement, FALSE);
            placement->Release();  // the entries hold it now
        }
    }
    {
        CAudioSource::EditGuard guard(source->Source());
        // The clips' effects start over with the list (a plug-in added to them is primed here).
        (void)source->PrepareClipEffects(trackId, built);
        record->ReplaceClips(built);
    }
    // built now holds the old entries, released here, after the streams have let go of them.
    // The graph runs a track's stream only while it has something to play: a track that gains
    // its first clip (or loses its last) while streaming has its stream switched at once.
    (void)source->GetTrackClips(trackId, &after, &channels);
    if ((before > 0) != (after > 0))
        if (auto* graph = dynamic_cast<CProjectGraph*>(m_engine->GetGraph())) {
            TopologyEditGuard guard(&graph->Manager(), kEditRebuild);
            guard.MarkNodeDirty(trackId);
        }
}

void CProjectAudioBridge::DropTrack(LONG trackId) {
    auto track = m_byTrack.find(trackId);
    if (track != m_byTrack.end()) {
        const std::set<CStream*> streams = std::move(track->second);
        m_byTrack.erase(track);
        for (CStream* stream : streams) {
            stream->RemoveStreamSink(this);
            m_streams.erase(stream);
        }
    }
    m_dirty.erase(trackId);
    Retally(trackId);
    Publish();
    // The record may outlive its stream for a while (the disk reader's), the track's clips not.
    Rebuild(trackId);
}

void CProjectAudioBridge::RemoveTrack(CTrack* track) {
    if (!track) return;
    const LONG id = track->GetId();
    DropTrack(id);
    if (m_engine) m_engine->DeleteTrack(id);
}

void CProjectAudioBridge::MoveTrackTo(LONG trackId, CSeqAudBridge* newBridge) {
    if (newBridge == this) return;
    DropTrack(trackId);
    if (m_engine) m_engine->DeleteTrack(trackId);
    auto* to = dynamic_cast<CProjectAudioBridge*>(newBridge);
    CTrack* track = nullptr;
    if (!to || !to->m_project || FAILED(to->m_project->GetTrackById(trackId, &track)) || !track) return;
    // The project's track link makes the engine track the way a new track gets one (only while
    // the engine that made the document is open) and registers the track's clips with the bridge.
    if (ITrackLink* link = to->m_project->GetServices().trackLink)
        link->AddTrackToBridge(to->m_project, track, 0);
    else
        to->AddTrackClips(track);
}

void CProjectAudioBridge::UpdateTrackRecordArm(CTrack* track, BOOL armed) {
    if (CAudDocTrack* engine = track && m_engine ? m_engine->FindTrack(track->GetId()) : nullptr)
        engine->m_armed = armed ? TRUE : FALSE;
}

void CProjectAudioBridge::UpdateTrackInput(CTrack* track, LONG input) {
    // Inputs below 0 are none or the synth rack's, which the engine does not record.
    if (CAudDocTrack* engine = track && m_engine ? m_engine->FindTrack(track->GetId()) : nullptr)
        engine->m_recordInput = input >= 0 ? input : -1;
    // The track's stream hears a synth output it is on (ids -2, -3, ...).
    CTrackGraphSource* source = track ? Source() : nullptr;
    if (aud::CAudTrack* record = source ? source->FindTrack(track->GetId()) : nullptr) record->SetInput(input);
}

void CProjectAudioBridge::UpdateTrackOutput(CTrack* track) {
    if (!track || !m_project || m_project->IsBeingLoaded() || track->GetProject() != m_project) return;
    if (!track->IsAudioTrack()) {
        UpdateTrackRecordArm(track, FALSE);
        UpdateTrackInput(track, -1);
        return;
    }
    if (m_engine && m_engine->FindTrack(track->GetId())) {
        UpdateTrackInput(track, track->GetStrip().GetInput());
        UpdateTrackRecordArm(track, track->GetStrip().GetRecordArm());
        return;
    }
    // Made the way a new audio track gets its engine track, clips, input and arm.
    if (ITrackLink* link = m_project->GetServices().trackLink) link->AddTrackToBridge(m_project, track, 0);
}

void CProjectAudioBridge::AddTrackClips(CTrack* track) {
    if (!track) return;
    UpdateTrackInput(track, track->GetStrip().GetInput());
    UpdateTrackRecordArm(track, track->GetStrip().GetRecordArm());
    // One rebuild for the whole track, not one per clip added.
    const BOOL paused = m_paused;
    m_paused = TRUE;
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* stream = track->GetClipAt(c);
        if (!stream || stream->GetAudioEventCount() <= 0) continue;
        for (LONG i = 0; i < stream->GetEventCount(); ++i)
            if (CEvent* event = stream->GetEventAt(i); event && event->GetAudEvent()) AddAudioEvent(stream, event);
    }
    SetPaused(paused);
}

LONG CProjectAudioBridge::GetRegisteredEventCount(CStream* stream) const {
    auto it = m_streams.find(stream);
    return it == m_streams.end() ? 0 : LONG(it->second.events.size());
}
