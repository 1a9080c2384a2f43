// The audio source as a node of the project's graph: an output stream of the node per track
// stream, each stream's buffer handed as a media sample to the input of the bus it feeds (the
// track's bus), through the graph's delivery, in line or from the mix schedule's workers.
//
// Routes (which bus input each stream feeds) are read from the topology manager on the editing
// thread, when the graph pauses, seeks or is told; on the render threads a route is used only
// while the bus is in the render plan the cycle took, so a bus an edit removed is never touched.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/engine/EngineServices.h"
#include "audio/graph/project/ProjectTrackSource.h"
#include "audio/graph/topology/TopologyServices.h"
#include "audio/streams/tracks/Interfaces.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CAudioBus;
class CAudioSource;
class CClipFrameReader;
class CDiskReader;
class CGraphDelivery;
class CMixStreamWorkers;
class CRenderPlanSlot;
class CAudClip;
class CAudClipList;
class CLoopRemixStream;
class CTopologyManager;
struct IMixBusDelivery;
struct ITimeConvert;
struct IMixRenderEngine;
class CMixWidth;
class CTimingRecord;
struct IRecordPeakSource;
class CWaveStreamCache;
namespace aud {
class CAudTrack;
}

struct TrackSourceServices {
    IMixRenderEngine* samples = nullptr;   // required: the render engine's media samples
    // The graph's bus input delivery; null: each source delivers through its own, over its
    // graph's render plans, and begins the plan cycle itself at every buffer.
    IMixBusDelivery* delivery = nullptr;
    CMixStreamWorkers* workers = nullptr;  // null: every stream is delivered on the calling thread
    LONG diskBufSizeKB = 128;              // the DiskBufSize setting
    LONG extraDiskBuffers = 2;             // the ExtraDiskBuffers setting
    // When given, the two settings are read from it at each preparation instead.
    IDiskBufferSettings* diskSettings = nullptr;
    // Offline (export, tests): each buffer first reads ahead on the calling thread; else the
    // disk thread runs while the graph runs.
    BOOL offline = FALSE;
    // The engine's live inputs for monitoring tracks; null: the tracks hear none.
    ILiveInputSource* liveInput = nullptr;
    BOOL removeDcOffset = FALSE;  // "RemoveDCOffset"
    // The outputs of the project's soft synths for tracks whose input is one; null: none.
    ISynthOutputSource* synthOutputs = nullptr;
    // How loop tracks bring in files by name; null: a loop file name answers E_NOTIMPL.
    ILoopFileLoader* loopFiles = nullptr;
    // The project key pitch-following loops move to; null: they keep their root key.
    IStreamKey* key = nullptr;
    const CMixWidth* mixWidth = nullptr;  // the width the engine mixes at (null: 32)
    // The engine's disk meter record the read-ahead passes are timed into; null: none meters them.
    CTimingRecord* diskReadTimer = nullptr;
    // The read cache of the engine's wave files: an offline pass has their reads go through the
    // system cache (CWaveStreamCache::BeginCachedReads). Null: the pass reads as playback does.
    CWaveStreamCache* streamCache = nullptr;
};

class CTrackGraphSource final : public ITopologySource, public IProjectTrackSource, public IRenderOutputSource {
public:
    // graph: the manager the source belongs to (routes and render plans); not owned.
    CTrackGraphSource(const TrackSourceServices& services, CTopologyManager* graph);
    ~CTrackGraphSource() override;
    CTrackGraphSource(const CTrackGraphSource&) = delete;
    CTrackGraphSource& operator=(const CTrackGraphSource&) = delete;

    // ---- ITopologySource
    CAudioProcessor* Processor() override;
    LONG GetNodeId() override { return m_nodeId; }
    void SetNodeId(LONG id) override { m_nodeId = id; }
    HRESULT GetTrackStreamId(LONG trackId, LONG* streamId) override;
    // The waveform preview of the track's output: a peak source fed from the track's stream as
    // the render thread hands it on, made on the first ask and the same one after (a reference
    // for the caller). E_INVALIDARG for a track without a stream; E_OUTOFMEMORY when no tap can
    // be had (64 tracks hold one already).
    HRESULT GetTrackPreviewSource(LONG trackId, IRecordPeakSource** out);
    HRESULT SetPosition(LONGLONG frame) override;
    LONGLONG GetPosition() override { return GetCurrentPosition(); }
    LONG GetLead() override;
    LONG GetPlayState() override;
    // The streams keep no sample between buffers: nothing is held.
    HRESULT ReleaseHeldSamples() override { return S_OK; }
    // Offline every buffer reads ahead first, so there is nothing to do.
    void ResyncReadAhead() override;
    BOOL IsReadAheadRelocating() override;

