/*
 * Feeds the tracks' audio into the mixing graph. In Process the audio source renders its streams,
 * and Output turns a stream's buffer into a media sample for the bus input named in the route
 * table. A disk reader fills the clips' blocks ahead of that, prepared, started and stopped with
 * the graph node. Edits that need both locks take the output's editLock first and the source's
 * edit guard second; the opposite order could deadlock. After the graph's connections change,
 * RefreshRoutes must run before the sound follows them.
 */
#include "audio/streams/tracks/GraphSource.h"

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/engine/record/RecordPeakTap.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/mixer/MixerServices.h"
#include "audio/graph/nodes/AudioProcessor.h"
#include "audio/graph/scheduler/GraphDelivery.h"
#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/graph/scheduler/RenderPlan.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/ClipList.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/clips/AudClip.h"
#include "audio/files/WaveStreamCache.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "foundation/DebugLog.h"
#include "foundation/SwapSlot.h"
#include "audio/streams/tracks/MixStreamWorkers.h"
#include "foundation/TimeConvert.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

// The graph's view of the source: output streams only; the source pushes its buffers.
class CTrackGraphSource::Node final : public CAudioProcessor {
public:
    explicit Node(CTrackGraphSource& owner) : m_owner(owner) {}
    HRESULT ProcessInput(LONG, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    HRESULT SetBufferSizeRange(DWORD minimum, DWORD maximum) override {
        // The base class judges the range first, so one it refuses leaves the source's buffers as
        // they were.
        HRESULT hr = CAudioProcessor::SetBufferSizeRange(minimum, maximum);
        return SUCCEEDED(hr) ? m_owner.SizeBuffers(maximum) : hr;
    }
    HRESULT Pause() override {
        // Routes, block pool and first disk reads have to stand before the state changes. If they
        // cannot be made, the node keeps the state it had.
        HRESULT hr = m_owner.PrepareStreaming();
        return SUCCEEDED(hr) ? CAudioProcessor::Pause() : hr;
    }
    HRESULT Run() override {
        HRESULT hr = CAudioProcessor::Run();
        // The disk thread starts once the node runs; until then the blocks read by
        // PrepareStreaming have to do.
        if (SUCCEEDED(hr)) m_owner.StartDisk();
        return hr;
    }
    HRESULT Stop() override {
        // The disk thread ends before the base class stops, so no pass works on behind a stopped
        // node.
        m_owner.StopDisk();
        return CAudioProcessor::Stop();
    }

private:
    CTrackGraphSource& m_owner;
};

// The manager's nodes as a delivery of the source's own reads them. Under render plans the
// render threads ask none of these; the counts serve the editing thread.
class CTrackGraphSource::Maps final : public IGraphDeliveryMaps {
public:
    Maps(CTrackGraphSource& owner, CTopologyManager& graph) : m_owner(owner), m_graph(graph) {}
    // This is a yes or no given as 1 or 0, not a true count of renderers.
    LONG FileRendererCount() override { return m_graph.HasNoFileRenderers() ? 0 : 1; }
    CHwRenderer* HardwareRenderer() override { return m_graph.HardwareRenderer(); }
    LONG BusCount() override { return LONG(m_graph.Graph().buses.size()); }
    CAudioBus* BusAt(LONG index) override {
        // The container has no index access, so the position is walked to. index must lie between
        // 0 and BusCount() - 1; nothing checks it here.
        auto it = m_graph.Graph().buses.begin();
        std::advance(it, index);
        return it->second.get();
    }
    LONG RendererCount() override { return LONG(m_graph.Renderers().size()); }
    IAudioRenderer* RendererAt(LONG index) override {
        auto it = m_graph.Renderers().begin();
        std::advance(it, index);
        return it->second;
    }
    LONG AudioSourceBufferNeed() override { return LONG(m_owner.m_tracks.size()); }
    HRESULT IsInputConnected(CAudioBus* bus, LONG streamId) override {
        LONG peer = 0, peerStream = 0;
        // The connection is looked up by node id, so the bus object is turned into its id first. A
        // lookup that fails for whatever reason reads as not connected.
        const LONG id = m_graph.GetNodeIdOfProcessor(bus);
        return SUCCEEDED(m_graph.GetConnection(id, streamId, &peer, &peerStream)) ? S_OK : S_FALSE;
    }

private:
    CTrackGraphSource& m_owner;
    CTopologyManager& m_graph;
};

// Takes a stream's buffer into a media sample and hands it to the input of the stream's bus.
class CTrackGraphSource::Output final : public IStreamOutput {
public:
    struct Route {
        LONG streamId = -1;
        CAudioBus* bus = nullptr;
        LONG busId = -1;
        LONG input = 0;
        LONG channels = 2;  // of the bus input
        BOOL enabled = FALSE;
        // RefreshRoutes compares whole tables with this and leaves the live one alone when nothing
        // changed. A field added to Route joins the comparison by itself.
        bool operator==(const Route&) const = default;
    };
    using Routes = std::vector<Route>;
    Output(const TrackSourceServices& services, IMixBusDelivery* delivery, CRenderPlanSlot* plans)
        : m_services(services), m_delivery(delivery), m_plans(plans) {}

