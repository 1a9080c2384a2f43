// Loop clips ("beatcells"): an ordered list of slices pointing into one shared block of float
// audio, placed on the host's timeline in musical time and in samples, and rendered in tempo.
// None of these objects locks: the player that owns a clip changes it under its own lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mm/WaveFormat.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// Musical time in fine ticks: 960 ticks of 65536 units per quarter note.
constexpr LONGLONG kFineTicksPerQuarter = 62914560;
// Low word 0xFFFFFFFF, high word 0x7FFFFFFF: a length without end.
constexpr LONGLONG kBeatTimeInfinite = 0x7FFFFFFFFFFFFFFFLL;

enum BeatcellTimeFormat : LONG { BTF_TICKS = 0, BTF_FINE_TICKS = 1, BTF_SAMPLES = 3 };

// The format of every block of clip audio, and of the buffers clips render into.
WAVEFORMATEX BeatcellFloatFormat(WORD channels, DWORD rate);

// What a clip asks of the player that renders it.
struct IBeatcellHost {
    virtual LONGLONG SamplesToBeatTime(LONGLONG samples) = 0;
    virtual LONGLONG BeatTimeToSamples(LONGLONG fineTicks) = 0;
    virtual LONG GetSampleRate() = 0;

protected:
    ~IBeatcellHost() = default;
};

// One block of interleaved float audio shared by the slices that play it. It holds one frame
// more than it says (a copy of the last) so interpolation may read one past the end.
class CBeatcellWave {
public:
    // channels 1 or 2; null without memory.
    static CBeatcellWave* Create(WORD channels, DWORD rate, LONG frames);
    void AddRef() { ++m_refs; }
    void Release() {
        if (--m_refs == 0) delete this;
    }

    const WAVEFORMATEX& Format() const { return m_format; }
    LONG Frames() const { return m_frames; }
    float* Data() { return m_data.data(); }
    const float* Data() const { return m_data.data(); }
    double Ratio() const { return m_ratio; }
    bool HasPristine() const { return m_hasPristine; }
    const WAVEFORMATEX& PristineFormat() const { return m_pristineFormat; }
    LONG PeakPoints() const { return m_peakPoints; }
    // (minimum, maximum) per channel of a point.
    const float* Peak(LONG point) const { return &m_peaks[size_t(point) * 2 * m_format.nChannels]; }

    // Keeps the audio as it is now, so later rate changes start again from it.
    void KeepPristine();
    // Brings the audio to this rate from the pristine copy (or from itself without one).
    HRESULT Resample(DWORD rate);
    // Copies the pristine audio back (it must have this rate).
    void RestorePristine();
    HRESULT BuildPeaks(LONG resolution);
    void WriteGuardFrame();

private:
    CBeatcellWave() = default;

    LONG m_refs = 1;
    WAVEFORMATEX m_format{};
    LONG m_frames = 0;
    std::vector<float> m_data;
    bool m_hasPristine = false;
    WAVEFORMATEX m_pristineFormat{};
    LONG m_pristineFrames = 0;
    std::vector<float> m_pristine;
    double m_ratio = 1.0;
    std::vector<float> m_peaks;
    LONG m_peakPoints = 0;
};

// One slice: where in the block its audio starts and where in a loop iteration it sounds.
class CBeatcellSlice {
public:
    CBeatcellSlice() = default;
    CBeatcellSlice(const CBeatcellSlice& other);
    CBeatcellSlice& operator=(const CBeatcellSlice&) = delete;
    ~CBeatcellSlice();

    // Holds the block (one reference) and starts the slice at `offset`, held to its frames.
    void Bind(CBeatcellWave* wave, LONG offset);
    CBeatcellWave* Wave() const { return m_wave; }
    LONG Offset() const { return m_offset; }

