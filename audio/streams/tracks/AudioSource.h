// The audio source of an audio document's graph: once per engine buffer it advances the play
// position, cuts the buffer at the loop end, has every track stream render its part (itself or
// on the worker threads) and delivers each stream's buffer. Real-time: the service never waits
// for a lock (a buffer that meets an edit is skipped and counted) and never for the disk.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/engine/CpuDiskMeters.h"
#include "platform/win/Types.h"

class CAudClip;
class CAudEventImp;
class CBaseAudioStream;
class CLoopRemixStream;
struct LoopStreamAudio;
struct IClipFrameSource;
struct ILoopFileLoader;
struct ILiveInputSource;
struct ISynthOutputSource;
class CDiskReader;
class CTrackStream;
struct IStreamOutput;
struct IStreamKey;
struct IStreamTempo;
struct IStreamWorkers;
struct ICountInCallback;
namespace aud {
class CAudTrack;
}

class CAudioSource {
public:
    struct Services {
        CDiskReader* reader = nullptr;    // required
        IStreamOutput* output = nullptr;  // where the streams' buffers go
        IStreamWorkers* workers = nullptr;  // null: the service delivers every stream itself
        // How loop streams make their clips resident; null: no loop stream can be made.
        IClipFrameSource* frames = nullptr;
        // The engine's live inputs for monitoring tracks; null: none.
        ILiveInputSource* liveInput = nullptr;
        // The outputs of the project's soft synths for tracks on them; null: none.
        ISynthOutputSource* synthOutputs = nullptr;
        // The project's tempo that sliced loops follow; null: they repeat as a whole.
        IStreamTempo* tempo = nullptr;
        // The project key that pitch-following loops move to; null: they keep their root key.
        IStreamKey* key = nullptr;
        // How loop tracks bring in their files; null: the program has none, and a loop track's
        // file name answers E_NOTIMPL (logged once).
        ILoopFileLoader* loopFiles = nullptr;
        BOOL removeDcOffset = FALSE;  // "RemoveDCOffset"
        LONG mixBits = 32;
    };
    explicit CAudioSource(const Services& services);
    ~CAudioSource();
    CAudioSource(const CAudioSource&) = delete;
    CAudioSource& operator=(const CAudioSource&) = delete;

    // Pauses streaming and read-ahead passes while the tracks, their clips or the streams
    // change; at its end the reader forgets the blocks of clips no longer listed and of the
    // clips named changed, and a pass is asked for.
    class EditGuard {
    public:
        explicit EditGuard(CAudioSource& source);
        ~EditGuard();
        EditGuard(const EditGuard&) = delete;
        EditGuard& operator=(const EditGuard&) = delete;
        // The clip's audio changed in place: its blocks are read again.
        void ClipChanged(const CAudEventImp* clip);

    private:
        CAudioSource& m_source;
        std::unique_lock<std::mutex> m_disk;
        std::unique_lock<std::mutex> m_stream;
    };

    // Inside an edit guard. channels: 1 or 2.
    HRESULT CreateStream(aud::CAudTrack* track, LONG channels, LONG* id);
    HRESULT RemoveStream(LONG id);
    // Inside an edit guard: a loop track's stream (stereo), silent until it is given a loop.
    // track: the record whose mute, archive, gain and phase it follows (null: none).
    HRESULT CreateLoopStream(LONG* id, const aud::CAudTrack* track = nullptr);
    // Inside an edit guard: the tempo loop streams made from here on follow (null: none).
    void SetTempo(IStreamTempo* tempo) { m_services.tempo = tempo; }
    // Inside an edit guard: how loop files are brought in by name (null: none).
    void SetLoopFileLoader(ILoopFileLoader* loader) { m_services.loopFiles = loader; }
    // Inside an edit guard: the key loop streams made from here on follow (null: none).
    void SetKey(IStreamKey* key) { m_services.key = key; }
    // The loop stream of the id; null for none or a track stream.
    CLoopRemixStream* FindLoopStream(LONG id);
    // Inside an edit guard: the stream plays the clips (owned by it from here on), repeating or
    // once from the next buffer it renders. E_INVALIDARG for no loop stream of that id. audio:
    // the clips' frames read before the edit (CLoopRemixStream::SetEventList).
    HRESULT SetLoopEvents(LONG id, std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot,
                          LoopStreamAudio* audio = nullptr);
    HRESULT SetLoopMute(LONG id, BOOL mute);
    // Inside an edit guard: the loop stream plays the named file (CLoopRemixStream::SetFileName).
    HRESULT SetLoopFile(LONG id, LPCWSTR name);
    // Inside an edit guard: frees the one-shots the streaming threads finished (never freed
    // there); how many.
    LONG CollectFinishedLoops();
    // Frees the frames of the one-shots the streaming threads finished, without an edit; the
    // disk thread does it after each pass (a finished one-shot asks for one). How many.
    LONG ReleaseFinishedLoops();
    // The loop streams that have a loop to play and are not muted (each takes sqrt(1 / n));
    // counted at each edit and again at each buffer (a track's mute changes without one).
    LONG GetSoundingLoopCount() const { return m_soundingLoops.load(std::memory_order_relaxed); }
    LONG GetStreamCount() const { return LONG(m_streams.size()); }
    // Largest buffer the service will be asked for; allocates (not while streaming).
    HRESULT SetBufferSize(LONG frames);
    // Loop [start, end); start < 0: none. A loop shorter than a buffer grows to one.
    void SetLoop(LONG start, LONG end);
    // Starting to play resets the service's timing record.
    void SetPlaying(BOOL playing);
    // Scrubbing (playing or not) renders every buffer and cuts none at the loop end; at a
    // negative rate each buffer renders the F frames before the position, which moves back by F.
    void SetScrub(BOOL on, double rate);
    // Seeking while a count-in runs moves where it leads to; it counts on.
    HRESULT Seek(LONG position);
    // Before a start: the next buffers count in for length frames, rounded up to whole blocks
    // of blockFrames (below 1: as given), from the media position, then the source goes back
    // there and plays on. Meanwhile the media position runs on from there for the streams that
    // play along (loops, the click) and the synth outputs' count-in; every other stream
    // delivers silence and the disk reader waits at the start. What the rounding adds plays
    // first, from before the start. callback: told of the end and
    // that the count-in has passed (null: no count-in is run). Inactive, or length below 1:
    // none; a count-in that runs stops at once, without a word to its callback.
    HRESULT SetCountIn(BOOL active, LONG length, LONG blockFrames, ICountInCallback* callback);
    // FALSE while a count-in runs.
    BOOL IsCountInDone() const { return m_countIn.load(std::memory_order_acquire) ? FALSE : TRUE; }
    // The count-in's length after rounding (0: none set).
    LONG GetCountInLength() const { return m_countInLength; }
    // Offline: each buffer first runs a read-ahead pass on the calling thread.
    void SetOffline(BOOL offline) { m_offline = offline; }