    HRESULT DeliverBuffer(LONG streamId, const void* data, LONG frames, LONG channels, LONG position,
                          BOOL discontinuity) override {
        // The preview is fed before the route is looked at, so a track whose output is disabled or
        // unconnected can still show its waveform.
        FeedPreview(streamId, data, frames, channels);
        // The route is copied out, so the table is being read during the search alone and not
        // while the bus takes the sample.
        Route found;
        const bool known = m_live.Read([&](const Routes& routes) {
            for (const Route& r : routes)
                if (r.streamId == streamId) {  // one route per stream
                    found = r;
                    return true;
                }
            return false;
        });
        const Route* route = &found;
        // A stream without a usable route is a normal state, not a loss: it answers S_OK and is
        // not counted in dropped.
        if (!known || !route->bus || !route->enabled || !m_delivery) return S_OK;
        // Only a bus of the plan this cycle runs is known to stand; its id tells it from a bus
        // made since at the address of one the route named.
        const CRenderPlan* plan = m_plans ? m_plans->Current() : nullptr;
        // Find must come before GetBusId: it settles by address whether the bus stands, and only
        // then is the pointer followed.
        if (!plan || !plan->Find(route->bus) || route->bus->GetBusId() != route->busId) return S_OK;
        IMediaSample* sample = nullptr;
        HRESULT hr = m_services.samples->AllocMediaSample(&sample, 1, "CAudioSource::DeliverStream");
        if (FAILED(hr) || !sample) return Drop(FAILED(hr) ? hr : E_OUTOFMEMORY);
        // The size follows the bus input's channels, not the stream's, since CopyFrames converts
        // between them. 512 frames for a stereo input with 4-byte samples need 512 * 2 * 4 = 4096
        // bytes.
        const LONG bytes = frames * route->channels * LONG(MixSampleBytes(m_services.mixWidth));
        BYTE* p = nullptr;
        if (FAILED(sample->GetPointer(&p)) || !p || sample->GetSize() < bytes) {
            sample->Release();
            return Drop(E_OUTOFMEMORY);
        }
        if (MixSampleBytes(m_services.mixWidth) == 8)
            CopyFrames(static_cast<const double*>(data), channels, reinterpret_cast<double*>(p), route->channels, frames);
        else
            CopyFrames(static_cast<const float*>(data), channels, reinterpret_cast<float*>(p), route->channels, frames);
        sample->SetActualDataLength(bytes);
        sample->SetDiscontinuity(discontinuity);
        // The buffer's place in the project, for what is measured downstream (a meter's peak
        // time); none during a count-in, before the project's start.
        if (position >= 0) {
            LONGLONG start = MixerFramesToTime(position, route->bus->SampleRate());
            // The position is widened before the addition: 2147483000 + 1024 would overflow a
            // 32-bit LONG.
            LONGLONG end = MixerFramesToTime(LONGLONG(position) + frames, route->bus->SampleRate());
            sample->SetMediaTime(&start, &end);
        } else {
            sample->SetMediaTime(nullptr, nullptr);
        }
        CMixSchedule* schedule = m_services.workers ? m_services.workers->Running() : nullptr;
        hr = m_delivery->DeliverInput(route->bus, route->input, sample, schedule);
        // This gives up the reference from the allocation, whether the delivery succeeded or not.
        sample->Release();
        return FAILED(hr) ? Drop(hr) : S_OK;
    }

    IMixBusDelivery* Delivery() const { return m_delivery; }

    // The waveform preview's taps: a slot per track that asked for one, made on the editing
    // thread and kept (with its tap) until the source goes, so that the render threads read
    // only atomics and never a tap being freed.
    struct PreviewSlot {
        // Negative marks a slot that no track has taken. Removing a track resets the stream id
        // alone, so its slot is not free for other tracks.
        std::atomic<LONG> trackId{-1};
        std::atomic<LONG> streamId{-1};
        std::atomic<CRecordPeakTap*> tap{nullptr};
    };
    // This bounds how many different track ids can ask for a preview during the source's life.
    // After that MakePreview returns null and the request fails.
    static constexpr size_t kPreviewSlots = 64;
    PreviewSlot* FindPreview(LONG trackId) {
        for (PreviewSlot& slot : m_previews)
            if (slot.trackId.load(std::memory_order_acquire) == trackId) return &slot;
        return nullptr;
    }
    // A slot for the track, taken from the free ones; null when all are taken.
    PreviewSlot* MakePreview(LONG trackId, LONG streamId, LONG channels, LONG sampleRate) {
        if (PreviewSlot* found = FindPreview(trackId)) return found;
        for (PreviewSlot& slot : m_previews) {
            if (slot.tap.load(std::memory_order_acquire) || slot.trackId.load(std::memory_order_acquire) >= 0) continue;
            CRecordPeakTap* tap = new (std::nothrow) CRecordPeakTap(channels, sampleRate);
            if (!tap) return nullptr;
            // The track id is stored last, so a FindPreview that sees it sees the stream and the
            // tap as well. FeedPreview searches by stream id instead and may come between the
            // first two stores, which is why it checks for a null tap.
            slot.streamId.store(streamId, std::memory_order_release);
            slot.tap.store(tap, std::memory_order_release);
            slot.trackId.store(trackId, std::memory_order_release);
            m_previewCount.fetch_add(1, std::memory_order_acq_rel);
            return &slot;
        }
        return nullptr;
    }
    // The track's stream changed (a loop stream in its place) or went (-1).
    void MovePreview(LONG trackId, LONG streamId) {
        if (PreviewSlot* slot = FindPreview(trackId)) slot->streamId.store(streamId, std::memory_order_release);
    }
    // Only the slots' own references are given up here; a tap that a preview client still holds
    // lives on until that client releases it.
    ~Output() {
        for (PreviewSlot& slot : m_previews)
            if (CRecordPeakTap* tap = slot.tap.exchange(nullptr)) tap->Release();
    }