    // Adds the slice's sound over frames [a, a + count) of a slot of `slot` frames (the slice's
    // own length below 1) at output frame `at`: fitted to the slot, and read at 2^(shift / 12)
    // times its rate when shifted. E_FAIL without audio.
    HRESULT RenderPlain(LONGLONG a, LONGLONG at, LONGLONG count, LONGLONG slot, float* out,
                        const WAVEFORMATEX& outFormat, float clipGain, float clipPan) const;
    HRESULT RenderShifted(LONGLONG a, LONGLONG at, LONGLONG count, LONGLONG slot, float* out,
                          const WAVEFORMATEX& outFormat, float clipGain, float clipPan, LONG shift) const;

    LONG peakIndex = 0, peakCount = 0;
    LONGLONG start = 0;       // fine ticks from the iteration's start
    LONG sampleStart = 0;
    LONGLONG length = 0;      // fine ticks
    LONG sampleLength = 0;
    double rateFactor = 1.0;
    LONG pitchOffset = 0;
    float gain = 1.0f;
    float pan = 0.5f;
    WAVEFORMATEX format{};
    LONG index = -1;
    LONG mode = 0;
    LONG fileStart = 0, fileLength = 0;
    bool fileSlice = false;

private:
    HRESULT Mix(LONGLONG a, LONGLONG at, LONGLONG count, LONGLONG slot, float* out, const WAVEFORMATEX& outFormat,
                float clipGain, float clipPan, double rate, float stereoToMono) const;

    CBeatcellWave* m_wave = nullptr;  // counted
    LONG m_offset = 0;
};

class CBeatcellPool;
class CLoopFileReader;

class CBeatcell {
public:
    CBeatcell(IBeatcellHost* host, CBeatcellPool* pool);
    CBeatcell(const CBeatcell& from, bool shareSlices, bool keepPool);
    CBeatcell& operator=(const CBeatcell&) = delete;

    void AddRef() { ++m_refs; }
    // The last release lets go of the source and leaves the pool.
    ULONG Release();

    // ---- The table of operations, in the order the host reaches them.
    virtual ~CBeatcell();
    virtual void SetHost(IBeatcellHost* host) { m_host = host; }
    virtual IBeatcellHost* GetHost() { return m_host; }
    virtual DWORD GetKey() { return m_key; }
    virtual void SetKey(DWORD key) { m_key = key; }
    virtual const WAVEFORMATEX* GetWaveFormat(bool pristine);
    virtual CBeatcellWave* GetWave() { return m_wave; }
    virtual LONG GetMaxBeats() { return m_maxBeats; }
    virtual void SetMaxBeats(LONG beats) { m_maxBeats = beats; }
    virtual double GetMaxSeconds() { return m_maxSeconds; }
    virtual void SetMaxSeconds(double seconds) { m_maxSeconds = seconds; }
    virtual LONGLONG GetLoopLength(LONG format) { return Get(m_loopLength, format); }
    virtual void SetLoopLength(LONGLONG value, LONG format) { SetPositive(&m_loopLength, value, format); }
    virtual LONGLONG GetAudioLength() { return m_audioLength; }
    virtual void SetAudioLength(LONGLONG samples) { m_audioLength = samples; }
    virtual LONGLONG GetStart(LONG format) { return Get(m_start, format); }
    virtual void SetStart(LONGLONG value, LONG format) { Set(&m_start, value, format); }
    virtual LONGLONG GetOrigin(LONG format) { return Get(m_origin, format); }
    virtual void SetOrigin(LONGLONG value, LONG format) { Set(&m_origin, value, format); }
    virtual LONGLONG GetLength(LONG format) { return Get(m_length, format); }
    virtual void SetLength(LONGLONG value, LONG format) { SetPositive(&m_length, value, format); }
    virtual LONGLONG GetEnd(LONG format);
    virtual void SetEnd(LONGLONG value, LONG format);
    virtual const char* GetName() { return m_name.c_str(); }
    virtual void SetName(const char* name) { m_name = name ? name : ""; }
    virtual const char* GetPath() { return m_path.c_str(); }
    virtual void SetPath(const char* path) { m_path = path ? path : ""; }
    virtual bool IsEmpty() { return m_slices.empty(); }
    virtual bool GetLooping() { return m_looping; }
    virtual void SetLooping(bool on) { m_looping = on; }
    virtual bool GetMusicalTime() { return m_musicalTime; }
    virtual void SetMusicalTime(bool on) { m_musicalTime = on; }
    virtual bool GetNaturalLength() { return m_naturalLength; }
    virtual void SetNaturalLength(bool on) { m_naturalLength = on; }
    virtual bool GetMute() { return m_mute; }
    virtual void SetMute(bool on) { m_mute = on; }
    virtual float GetGain() { return m_gain; }
    virtual void SetGain(float gain);
    virtual float GetPan() { return m_pan; }
    virtual void SetPan(float pan);
    virtual LONG GetRootPitch() { return m_rootPitch; }
    virtual void SetRootPitch(LONG pitch) {
        if (pitch >= -1 && pitch <= 127) m_rootPitch = pitch;
    }
    virtual LONG GetTranspose() { return m_transpose; }
    virtual void SetTranspose(LONG semitones) {
        if (semitones >= -24 && semitones <= 24) m_transpose = semitones;
    }
    virtual bool GetPitchFollow() { return m_pitchFollow; }
    virtual void SetPitchFollow(bool on) { m_pitchFollow = on; }
    virtual LONG GetSliceMode() { return m_sliceMode; }
    virtual LONG SetSliceMode(LONG mode);
    virtual double GetTempo() { return m_tempo; }
    virtual void ComputeTempo();
    virtual double GetTempoPerSample();
    virtual LONG GetKind() { return m_kind; }
    virtual void SetKind(LONG kind) { m_kind = kind; }
    virtual LONG GetSpare1() { return m_spare1; }
    virtual void SetSpare1(LONG v) { m_spare1 = v; }
    virtual LONG GetSpare2() { return m_spare2; }
    virtual void SetSpare2(LONG v) { m_spare2 = v; }
    virtual void SetPool(CBeatcellPool* pool) { m_pool = pool; }
    virtual CBeatcellPool* GetPool() { return m_pool; }
    virtual bool IsReference() { return m_source != nullptr; }
    virtual CBeatcell* GetSource() { return m_source; }
    virtual void SetSource(CBeatcell* source) { m_source = source; }

