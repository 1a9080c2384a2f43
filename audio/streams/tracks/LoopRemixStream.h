// The stream of a loop track: one loop clip that repeats with its own length along the timeline
// (or plays once from where it was triggered), instead of clips placed on the timeline. The clip's
// frames are made resident when the clip is handed in, so the streaming threads read memory only.
// A loop of beats that is not a whole-clip loop is cut into slices (its transients, or sixteenth
// notes), and each slice starts where its musical position falls under the project's tempo and
// keeps its own speed. A loop of beats played as a whole lasts its beats under the tempo, and a
// pitch-following loop moves from its root key to the project's; both go through the clips' loop
// renderers (resampled, shortened or lengthened). Every loop stream with something to play takes
// a gain of sqrt(1 / n), n being how many do. The track's record mutes it (the transport's mute),
// silences it while archived and gives it its gain and phase, as it does the track's clip stream.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/streams/tracks/TrackStream.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CAudClip;
class CAudEventImp;
class CFileRef;
struct IClipFrameSource;
struct ILoopFileLoader;
struct IStreamKey;
struct IStreamOutput;
struct IStreamTempo;
namespace aud {
class CAudTrack;
}

// The frames of a list of loop clips, read before an edit so the streams are not held up by
// the reading, with what they were read from.
struct LoopStreamAudio {
    struct Piece {
        const CFileRef* file;
        LONG fileStart, start, length;
        bool operator==(const Piece&) const = default;
    };
    std::vector<float> frames;   // channels each, clip after clip
    std::vector<LONG> offsets;   // where each clip read begins, in frames
    std::vector<LONG> lengths;   // and how many frames it has
    std::vector<Piece> pieces;   // every read clip's segments, clip after clip (a -1 length between)
    LONG channels = 0;
};

class CLoopRemixStream final : public CBaseAudioStream {
public:
    // The name a list of clips handed in stands under.
    static constexpr const WCHAR* kEventListName = u"#EventList#";

    using Audio = LoopStreamAudio;
    // Reads the clips' frames a stream plays: the first clip, and the further ones when it is a
    // loop of beats (its slices). E_FAIL when a clip's audio cannot be read or does not fit.
    static HRESULT ReadAudio(IClipFrameSource& frames, const std::vector<std::unique_ptr<CAudClip>>& clips,
                             Audio* out);

    // sounding: the source's count of loop streams with something to play (for the gain share).
    // tempo: the project's tempo the slices follow; null: a sliced loop repeats as a whole.
    // key: the project key a pitch-following loop moves to; null: it keeps its root key.
    // track: the track's record (mute, archive, gain and phase); null: none of them apply.
    CLoopRemixStream(LONG id, IStreamOutput* output, LONG mixBits, IClipFrameSource& frames,
                     const std::atomic<LONG>& sounding, IStreamTempo* tempo = nullptr, IStreamKey* key = nullptr,
                     const aud::CAudTrack* track = nullptr);
    ~CLoopRemixStream() override;

    // ---- editing thread, streaming paused (the source's edit guard)
    BOOL SetBufferSize(LONG frames) override;
    // The clips to play, owned by the stream from here on; the first one is the loop. When it is
    // a loop of beats, further clips are its slices, each at its own musical position in the
    // loop (its loop extra, in units); otherwise they are kept but not played. S_FALSE for an empty list; E_FAIL (and
    // nothing kept) when the clip's audio cannot be read; the previous clips go. audio: the
    // clips' frames read beforehand (taken); null: the frames the stream holds when they were
    // read from the same audio (nothing is read again), else they are read here. A one-shot
    // handed the audio it plays, or played to its end, keeps where it got to (an edit of
    // something else rebuilds the list, and must not trigger it again): playing, it plays on;
    // finished, it stays silent and reads nothing.
    HRESULT SetEventList(std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot, Audio* audio = nullptr);
    // The stream's frames were read from the clips' audio (editing thread).
    BOOL HoldsAudioOf(const std::vector<std::unique_ptr<CAudClip>>& clips) const;
    // Whether SetEventList would read the clips' audio (editing thread): neither held nor a
    // finished one-shot of the same audio.
    BOOL NeedsAudioFor(const std::vector<std::unique_ptr<CAudClip>>& clips, BOOL oneShot) const;
    void ClearEvents();
    // Plays the named loop file (the loader brings it in); an empty name makes the stream silent.
    // S_FALSE when the name is the current one (nothing changes); a file that cannot be loaded
    // leaves the stream silent with an empty name and answers the failure.
    HRESULT SetFileName(const CString& name, ILoopFileLoader* loader);
    // The named loop file brought in by the loader, as the list a stream plays (any thread but
    // the streaming ones). E_NOTIMPL without a loader; E_FAIL when the file cannot be loaded.
    static HRESULT LoadFileClips(const CString& name, ILoopFileLoader* loader,
                                 std::vector<std::unique_ptr<CAudClip>>* clips);
    // The clips handed in last came from the named loop file (it stands under its name).
    void NameLoadedFile(const CString& name) {
        if (HasContent()) m_name = name;
    }
    // Frees a one-shot the streaming thread finished with; TRUE when one was freed. What it
    // played is remembered (its clips, not their frames), so that the same one-shot handed in
    // again stays finished.
    BOOL CollectFinished();
    // Frees the frames of a one-shot the streaming threads finished with, which they never touch
    // again; any thread that edits do not run beside (the disk thread's pass, under the reader's
    // edit lock). TRUE when frames were freed.
    BOOL ReleaseFinishedFrames();
    void SetEnabled(BOOL enabled) { m_enabled.store(enabled ? TRUE : FALSE); }
    // An audition heard on its own: it plays at its own gain, takes no share of the loops' and
    // is not counted among them (editing thread, before it is given clips).
    void SetApart(BOOL apart) { m_apart.store(apart ? TRUE : FALSE, std::memory_order_relaxed); }
    BOOL IsApart() const { return m_apart.load(std::memory_order_relaxed); }
    BOOL IsEnabled() const { return m_enabled.load(); }
    // Has a loop to play (enabled or not).
    BOOL HasContent() const { return !m_name.IsEmpty(); }
    // Enabled with a loop to play, and its track neither muted nor archived (any thread).
    BOOL IsSounding() const;
    const CString& GetName() const { return m_name; }
    // Where the one-shot was triggered on the timeline; -1 before it plays.
    LONG GetTriggerPos() const { return m_triggerPos.load(std::memory_order_relaxed); }
    BOOL IsFinished() const { return m_finished.load(std::memory_order_acquire); }
    // A finished one-shot's frames were freed (ReleaseFinishedFrames).
    BOOL FramesReleased() const { return m_framesReleased.load(std::memory_order_acquire); }
    // Where the slices' frames begin (empty: the loop plays as a whole).
    const std::vector<LONG>& GetSlices() const { return m_slices; }