    // The table the deliveries read: changed in place only while the streams' lock keeps every
    // delivery out, else replaced whole, so that a route refresh never pauses streaming.
    Routes& Table() { return *m_table; }
    // next is read from here on; the table before is freed once no delivery reads it.
    void Replace(std::unique_ptr<Routes> next) {
        // The readers are switched over before m_table lets go of the old table. In the other
        // order a delivery could read freed memory.
        m_live.Exchange(next.get());
        m_table = std::move(next);
    }
    // Between the editing threads, around every change of the table or the track list.
    std::mutex editLock;
    std::atomic<LONG> dropped{0};

private:
    // The bus input takes the channels the graph gave it: a mono stream feeds both sides of a
    // stereo input, a stereo stream feeds a mono input with the mean of its sides.
    template <class T>
    static void CopyFrames(const T* from, LONG fromChannels, T* to, LONG toChannels, LONG frames) {
        // Where the widths differ, one side is taken to be mono and the other stereo; wider
        // layouts have no branch. A frame with 0.6 on the left and 0.2 on the right reaches a mono
        // input as 0.4.
        if (fromChannels == toChannels) {
            std::memcpy(to, from, size_t(frames) * size_t(toChannels) * sizeof(T));
        } else if (toChannels == 2) {
            for (LONG i = 0; i < frames; ++i) to[2 * i] = to[2 * i + 1] = from[i];
        } else {
            for (LONG i = 0; i < frames; ++i) to[i] = T((from[2 * i] + from[2 * i + 1]) * 0.5);
        }
    }
    HRESULT Drop(HRESULT hr) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return hr;
    }
    // Render thread: the stream's buffer to the track's preview tap, when it has one (a tap
    // not started takes nothing).
    void FeedPreview(LONG streamId, const void* data, LONG frames, LONG channels) {
        // The count spares a source without previews the walk over the slots. Negative ids must be
        // turned away, because free slots and those of removed tracks hold -1 and would match.
        if (m_previewCount.load(std::memory_order_acquire) == 0 || !data || streamId < 0) return;
        for (PreviewSlot& slot : m_previews) {
            if (slot.streamId.load(std::memory_order_acquire) != streamId) continue;
            CRecordPeakTap* tap = slot.tap.load(std::memory_order_acquire);
            if (!tap) continue;
            if (MixSampleBytes(m_services.mixWidth) == 8)
                tap->FeedMix(static_cast<const double*>(data), frames, channels);
            else
                tap->FeedMix(static_cast<const float*>(data), frames, channels);
            return;
        }
    }
    PreviewSlot m_previews[kPreviewSlots];
    std::atomic<size_t> m_previewCount{0};
    const TrackSourceServices& m_services;
    IMixBusDelivery* m_delivery;
    CRenderPlanSlot* m_plans;
    std::unique_ptr<Routes> m_table = std::make_unique<Routes>();
    // This takes its first pointer from m_table, so m_table has to be declared above it.
    CSwapSlot<Routes> m_live{m_table.get()};
};

// The parts are built in the order they lean on each other: the frame reader, the disk reader on
// top of it, the delivery, the output, and then the source that is given pointers to them.
CTrackGraphSource::CTrackGraphSource(const TrackSourceServices& services, CTopologyManager* graph)
    : m_services(services),
      m_graph(graph),
      m_frames(std::make_unique<CClipFrameReader>()),
      m_reader(std::make_unique<CDiskReader>(*m_frames, services.diskReadTimer)) {
    CRenderPlanSlot* plans = graph ? &graph->RenderPlans() : nullptr;
    IMixBusDelivery* delivery = services.delivery;
    // A delivery given by the services wins. Otherwise one is built over the graph's nodes, and it
    // stays in m_delivery so that Process can begin its cycles.
    if (!delivery && graph) {
        m_maps = std::make_unique<Maps>(*this, *graph);
        m_delivery = std::make_unique<CGraphDelivery>(*m_maps, plans);
        delivery = m_delivery.get();
    }
    // Output keeps a reference to the services, so it gets the member and not the constructor's
    // argument, which may be gone after this call.
    m_output = std::make_unique<Output>(m_services, delivery, plans);
    CAudioSource::Services s;
    s.reader = m_reader.get();
    s.output = m_output.get();
    s.workers = services.workers;
    s.frames = m_frames.get();
    s.liveInput = services.liveInput;
    s.synthOutputs = services.synthOutputs;
    s.loopFiles = services.loopFiles;
    s.key = services.key;
    s.removeDcOffset = services.removeDcOffset;
    s.mixBits = LONG(MixSampleBits(services.mixWidth));
    m_source = std::make_unique<CAudioSource>(s);
    m_source->SetOffline(services.offline);
    m_node = std::make_unique<Node>(*this);
}

CTrackGraphSource::~CTrackGraphSource() {
    // An offline pass still open here is closed, so that the cache's begin and end calls stay
    // paired.
    if (m_cachedReads && m_services.streamCache) m_services.streamCache->EndCachedReads();
    StopDisk();
    m_source.reset();  // its streams read the records, the tempo and the key
    m_tempo.reset();
    m_key.reset();
}

CAudioProcessor* CTrackGraphSource::Processor() { return m_node.get(); }

// The tap comes back with a reference for the caller to release, besides the one its slot keeps. A
// full slot table and a failed allocation both answer E_OUTOFMEMORY.
HRESULT CTrackGraphSource::GetTrackPreviewSource(LONG trackId, IRecordPeakSource** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [trackId](const Track& t) { return t.trackId == trackId; });
    if (it == m_tracks.end()) return E_INVALIDARG;
    std::lock_guard<std::mutex> routes(m_output->editLock);
    Output::PreviewSlot* slot = m_output->MakePreview(trackId, it->streamId, it->channels, GetSampleRate());
    CRecordPeakTap* tap = slot ? slot->tap.load(std::memory_order_acquire) : nullptr;
    if (!tap) return EngineFail(E_OUTOFMEMORY);
    // A track given back after its removal takes its slot again on its new stream.
    slot->streamId.store(it->streamId, std::memory_order_release);
    // An existing tap may date from a time when the node ran at another rate.
    tap->SetSampleRate(GetSampleRate());
    tap->AddRef();
    *out = tap;
    return S_OK;
}