    // ---- Slices.
    size_t SliceCount() const { return m_slices.size(); }
    CBeatcellSlice* Slice(size_t i) const { return m_slices[i].get(); }
    // Takes the slice, at this musical start; its sample start follows from the loop length.
    void AddSlice(std::unique_ptr<CBeatcellSlice> slice, LONGLONG fineStart);
    LONG GetPitchShift(LONG projectPitch);

    // ---- Loading (LoopFile.cpp). Error detail: 0, 1 too many beats, 2 too long.
    HRESULT LoadFile(const char* name, const char* path, const WAVEFORMATEX& output, LONG* detail, bool singleSlice,
                     bool truncate, LONG peakResolution);
    // The same from a reader already open on the file.
    HRESULT LoadOpened(CLoopFileReader& reader, const char* name, const char* path, const WAVEFORMATEX& output,
                       LONG* detail, bool singleSlice, bool truncate, LONG peakResolution);
    LONG EstimateBeats(LONGLONG frames) const;
    // 1 when there was nothing to do.
    HRESULT PrepareForFormat(const WAVEFORMATEX& output);

    // ---- Rendering (BeatcellRender.cpp): adds the clip into `out` over `count` frames from
    // sample `bufferStart`. 1 when the clip adds nothing.
    HRESULT Render(float* out, const WAVEFORMATEX& outFormat, LONG projectPitch, LONGLONG bufferStart, LONGLONG count,
                   float* scratch);
    // Fills the play and fade records for [a, c); true when a slice sounds.
    bool Schedule(LONGLONG a, LONGLONG c, LONG format, LONG projectPitch);
    void ScheduleIteration(LONGLONG from, LONGLONG to, LONGLONG iterationStart, LONG format, LONG projectPitch);