    // ---- IRenderOutputSource: the render engine's view (editing and disk threads)
    // While on, each buffer reads ahead on the pulling thread first (set while nothing streams).
    void SetOfflinePass(BOOL on) override;
    // While the node runs.
    BOOL IsActive() override;
    // Wakes the source's disk thread for a pass; without one (offline, or not started) runs the
    // pass here.
    HRESULT RunDiskService() override;
    // The read-ahead pool holds 32-bit floats.
    LONG GetBitsPerSample() override { return 32; }
    // The graph's rate (44100 before it has one).
    LONG GetSampleRate() override;
    LONG GetStreamCount() override { return LONG(m_tracks.size()); }
    // The streams start where the position was set: they forget their last buffer and the first
    // blocks are asked for; the clips' effects start over.
    HRESULT StartStreams() override;
    HRESULT SetStreamsScrubMode(LONG mode) override;
    // The devices scrub: the streams render every buffer, backward when the devices go back.
    BOOL IsScrubbing() override { return m_scrubbing.load(std::memory_order_acquire); }
    LONG GetStartPosition() override { return m_startPosition.load(std::memory_order_relaxed); }
    LONG GetCurrentPosition() override;
    // Kept for the preview's return; nothing in the program reads it back yet.
    void SetResumePosition(LONG position) override { m_resumePosition.store(position, std::memory_order_relaxed); }
    LONG GetResumePosition() const { return m_resumePosition.load(std::memory_order_relaxed); }
    // After a seek while paused: the blocks at the new position are read now, on this thread.
    HRESULT Reprime() override;
    // WAIT_OBJECT_0 once a read pass has run since the position was last set (at once without
    // tracks), WAIT_TIMEOUT when none did within the time.
    DWORD WaitReady(DWORD milliseconds) override;
    // E_UNEXPECTED for none, or for a document whose graph has another output source.
    HRESULT AttachDocument(CAudDocument* document) override;
    HRESULT SetCountIn(BOOL active, LONG frames, LONG blockFrames, ICountInCallback* callback) override;
    BOOL IsCountInDone() override;
    CAudDocument* GetDocument() const { return m_document.load(std::memory_order_acquire); }
    LONG GetStreamMode() const { return m_streamMode; }

    // ---- the document's side (editing thread; streaming pauses meanwhile)
    // A stream for the track (channels 1 or 2) on a new output stream of the node, which the
    // caller connects to the track's bus. E_INVALIDARG when the track has one already.
    HRESULT AddTrack(LONG trackId, aud::CAudTrack* track, LONG channels, LONG* outputStreamId);
    // The same over a record of the source's own, which lives as long as the track's stream.
    HRESULT AddTrack(LONG trackId, LONG channels, LONG* outputStreamId) override;
    HRESULT RemoveTrack(LONG trackId) override;
    HRESULT PlaceTrackOutput(LONG trackId, LONG outputStreamId, LONG position) override;
    HRESULT GetTrackOutput(LONG trackId, LONG* outputStreamId, LONG* position) override;
    // The track's record (its clips and gain); null for a track without a stream.
    aud::CAudTrack* FindTrack(LONG trackId);
    HRESULT GetTrackClips(LONG trackId, LONG* count, DWORD* channels) override;
    // Inside an edit guard of the source: the clip effects of list (the track's clip list to be)
    // start over, ready for the track's stream at the graph's rate. E_INVALIDARG for a track
    // without a stream; else the first failure (those clips play dry).
    HRESULT PrepareClipEffects(LONG trackId, const CAudClipList& list);
    // The project's tempo map that loop tracks follow: a converter nothing edits while it is
    // held (a snapshot; a reference is held). A later one replaces it while the streams run.
    HRESULT SetTempoConverter(ITimeConvert* convert);
    BOOL HasTempoConverter() const { return m_tempo ? TRUE : FALSE; }
    // The project key pitch-following loops move to, as its changes on the timeline (taken); a
    // later list replaces it while the streams run. Loop streams made before the first list
    // keep the key they were made with.
    HRESULT SetKeyChanges(std::unique_ptr<CStreamKeyMap::Changes> changes);
    // The track plays the loop clips (owned from here on) on a loop stream in place of its clip
    // list, repeating, or once from the next buffer on as a one-shot; no clips: the track plays
    // its clip list again. E_INVALIDARG for a track without a stream.
    HRESULT SetTrackLoop(LONG trackId, std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot = FALSE);
    // The same for an audition heard on its own (CLoopRemixStream::SetApart): the track's loop
    // plays at its own gain beside the project's loops.
    HRESULT SetTrackAudition(LONG trackId, std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot);
    // The track plays the named loop file on a loop stream (the loader brings it in, before the
    // edit); an empty name: its clip list again. S_FALSE when it plays that file already;
    // E_NOTIMPL without a loader (logged once); a file that cannot be loaded leaves the track
    // playing what it played.
    HRESULT SetTrackLoopFile(LONG trackId, LPCWSTR name);
    // How loop files are brought in by name from here on (null: none); it must outlive its use.
    void SetLoopFileLoader(ILoopFileLoader* loader);
    // The track's loop stream; null while it plays its clip list.
    CLoopRemixStream* FindTrackLoop(LONG trackId);
    // Reads every stream's bus input again from the graph.
    HRESULT RefreshRoutes() override;
    void SetPlaying(BOOL playing) override;
    void SetLoop(LONG start, LONG end) override;
    BOOL IsLooping() const { return m_looping; }
    BOOL HasStreamsToFeed() override { return m_trackCount.load() == 0 || m_services.offline ? FALSE : TRUE; }
    CAudioSource& Source() { return *m_source; }
    CDiskReader& Reader() { return *m_reader; }