    // The buffer service, on the audio thread or the render thread.
    // A buffer skipped while an edit holds the streams plays as silence; the streams skip it too.
    HRESULT Process(LONG frames);
    LONG GetMediaPosition() const { return m_position.load(std::memory_order_relaxed); }
    LONG GetSkippedBuffers() const { return m_skipped.load(std::memory_order_relaxed); }
    // How long each buffer service took (a skipped buffer does not count).
    CTimingRecord& GetServiceTiming() { return m_timing; }
    CDiskReader& GetReader() { return *m_services.reader; }

private:
    // The audio thread, when the streams' lock was taken: the position moves on by the buffer.
    void SkipBuffer(LONG frames, BOOL scrubbing, BOOL back);
    static void DeliverJob(void* context, LONG index);
    void DeliverAll();
    HRESULT ServeCountIn(LONG frames);
    static void PassHook(void* context);
    void RenderStream(LONG index);
    void UpdateReaderLists();
    void RecountLoops();
    void UpdateReaderLoop();
    // Render thread, under the stream lock: back to the count-in's start, and its callback told.
    void EndCountIn();

    Services m_services;
    std::vector<std::unique_ptr<CBaseAudioStream>> m_streams;
    std::vector<CLoopRemixStream*> m_loops;  // those of m_streams that are loop streams
    std::atomic<LONG> m_soundingLoops{0};
    LONG m_finishedLoops = 0;  // the streaming side's count at the last buffer
    std::atomic<bool> m_loaderLogged{false};
    LONG m_nextId = 1;
    LONG m_maxFrames = 0;
    BOOL m_offline = FALSE;
    std::atomic<LONG> m_position{0};
    std::atomic<LONG> m_loopStart{-1};
    std::atomic<LONG> m_loopEnd{-1};
    std::atomic<BOOL> m_playing{FALSE};
    std::atomic<BOOL> m_scrubbing{FALSE};
    std::atomic<BOOL> m_scrubBack{FALSE};
    CTimingRecord m_timing;
    std::atomic<BOOL> m_discontinuity{TRUE};
    std::atomic<LONG> m_skipped{0};
    LONG m_lastRequest = 0;
    std::vector<const CAudEventImp*> m_changed;
    std::mutex m_streamLock;
    // The count-in: running, where it leads to, its length, the frames served of it (render
    // thread), and who hears of it.
    std::atomic<BOOL> m_countIn{FALSE};
    LONG m_countInStart = 0;
    LONG m_countInLength = 0;
    LONG m_countInLead = 0;  // frames of the rounding, before the count
    LONG m_countInServed = 0;
    std::atomic<ICountInCallback*> m_countInCallback{nullptr};
    // The buffer being serviced, for the worker jobs.
    struct Cut {
        LONG position = 0, a = 0, b = 0, loopStart = 0, frames = 0;
        BOOL playing = FALSE, discontinuity = FALSE, countIn = FALSE;
    } m_cut;
};