    struct PlayRecord {
        const CBeatcellSlice* slice;
        LONGLONG sliceStart, sliceEnd, playFrom, playTo;
    };
    struct FadeRecord {
        LONG kind;  // 0 in, 1 out
        LONGLONG fadeStart, fadeEnd, applyFrom, applyTo;
    };
    const std::vector<PlayRecord>& PlayRecords() const { return m_play; }
    const std::vector<FadeRecord>& FadeRecords() const { return m_fades; }

private:
    struct Twin {
        LONGLONG fine = 0;
        LONGLONG samples = 0;
    };
    static LONGLONG Get(const Twin& t, LONG format);
    static void Set(Twin* t, LONGLONG value, LONG format);
    static void SetPositive(Twin* t, LONGLONG value, LONG format);
    void ReleaseSlices();
    void ReleaseAudio();
    HRESULT ReadAudio(CLoopFileReader& reader, LONG frameLimit);
    CBeatcell* Source() { return m_source ? m_source : this; }
    LONGLONG ToSamples(LONGLONG value, LONG format);
    void AddFade(LONG kind, LONGLONG from, LONGLONG to, LONGLONG sa, LONGLONG sc);
    LONGLONG SliceEnd(const CBeatcellSlice& s, LONGLONG iterationStart, LONG format, LONG projectPitch);

    ULONG m_refs = 1;
    std::vector<std::unique_ptr<CBeatcellSlice>> m_slices;
    DWORD m_key;
    IBeatcellHost* m_host;
    CBeatcellPool* m_pool;
    Twin m_loopLength;
    LONGLONG m_audioLength = 0;
    Twin m_start, m_origin, m_length;
    CBeatcellWave* m_wave = nullptr;  // counted
    CBeatcell* m_source = nullptr;    // counted
    double m_tempo = 100.0;
    bool m_looping = false, m_musicalTime = false, m_naturalLength = false, m_mute = false;
    LONG m_sliceMode = 0;
    bool m_pitchFollow = false;
    LONG m_rootPitch = -1;
    LONG m_transpose = 0;
    std::string m_name, m_path;
    float m_gain = 1.0f, m_pan = 0.5f;
    LONG m_maxBeats = 256;
    double m_maxSeconds = 60.0;
    LONG m_kind = 0;
    LONG m_peakResolution = 0;
    std::vector<PlayRecord> m_play;
    std::vector<FadeRecord> m_fades;
    LONG m_spare1 = 0, m_spare2 = 0;
};

class CBeatcellPool;

// Told when a pool goes away, before it lets go of its clips: whoever keeps the pool's pointer
// without a reference drops it there.
struct IBeatcellPoolWatcher {
    virtual void OnPoolClosing(CBeatcellPool* pool) = 0;

protected:
    ~IBeatcellPoolWatcher() = default;
};

// The host's registry of clips by key.
class CBeatcellPool {
public:
    ~CBeatcellPool();
    // E_OUTOFMEMORY when it cannot be kept; a watcher added twice is told once.
    HRESULT AddWatcher(IBeatcellPoolWatcher* watcher);
    void RemoveWatcher(IBeatcellPoolWatcher* watcher);
    CBeatcell* Find(DWORD key);
    HRESULT RegisterCopy(const char* name, CBeatcell* from, const DWORD* key, CBeatcell** out);
    HRESULT RegisterCopyOfRegistered(const char* name, DWORD sourceKey, const DWORD* key, CBeatcell** out);
    HRESULT RegisterReference(const char* name, CBeatcell* source, const DWORD* key, CBeatcell** out);
    // Gives back the pool's own reference to the clip: 1 when the key is not registered or that
    // reference was given back before (a second release would free a clip others still hold).
    LONG Release(DWORD key);
    // A clip's last release.
    void Remove(DWORD key);
    void SetClosing(bool closing) { m_closing = closing; }
    size_t Count() const { return m_clips.size(); }

private:
    HRESULT Register(const char* name, CBeatcell* from, bool reference, const DWORD* key, CBeatcell** out);

    struct Entry {
        CBeatcell* clip;
        bool held;  // the pool still holds the reference the clip was made with
    };
    std::map<DWORD, Entry> m_clips;
    std::vector<IBeatcellPoolWatcher*> m_watchers;
    bool m_closing = false;
};