    // ---- the render thread: one engine buffer, after the graph's delivery began its cycle.
    HRESULT Process(LONG frames) override;
    // Only a change reaches the streams.
    void SetScrub(BOOL scrubbing, BOOL backward) override;
    // Buffers a stream could not hand on (no sample, or the bus refused it).
    LONG GetDroppedBuffers() const;
    // Clip frames that lay past the end of their file and played as silence.
    LONGLONG GetMissingFrameCount() const;

private:
    class Node;
    class Output;
    class Maps;
    struct Track {
        LONG trackId = -1;
        LONG streamId = -1;  // the audio source's
        LONG outputId = -1;  // the node's output stream
        aud::CAudTrack* record = nullptr;
        std::shared_ptr<aud::CAudTrack> owned;  // the source's own record, when it made one
        LONG channels = 2;
        BOOL loop = FALSE;  // streamId names a loop stream
    };
    // Inside an edit guard: the track's source stream becomes newId (its route follows).
    void SwapStream(Track& track, LONG newId, BOOL loop);
    HRESULT SetTrackLoopNamed(LONG trackId, std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot,
                              const CString* name,
                              BOOL apart = FALSE);
    HRESULT SizeBuffers(DWORD maximum);
    std::atomic<BOOL> m_scrubbing{FALSE};
    std::atomic<BOOL> m_scrubBack{FALSE};
    HRESULT PrepareStreaming();
    void StartDisk();
    void StopDisk();

    TrackSourceServices m_services;
    CTopologyManager* m_graph;
    LONG m_nodeId = -1;
    std::unique_ptr<CClipFrameReader> m_frames;
    std::unique_ptr<CDiskReader> m_reader;
    std::unique_ptr<Maps> m_maps;
    std::unique_ptr<CGraphDelivery> m_delivery;  // when the services name none
    std::unique_ptr<Output> m_output;
    std::unique_ptr<CAudioSource> m_source;
    std::unique_ptr<Node> m_node;
    std::vector<Track> m_tracks;
    std::atomic<size_t> m_trackCount{0};  // m_tracks' size for the render thread, which reads no vector
    std::unique_ptr<CTimeConvertStreamTempo> m_tempo;
    std::unique_ptr<CStreamKeyMap> m_key;
    // Records of removed tracks: the disk reader may still hold their clip lists until the next
    // preparation, which stops it first.
    std::vector<std::shared_ptr<aud::CAudTrack>> m_retired;
    DWORD m_bufferFrames = 0;
    LONG m_diskBufSizeKB = 0;  // what the reader was configured with
    BOOL m_playing = FALSE;
    BOOL m_looping = FALSE;
    std::atomic<bool> m_loaderLogged{false};
    std::atomic<CAudDocument*> m_document{nullptr};  // read by the render thread
    std::atomic<BOOL> m_diskRunning{FALSE};
    bool m_cachedReads = false;  // this source's offline pass reads through the system cache
    LONG m_streamMode = 0;
    std::atomic<LONG> m_startPosition{0};
    std::atomic<LONG> m_resumePosition{0};
    // The reader's misses already added to the document's count (render thread only).
    LONG m_reportedMisses = 0;
    // The reader's pass count when the position was last set.
    std::atomic<LONG> m_passMark{0};
};

// The graph's maker of audio sources: one CTrackGraphSource per topology manager.
class CTrackSourceFactory final : public ITopologySourceFactory {
public:
    // services (and what they point at) must outlive the sources made.
    explicit CTrackSourceFactory(const TrackSourceServices& services) : m_services(services) {}
    HRESULT CreateAudioSource(CTopologyManager* graph, ITopologySource** source) override;

private:
    TrackSourceServices m_services;
};