    // ---- streaming threads
    void RenderPart(LONG position, LONG frames, LONG offset, BOOL playing) override;
    HRESULT Deliver(LONG frames, LONG position, BOOL discontinuity) override;
    // Loops play along with a count-in, from the timeline's start on.
    BOOL PlaysDuringCountIn(LONG position) override { return position >= 0 ? TRUE : FALSE; }
    void RenderSilence(LONG frames) override;
    void Discontinue() override {}
    LONG GetStreamId() const override { return m_id; }
    aud::CAudTrack* GetTrackRecord() override { return nullptr; }
    const void* GetBuffer() const { return m_buffer.data(); }
    // The resident frames (for checks that they were kept).
    const float* GetResidentFrames() const { return m_resident.data(); }

private:
    template <class T>
    void Render(LONG position, LONG frames, T* out);
    template <class T>
    void RenderSlices(LONG position, LONG frames, T* out, double gain);
    // The loop's frames [phase, phase + frames) of a repetition lasting span frames, at the pitch
    // ratio, through the loop renderers.
    template <class T>
    void RenderFitted(LONG phase, LONG frames, LONG span, double ratio, T* out, double gain) const;
    double PitchRatioAt(LONGLONG frame) const;
    void Slice(const CAudClip& loop);
    BOOL AddSliceClips(const std::vector<std::unique_ptr<CAudClip>>& clips);
    static BOOL IsSliced(const CAudClip& loop);
    static BOOL AddPieces(const CAudClip& clip, std::vector<Audio::Piece>* pieces);
    static BOOL SameAudio(const std::vector<std::unique_ptr<CAudClip>>& clips, const std::vector<Audio::Piece>& from,
                          size_t readCount);
    BOOL IsSpentOneShotOf(const std::vector<std::unique_ptr<CAudClip>>& clips) const;

    LONG m_id;
    IStreamOutput* m_output;
    LONG m_mixBits;
    IClipFrameSource& m_frames;
    const std::atomic<LONG>& m_sounding;
    IStreamTempo* m_tempo;
    IStreamKey* m_key;
    const aud::CAudTrack* m_track;
    LONG m_maxFrames = 0;
    std::vector<BYTE> m_buffer;
    CString m_name;
    std::vector<std::unique_ptr<CAudClip>> m_clips;
    std::vector<float> m_resident;  // the loop's frames, m_channels each
    std::vector<LONG> m_clipOffsets, m_clipLengths;  // where each read clip's frames are in it
    std::vector<Audio::Piece> m_readFrom;             // what they were read from
    LONG m_length = 0;               // of the loop, in frames
    LONG m_channels = 0;
    std::vector<LONG> m_slices;          // where each slice's frames begin in m_resident
    std::vector<LONG> m_sliceLengths;    // and how many it has
    std::vector<LONGLONG> m_sliceUnits;  // their musical positions in the loop
    LONGLONG m_loopUnits = 0;            // the loop's musical length
    LONGLONG m_unitsPerFrame = 0;
    LONGLONG m_wholeUnits = 0;  // a whole loop's musical length under the tempo; 0: its own length
    const CAudEventImp* m_loop = nullptr;  // the loop clip's settings (pitch, volume, pan)
    LONG m_rate = 44100;                   // of the loop's file
    double m_gainLeft = 1.0, m_gainRight = 1.0;  // the loop's volume and pan
    BOOL m_oneShot = FALSE;
    std::atomic<BOOL> m_enabled{TRUE};
    std::atomic<BOOL> m_apart{FALSE};
    // The one-shot's state, the streaming thread's own but for the editing thread's reads.
    std::atomic<BOOL> m_restartPending{FALSE};
    std::atomic<LONG> m_triggerPos{-1};
    std::atomic<BOOL> m_finished{FALSE};
    std::atomic<BOOL> m_framesReleased{FALSE};  // a finished one-shot's frames, freed off the streaming threads
    // A one-shot played to its end and collected: its clips (they keep their files referenced,
    // so the pieces name the same files) and what its frames were read from.
    std::vector<std::unique_ptr<CAudClip>> m_spentClips;
    std::vector<Audio::Piece> m_spentFrom;
    size_t m_spentReadCount = 0;
};