HRESULT CTrackGraphSource::GetTrackStreamId(LONG trackId, LONG* streamId) {
    if (!streamId) return EngineFail(E_POINTER);
    // The id given is that of the node's output, not the source's inner stream. The inner id
    // changes when a loop takes the track over, while the output id stays.
    for (const Track& t : m_tracks)
        if (t.trackId == trackId) {
            *streamId = t.outputId;
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT CTrackGraphSource::SetPosition(LONGLONG frame) {
    HRESULT hr = RefreshRoutes();
    if (FAILED(hr)) return hr;
    // Frames are limited to what a LONG holds: -5 becomes 0, and 3000000000 becomes 2147483647.
    const LONG position = LONG(std::clamp<LONGLONG>(frame, 0, 0x7FFFFFFF));
    // The mark is taken before the seek. Taken after it, a disk pass finished in between would
    // already be counted in the mark, and WaitReady would wait for yet another.
    m_passMark.store(m_reader->GetPassCount());
    m_startPosition.store(position);
    return m_source->Seek(position);
}

BOOL CTrackGraphSource::IsActive() {
    DWORD state = 0;
    return SUCCEEDED(m_node->GetState(&state)) && state == 2 ? TRUE : FALSE;
}

void CTrackGraphSource::SetOfflinePass(BOOL on) {
    // A source made offline by its services stays offline when the pass ends.
    m_source->SetOffline(on || m_services.offline ? TRUE : FALSE);
    // The cache is told only of changes, so repeated calls with the same value do not stack up
    // begins without ends.
    if (bool(on) != m_cachedReads && m_services.streamCache) {
        m_cachedReads = on != FALSE;
        if (m_cachedReads)
            m_services.streamCache->BeginCachedReads();
        else
            m_services.streamCache->EndCachedReads();
    }
}

HRESULT CTrackGraphSource::RunDiskService() {
    // With the disk thread running, a pass is merely asked for and this returns at once. Without
    // it the pass runs on the caller's thread and its result is returned.
    if (m_diskRunning) {
        m_reader->RequestPass();
        return S_OK;
    }
    return m_reader->RunPass();
}

LONG CTrackGraphSource::GetSampleRate() {
    DWORD rate = 0;
    // Until the node has a rate, 44100 stands in, so callers never divide by or size with zero.
    return SUCCEEDED(m_node->GetSampleRate(&rate)) && rate > 0 ? LONG(rate) : 44100;
}

HRESULT CTrackGraphSource::StartStreams() {
    // The clips' effects start over with the streams: nothing they held from before plays on.
    const bool anyEffects = std::any_of(m_tracks.begin(), m_tracks.end(), [](const Track& t) {
        return t.record && !t.record->Clips().GetEffectsPasses().empty();
    });
    // The guard holds up the streams, so it is taken only when some record has effects. A pass
    // that cannot be prepared does not keep the streams from starting.
    if (anyEffects) {
        CAudioSource::EditGuard guard(*m_source);
        for (const Track& t : m_tracks)
            if (t.record) (void)PrepareClipEffects(t.trackId, t.record->Clips());
    }
    const LONG position = m_source->GetMediaPosition();
    m_startPosition.store(position);
    return m_source->Seek(position);
}

HRESULT CTrackGraphSource::SetCountIn(BOOL active, LONG frames, LONG blockFrames, ICountInCallback* callback) {
    return m_source->SetCountIn(active, frames, blockFrames, callback);
}

BOOL CTrackGraphSource::IsCountInDone() { return m_source->IsCountInDone(); }

HRESULT CTrackGraphSource::SetStreamsScrubMode(LONG mode) {
    m_streamMode = mode;
    return S_OK;
}

LONG CTrackGraphSource::GetCurrentPosition() { return m_source->GetMediaPosition(); }

HRESULT CTrackGraphSource::Reprime() {
    // Marked before the read, so that a pass completed below is newer than the mark and satisfies
    // WaitReady.
    m_passMark.store(m_reader->GetPassCount());
    // A failed read leaves those blocks silent and counted; the disk thread tries again.
    (void)m_reader->RunPass();
    return S_OK;
}

DWORD CTrackGraphSource::WaitReady(DWORD milliseconds) {
    // Without tracks there is nothing to read, so the wait is over at once.
    if (m_tracks.empty()) return WAIT_OBJECT_0;
    const DWORD start = GetTickCount();
    for (;;) {
        if (m_reader->GetPassCount() > m_passMark.load()) return WAIT_OBJECT_0;
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives
        // 32 ms. As the pass count is checked first, a timeout of 0 still makes one test.
        if (GetTickCount() - start >= milliseconds) return WAIT_TIMEOUT;
        Sleep(1);
    }
}

HRESULT CTrackGraphSource::AttachDocument(CAudDocument* document) {
    if (!document) return EngineFail(E_UNEXPECTED);
    if (document == m_document.load()) return S_OK;
    IRenderGraph* graph = document->GetGraph();
    // Only a document whose graph ends in this very source is taken, because Process adds its disk
    // misses to that document.
    if (!graph || graph->GetOutputSource() != static_cast<IRenderOutputSource*>(this)) return EngineFail(E_UNEXPECTED);
    m_document.store(document, std::memory_order_release);
    return S_OK;
}

LONG CTrackGraphSource::GetLead() { return m_reader->GetLeadFrames(); }

void CTrackGraphSource::ResyncReadAhead() {
    if (!m_services.offline) (void)m_reader->Resync();
}

BOOL CTrackGraphSource::IsReadAheadRelocating() { return m_reader->IsRelocating(); }

LONG CTrackGraphSource::GetPlayState() { return m_playing ? 1 : 0; }

HRESULT CTrackGraphSource::AddTrack(LONG trackId, aud::CAudTrack* track, LONG channels, LONG* outputStreamId) {
    if (!track) return EngineFail(E_POINTER);
    // Lookups stop at the first match, so a second track with the same id could not be reached.
    for (const Track& t : m_tracks)
        if (t.trackId == trackId) return EngineFail(E_INVALIDARG);
    Track t;
    t.trackId = trackId;
    t.record = track;
    t.channels = channels;
    std::lock_guard<std::mutex> routes(m_output->editLock);
    try {
        m_tracks.reserve(m_tracks.size() + 1);
        m_output->Table().reserve(m_output->Table().size() + 1);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    CAudioSource::EditGuard guard(*m_source);
    HRESULT hr = m_source->CreateStream(track, channels, &t.streamId);
    if (FAILED(hr)) return hr;
    hr = m_node->AddOutputStream(&t.outputId);
    // The new output stands last in the node's list, so its index is the size less one: 2 when
    // there are now three.
    if (SUCCEEDED(hr)) hr = m_node->SetOutputStreamChannels(LONG(m_node->Outputs().size()) - 1, DWORD(channels));
    if (FAILED(hr)) {
        // Both halves are undone, so a failure leaves neither an output nor a stream behind.
        // outputId is still negative when the output itself could not be added.
        if (t.outputId >= 0) m_node->RemoveOutputStream(t.outputId);
        m_source->RemoveStream(t.streamId);
        return EngineFail(hr);
    }
    m_tracks.push_back(t);
    m_trackCount.store(m_tracks.size());
    // The route starts with its stream id alone, without a bus and disabled. The track's buffers
    // go nowhere until RefreshRoutes fills in the rest.
    m_output->Table().push_back(Output::Route{t.streamId});
    if (outputStreamId) *outputStreamId = t.outputId;
    return S_OK;
}

HRESULT CTrackGraphSource::AddTrack(LONG trackId, LONG channels, LONG* outputStreamId) {
    std::shared_ptr<aud::CAudTrack> record;
    try {
        record = std::make_shared<aud::CAudTrack>();
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    HRESULT hr = AddTrack(trackId, record.get(), channels, outputStreamId);
    if (FAILED(hr)) return hr;
    // The entry just added is the last one, and it takes over the record. Had the other overload
    // failed, the record would have been freed on return.
    m_tracks.back().owned = std::move(record);
    return S_OK;
}

aud::CAudTrack* CTrackGraphSource::FindTrack(LONG trackId) {
    for (const Track& t : m_tracks)
        if (t.trackId == trackId) return t.record;
    return nullptr;
}

HRESULT CTrackGraphSource::GetTrackClips(LONG trackId, LONG* count, DWORD* channels) {
    if (!count || !channels) return EngineFail(E_POINTER);
    aud::CAudTrack* record = FindTrack(trackId);
    if (!record) return E_INVALIDARG;
    *count = record->Clips().GetCount();
    const LONG widest = record->GetMaxClipChannels();
    *channels = widest > 0 ? DWORD(widest) : 0;
    // A loop track plays its loop (in stereo), also when no clip of the project stands for it.
    if (const CLoopRemixStream* loop = FindTrackLoop(trackId); loop && loop->HasContent()) {
        *count = std::max<LONG>(*count, 1);
        *channels = 2;
    }
    return S_OK;
}

// No edit guard is taken here; StartStreams holds one around its calls. A failing pass does not
// stop the others, and the first failure is what the caller gets.
HRESULT CTrackGraphSource::PrepareClipEffects(LONG trackId, const CAudClipList& list) {
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [trackId](const Track& t) { return t.trackId == trackId; });
    if (it == m_tracks.end()) return EngineFail(E_INVALIDARG);
    const DWORD rate = DWORD(GetSampleRate());
    HRESULT first = S_OK;
    for (IClipEffectsPass* pass : list.GetEffectsPasses()) {
        // The chain runs at its clips' width: a mono clip's effects hear one channel on a stereo
        // track, and the stream pans what they give.
        LONG width = 0;
        for (LONG i = 0; i < list.GetCount(); ++i) {
            const CAudClipEntry& e = list.At(i);
            const CAudClip* clip = e.event.GetClip();
            if (clip && e.settings && e.settings->GetEffectsPass() == pass)
                width = std::max<LONG>(width, clip->GetChannelCount());
        }
        // The width stays between 1 and the track's channels: a stereo clip on a mono track gives
        // 1, and so does a pass that no clip with audio uses.
        width = std::clamp<LONG>(width, 1, it->channels);
        const HRESULT hr = pass->Prepare(rate, DWORD(width));
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT CTrackGraphSource::SetTempoConverter(ITimeConvert* convert) {
    if (!convert) return EngineFail(E_POINTER);
    if (m_tempo) {
        // The loop streams take it at their next conversion: nothing pauses.
        if (m_tempo->GetConverter() != convert) m_tempo->Swap(*convert);
        return S_OK;
    }
    std::unique_ptr<CTimeConvertStreamTempo> tempo;
    try {
        tempo = std::make_unique<CTimeConvertStreamTempo>(*convert, GetSampleRate());
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    CAudioSource::EditGuard guard(*m_source);
    // The source gets a bare pointer, so the first hand-over needs the guard. Later converters are
    // swapped inside the same object, and the pointer stays good for as long as m_tempo lives.
    m_source->SetTempo(tempo.get());
    m_tempo = std::move(tempo);
    return S_OK;
}

HRESULT CTrackGraphSource::SetKeyChanges(std::unique_ptr<CStreamKeyMap::Changes> changes) {
    if (!changes) return EngineFail(E_POINTER);
    if (m_key) {
        // As with the tempo, only the first map is handed to the source under the guard; later
        // changes go into the map already in use.
        m_key->Swap(std::move(changes));
        return S_OK;
    }
    std::unique_ptr<CStreamKeyMap> key;
    try {
        key = std::make_unique<CStreamKeyMap>(std::move(changes));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    CAudioSource::EditGuard guard(*m_source);
    m_source->SetKey(key.get());
    m_key = std::move(key);
    return S_OK;
}

// The caller holds editLock and the edit guard. Only the stream id in the route changes, so the
// new stream plays into the same bus input without a route refresh, and the node's output and its
// connection are untouched. The old id is needed for the search and the removal, so the track is
// updated after them.
void CTrackGraphSource::SwapStream(Track& track, LONG newId, BOOL loop) {
    for (Output::Route& r : m_output->Table())
        if (r.streamId == track.streamId) r.streamId = newId;
    m_source->RemoveStream(track.streamId);
    track.streamId = newId;
    track.loop = loop;
    m_output->MovePreview(track.trackId, newId);
}

HRESULT CTrackGraphSource::SetTrackLoop(LONG trackId, std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot) {
    return SetTrackLoopNamed(trackId, std::move(clips), oneShot, nullptr);
}

void CTrackGraphSource::SetLoopFileLoader(ILoopFileLoader* loader) {
    CAudioSource::EditGuard guard(*m_source);
    // SetTrackLoopFile reads this copy while the streams use the source's, so the two are changed
    // together.
    m_services.loopFiles = loader;
    m_source->SetLoopFileLoader(loader);
}

HRESULT CTrackGraphSource::SetTrackLoopFile(LONG trackId, LPCWSTR name) {
    const CString file(name ? name : u"");
    if (file.IsEmpty()) return SetTrackLoop(trackId, {});
    // An unknown track is refused before any file is loaded for it.
    if (!FindTrack(trackId)) return EngineFail(E_INVALIDARG);
    // The file that already plays is not loaded again; S_FALSE tells the caller that nothing
    // changed.
    if (const CLoopRemixStream* current = FindTrackLoop(trackId); current && current->GetName() == file) return S_FALSE;
    if (!m_services.loopFiles) {
        LogAbsentOnce(m_loaderLogged, g_audioEngineLog, "loop file loader absent: loop tracks play no files");
        return EngineFail(E_NOTIMPL);
    }
    // Brought in before the edit: the streams play on meanwhile.
    std::vector<std::unique_ptr<CAudClip>> clips;
    const HRESULT hr = CLoopRemixStream::LoadFileClips(file, m_services.loopFiles, &clips);
    if (FAILED(hr)) return hr;
    return SetTrackLoopNamed(trackId, std::move(clips), FALSE, &file);
}

HRESULT CTrackGraphSource::SetTrackAudition(LONG trackId, std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot) {
    // In the shared path below an empty list means taking the loop away, so an audition without
    // clips is refused here.
    if (clips.empty()) return EngineFail(E_INVALIDARG);
    return SetTrackLoopNamed(trackId, std::move(clips), oneShot, nullptr, TRUE);
}

// An empty list puts the track back on its own clips. A track that already loops keeps its stream
// and gets new events; for any other a loop stream is made and filled, and it replaces the old
// stream only once that has worked.
HRESULT CTrackGraphSource::SetTrackLoopNamed(LONG trackId, std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot,
                                             const CString* name, BOOL apart) {
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [trackId](const Track& t) { return t.trackId == trackId; });
    if (it == m_tracks.end()) return EngineFail(E_INVALIDARG);
    // New audio is read before the edit, so the streams play on meanwhile; audio the track's loop
    // already holds (or a one-shot it finished) is not read again.
    LoopStreamAudio audio;
    // Stays FALSE when the current loop already holds the audio; SetLoopEvents then gets a null
    // pointer instead of an empty set.
    BOOL read = FALSE;
    if (!clips.empty()) {
        const CLoopRemixStream* current = it->loop ? m_source->FindLoopStream(it->streamId) : nullptr;
        if (!current || current->NeedsAudioFor(clips, oneShot)) {
            const HRESULT hr = CLoopRemixStream::ReadAudio(*m_frames, clips, &audio);
            if (FAILED(hr)) return hr;  // the track keeps what it played
            read = TRUE;
        }
    }
    std::lock_guard<std::mutex> routes(m_output->editLock);
    CAudioSource::EditGuard guard(*m_source);
    if (clips.empty()) {
        if (!it->loop) return S_FALSE;
        LONG id = -1;
        // The clip stream is made before the loop stream goes, so a failure here leaves the loop
        // playing.
        const HRESULT hr = m_source->CreateStream(it->record, it->channels, &id);
        if (FAILED(hr)) return hr;
        SwapStream(*it, id, FALSE);
        return S_OK;
    }
    BOOL made = FALSE;
    LONG id = it->streamId;
    if (!it->loop) {
        const HRESULT hr = m_source->CreateLoopStream(&id, it->record);
        if (FAILED(hr)) return hr;
        made = TRUE;
    }
    if (CLoopRemixStream* loop = m_source->FindLoopStream(id)) loop->SetApart(apart);
    const HRESULT hr = m_source->SetLoopEvents(id, std::move(clips), oneShot, read ? &audio : nullptr);
    if (FAILED(hr)) {
        // The track keeps what it played.
        if (made) m_source->RemoveStream(id);
        return hr;
    }
    // The name is set after the events have been accepted, so that SetTrackLoopFile does not take
    // a file that failed for the one playing.
    if (name) m_source->FindLoopStream(id)->NameLoadedFile(*name);
    if (made) SwapStream(*it, id, TRUE);
    return S_OK;
}

CLoopRemixStream* CTrackGraphSource::FindTrackLoop(LONG trackId) {
    // Null stands both for an unknown track and for one that plays its own clips.
    for (const Track& t : m_tracks)
        if (t.trackId == trackId) return t.loop ? m_source->FindLoopStream(t.streamId) : nullptr;
    return nullptr;
}

HRESULT CTrackGraphSource::GetTrackOutput(LONG trackId, LONG* outputStreamId, LONG* position) {
    if (!outputStreamId || !position) return EngineFail(E_POINTER);
    for (const Track& t : m_tracks)
        if (t.trackId == trackId) {
            *outputStreamId = t.outputId;
            return m_node->GetOutputStreamIndex(t.outputId, position);
        }
    return E_INVALIDARG;
}

// Moves the track's output to a given id and place in the node's list, for instance to restore an
// earlier layout. The route table is not touched here; the next RefreshRoutes looks the connection
// up under the new id.
HRESULT CTrackGraphSource::PlaceTrackOutput(LONG trackId, LONG outputStreamId, LONG position) {
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [trackId](const Track& t) { return t.trackId == trackId; });
    if (it == m_tracks.end()) return EngineFail(E_INVALIDARG);
    LONG at = -1;
    HRESULT hr = m_node->GetOutputStreamIndex(it->outputId, &at);
    if (FAILED(hr)) return hr;
    if (it->outputId == outputStreamId && at == position) return S_OK;
    LONG other = -1;
    // The list is one shorter when the output goes back in, so with three outputs the places 0 to
    // 2 are valid and 2 appends. An id that another output holds is refused.
    if (position < 0 || size_t(position) >= m_node->Outputs().size() ||
        (it->outputId != outputStreamId && SUCCEEDED(m_node->GetOutputStreamIndex(outputStreamId, &other))))
        return EngineFail(E_INVALIDARG);
    // A copy, because the entry itself goes with the removal below and its channel count is needed
    // afterwards.
    const CAudioProcessor::CStreamInfo record = m_node->Outputs()[size_t(at)];
    std::lock_guard<std::mutex> routes(m_output->editLock);
    CAudioSource::EditGuard guard(*m_source);
    const LONG next = m_node->NextStreamId();
    if (FAILED(hr = m_node->RemoveOutputStream(it->outputId))) return hr;
    hr = m_node->InsertOutputStreamWithId(outputStreamId, position);
    // Back where it was when the place cannot be taken.
    if (FAILED(hr)) {
        (void)m_node->InsertOutputStreamWithId(it->outputId, at);
        outputStreamId = it->outputId;
        position = at;
    }
    // The counter is put back, so that the move does not change the ids later outputs receive.
    m_node->SetNextStreamId(next);
    (void)m_node->SetOutputStreamChannels(position, record.channels);
    it->outputId = outputStreamId;
    return hr;
}

HRESULT CTrackGraphSource::RemoveTrack(LONG trackId) {
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [trackId](const Track& t) { return t.trackId == trackId; });
    if (it == m_tracks.end()) return EngineFail(E_INVALIDARG);
    std::lock_guard<std::mutex> routes(m_output->editLock);
    try {
        // Room is made before anything is taken apart, because the removals below could not be
        // undone if the push ran out of memory.
        m_retired.reserve(m_retired.size() + 1);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    CAudioSource::EditGuard guard(*m_source);
    std::erase_if(m_output->Table(), [id = it->streamId](const Output::Route& r) { return r.streamId == id; });
    m_source->RemoveStream(it->streamId);
    m_output->MovePreview(trackId, -1);
    m_node->RemoveOutputStream(it->outputId);
    if (it->owned) m_retired.push_back(std::move(it->owned));  // room was made above
    m_tracks.erase(it);
    m_trackCount.store(m_tracks.size());
    return S_OK;
}

HRESULT CTrackGraphSource::RefreshRoutes() {
    if (!m_graph) return S_OK;
    // The new table is made beside the streaming and takes their place whole: a buffer the render
    // thread serves meanwhile is not skipped (the clips and the streams stay as they are).
    std::lock_guard<std::mutex> lock(m_output->editLock);
    std::unique_ptr<Output::Routes> next;
    try {
        // Starting from a copy keeps the order and any entry the loop below does not reach, so an
        // unchanged graph gives an equal table.
        next = std::make_unique<Output::Routes>(m_output->Table());
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    for (const Track& t : m_tracks) {
        auto route = std::find_if(next->begin(), next->end(),
                                  [&t](const Output::Route& r) { return r.streamId == t.streamId; });
        if (route == next->end()) continue;
        *route = Output::Route{t.streamId};
        // The entry has just been reset to its stream id. A lookup that fails from here on leaves
        // it without a bus, and the stream is then skipped instead of playing to its former bus.
        LONG position = 0, busId = 0, busStream = 0;
        if (FAILED(m_node->GetOutputStreamIndex(t.outputId, &position))) continue;
        if (FAILED(m_graph->GetConnection(m_nodeId, t.outputId, &busId, &busStream))) continue;
        CAudioBus* bus = m_graph->BusObject(busId);
        LONG input = 0;
        if (!bus || FAILED(bus->GetInputStreamIndex(busStream, &input))) continue;
        route->bus = bus;
        route->busId = busId;
        route->input = input;
        const DWORD channels = bus->Inputs()[size_t(input)].channels;
        // A bus input with one channel takes mono; any other count is served as stereo, the widest
        // that CopyFrames writes.
        route->channels = channels == 1 ? 1 : 2;
        route->enabled = m_node->IsOutputStreamEnabled(position) == S_OK ? TRUE : FALSE;
    }
    // An equal table is thrown away, so a refresh without changes leaves the readers' table in
    // place.
    if (*next != m_output->Table()) m_output->Replace(std::move(next));
    return S_OK;
}

void CTrackGraphSource::SetPlaying(BOOL playing) {
    m_playing = playing ? TRUE : FALSE;
    m_source->SetPlaying(m_playing);
    // A scrub ends with the graph's stop: the next start (a recording's offsets) sees none.
    if (!playing) SetScrub(FALSE, FALSE);
}

void CTrackGraphSource::SetLoop(LONG start, LONG end) {
    // A negative start turns looping off. The flag also goes into the size of the block pool at
    // the next PrepareStreaming.
    m_looping = start >= 0 ? TRUE : FALSE;
    m_source->SetLoop(start, end);
}

HRESULT CTrackGraphSource::SizeBuffers(DWORD maximum) {
    if (maximum == 0 || maximum == m_bufferFrames) return S_OK;
    HRESULT hr = m_source->SetBufferSize(LONG(maximum));
    // The new size is noted only after the source has taken it, so a failed attempt is tried again
    // instead of passing as unchanged.
    if (FAILED(hr)) return hr;
    m_bufferFrames = maximum;
    return S_OK;
}

HRESULT CTrackGraphSource::PrepareStreaming() {
    HRESULT hr = RefreshRoutes();
    if (FAILED(hr)) return hr;
    // The pool is sized while nothing reads it: disk thread stopped, streaming paused.
    StopDisk();
    {
        CAudioSource::EditGuard guard(*m_source);
        if (m_tempo) m_tempo->SetRate(GetSampleRate());
        // Records of removed tracks that the source owned are freed here, where the disk thread is
        // stopped and the streams are held.
        m_retired.clear();
        std::vector<CAudClipList*> lists;
        try {
            for (const Track& t : m_tracks) lists.push_back(&t.record->Clips());
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY);
        }
        LONG sizeKB = m_services.diskBufSizeKB, extra = m_services.extraDiskBuffers;
        // The fixed services' values are the starting point; a settings object, when there is one,
        // may overwrite both.
        if (m_services.diskSettings) m_services.diskSettings->GetDiskBuffers(&sizeKB, &extra);
        // The disk reads four buffers ahead, counting a buffer as at least 256 frames: 512 gives
        // 2048 frames, and 100 gives 1024.
        const LONG lead = 4 * LONG(std::max<DWORD>(m_bufferFrames, 256));
        if (m_reader->GetLeadFrames() != lead || m_diskBufSizeKB != sizeKB) {
            if (!m_reader->Configure(sizeKB, lead)) return EngineFail(E_OUTOFMEMORY);
            m_diskBufSizeKB = sizeKB;
        }
        // The pool is sized on every preparation, even when the reader keeps its setup, because
        // the tracks' clips and the looping may have changed. A negative extra count is taken as
        // 0.
        if (!m_reader->SizePool(lists, m_looping, std::max<LONG>(extra, 0))) return EngineFail(E_OUTOFMEMORY);
    }
    // The first buffers are read before anything streams (the position was set by the seek):
    // the audio thread never waits for them. A read error leaves those buffers silent and
    // counted; the disk thread tries again.
    if (!m_services.offline) (void)m_reader->RunPass();
    return S_OK;
}

void CTrackGraphSource::StartDisk() {
    // If the thread cannot be started the flag stays false, and RunDiskService then reads on its
    // caller's thread.
    if (!m_services.offline) m_diskRunning = m_reader->StartThread();
}

void CTrackGraphSource::StopDisk() {
    m_reader->StopThread();
    m_diskRunning = FALSE;
}

HRESULT CTrackGraphSource::Process(LONG frames) {
    // The source's own delivery begins its cycle before any stream can hand it a buffer. One that
    // came with the services is not begun here.
    if (m_delivery) m_delivery->BeginCycle();
    if (m_services.workers) m_services.workers->SetDelivery(m_output->Delivery());
    const HRESULT hr = m_source->Process(frames);
    // What played silent for want of disk data reaches the document.
    // Misses before a document is attached are kept for it.
    const LONG missed = m_reader->GetUnderrunCount() + m_reader->GetLostBlockCount();
    if (CAudDocument* document = m_document.load(std::memory_order_acquire)) {
        // The reader's counts are running totals, so only the growth is added: with 5 already
        // reported and 8 now, the document gets 3 more.
        if (missed > m_reportedMisses) document->m_diskUnderruns.fetch_add(missed - m_reportedMisses);
        m_reportedMisses = missed;
    }
    return hr;
}

void CTrackGraphSource::SetScrub(BOOL scrubbing, BOOL backward) {
    // Any nonzero value becomes TRUE, so the comparison with the stored state is exact, and
    // backward counts only while scrubbing. A repeated call ends early and does not reach the
    // source.
    scrubbing = scrubbing ? TRUE : FALSE;
    backward = scrubbing && backward ? TRUE : FALSE;
    if (scrubbing == m_scrubbing.load(std::memory_order_acquire) && backward == m_scrubBack.load(std::memory_order_acquire))
        return;
    m_scrubbing.store(scrubbing, std::memory_order_release);
    m_scrubBack.store(backward, std::memory_order_release);
    m_source->SetScrub(scrubbing, backward ? -1.0 : 1.0);
}

// Counts buffers that had a route but could not be delivered, for want of a sample or because the
// bus refused them. Frames missing from the clips' audio are counted apart, in the frame reader.
LONG CTrackGraphSource::GetDroppedBuffers() const { return m_output->dropped.load(std::memory_order_relaxed); }

LONGLONG CTrackGraphSource::GetMissingFrameCount() const { return m_frames->GetMissingFrameCount(); }

HRESULT CTrackSourceFactory::CreateAudioSource(CTopologyManager* graph, ITopologySource** source) {
    if (!source) return EngineFail(E_POINTER);
    *source = nullptr;
    // A source needs samples to fill and somewhere to send them: a delivery from the services, or
    // a graph to build one over.
    if (!m_services.samples || (!m_services.delivery && !graph)) return EngineFail(E_UNEXPECTED);
    try {
        *source = new CTrackGraphSource(m_services, graph);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    return S_OK;
}
