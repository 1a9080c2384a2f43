// What makes a clip a loop clip: beat mode (a loop of so many beats in musical time) or loop mode
// (the clip loops at its own length), the source tempo, transposition, root note, slicing
// settings, the detected transients and the slice markers. Made by its stream on first use,
// owned by it and persisted as a child of the stream's chunk.
//
// An audio loop has one audio event per slice; slicing cuts the clip's audio at the markers and
// joining puts the pieces back together (into a new file when the loop is left).
#pragma once
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "model/LoopMarkerManager.h"

class CAudEvent;
class CEvent;
class CStream;

class CStreamLoopRemix : public COVKPersistObject {
public:
    explicit CStreamLoopRemix(CStream* stream);
    CStreamLoopRemix(const CStreamLoopRemix&) = delete;
    CStreamLoopRemix& operator=(const CStreamLoopRemix&) = delete;

    BOOL IsBeatMode() const { return m_bBeatMode; }
    BOOL IsLooping() const { return m_bLooping; }
    BOOL IsMidiLoop() const { return m_bMidiLoop; }
    void SetBeatModeFlag(BOOL on) { m_bBeatMode = on ? TRUE : FALSE; }
    // Tells the clip object when it changes.
    void SetLooping(BOOL looping);
    DWORD GetBeats() const { return m_nBeats; }
    double GetSourceTempo() const { return m_dSourceTempo; }
    BOOL GetFollowPitch() const { return m_bFollowPitch; }
    void SetFollowPitch(BOOL on) { m_bFollowPitch = on; }  // kept as given (a file's byte)
    DWORD GetRootNote() const { return m_nRootNote; }
    void SetRootNote(DWORD note) { m_nRootNote = note; }
    // Fields of a stored clip, taken as they stand (no re-slicing, no window change).
    void SetStoredBeats(DWORD beats) { m_nBeats = beats; }
    void SetStoredSourceTempo(double tempo) { m_dSourceTempo = tempo; }
    void SetReservedFlags(BOOL first, BOOL second) {
        m_bReserved1 = first;
        m_bReserved2 = second;
    }
    double GetPitchRatio() const { return m_dPitchRatio; }
    // Kept within 0.25..4.0 (NaN gives 1.0).
    void SetPitchRatio(double ratio);
    // Whole semitones of the ratio within -24..24, and the cents beside them (-50 / 50 beyond).
    LONG GetSemitones() const;
    double GetCents() const;
    // Beat mode: beats x 960 ticks (fixed point); loop mode: the content's span; else 0.
    LONGLONG GetLoopLength() const;
    // Fixed-point ticks per sample at the source tempo; the first audio event's own figure for
    // an audio loop.
    double GetFixedTicksPerSample() const;
    // The project's sample rate (0 when unknown).
    LONG GetSampleRate() const;
    // MIDI loop: the content's span in samples; audio loop: the audio events' lengths added
    // (with firstLoopOnly in beat mode, those of the first loop).
    LONGLONG GetContentSamples(BOOL firstLoopOnly) const;

    struct Transient {
        LONG position;
        float strength;
    };
    const std::vector<Transient>& GetTransients() const { return m_transients; }
    // The transients the audio's detector found, in its order.
    void SetTransients(std::vector<Transient> transients) { m_transients.swap(transients); }
    // The transients of the first audio clip, detected afresh (audio loops only; emptied first).
    void BuildTransientList();
    DWORD GetSliceResolution() const { return m_nSliceResolution; }
    void SetSliceResolution(DWORD r) { m_nSliceResolution = r; }
    DWORD GetTransientSensitivity() const { return m_nTransientSensitivity; }
    void SetTransientSensitivity(DWORD s) { m_nTransientSensitivity = s; }

    // The slice (audio event of one loop, from first on) that holds sampleOffset counted from
    // the loop's start, with its start and the offset within it; -1 when none or a MIDI loop.
    LONG FindSliceAtSample(LONG first, LONGLONG sampleOffset, LONGLONG* start, LONGLONG* offsetInSlice) const;
    // Per slice (0 for a clip that does not loop or an index out of range).
    float GetSliceGain(LONG index) const;
    float GetSlicePan(LONG index) const;
    LONG GetSliceSemitones(LONG index) const;
    double GetSliceCents(LONG index) const;
    double GetSlicePitchRatio(LONG index) const;
    // Per-slice edits: the same slice of every loop with allLoops, else that one event; an index
    // out of range or a value beyond its limits changes nothing.
    void SetSliceGain(LONG index, float gain, BOOL allLoops);
    // The limits of a gain (0..+12 dB) and a pan (0..1); a NaN becomes 0.
    static float LimitGain(float gain);
    static float LimitPan(float pan);
    void SetSlicePan(LONG index, float pan, BOOL allLoops);
    void SetSliceSemitones(LONG index, LONG semitones, BOOL allLoops);
    void SetSliceCents(LONG index, double cents, BOOL allLoops);
    // The settings into every audio event.
    void ApplyToClips();
    // Per-slice settings kept by source position across a re-slicing.
    void SnapshotSliceSettings();
    void ApplySliceSettings();

    // Slicing: the slice is cut at splitSample (counted from the loop's start) and the second
    // part placed at position; TRUE when cut. Joining: two neighbours, or all slices.
    BOOL SplitSlice(LONG index, LONGLONG splitSample, LONGLONG position);
    BOOL MergeSlicePair(LONG index);
    // All slices joined into one clip in memory.
    void Unslice();
    // The same when the loop is left: slices that still play one unbroken stretch of one file
    // are written into one new file of the audio folder, which the clip then plays; otherwise,
    // or when the file cannot be written or found, the clip stays joined in memory.
    void UnsliceIntoNewFile();
    // Markers rebuilt and the clip cut at them; keepWindow restores the beat-mode window.
    void Rebuild(BOOL keepWindow);

    // Events of one loop: the index of the first event (audio events when there are any) that
    // starts a loop length or more after the first one in beat mode; else the count.
    LONG GetSlicesPerLoop() const;
    // A looping clip has a pattern value (1) and a pattern count (its slices per loop); 0 else.
    LONG GetPatternValue() const { return m_bLooping ? 1 : 0; }
    LONG GetPatternCount() const { return m_bLooping ? GetSlicesPerLoop() : 0; }
    // Repetition period; unit 1 counts events (the pattern count), other units have none (0).
    LONG GetPeriod(LONG unit) const { return unit == 1 ? GetPatternCount() : 0; }

    // Beat mode with the beats: the stream gets its own event store, a source tempo (the audio
    // spanning the beats, or the project's first tempo for a MIDI loop) and one loop of length.
    // 1 when done; 0 when the stream is looping already, or an audio loop has no samples, no
    // sample rate or would get tempo 0.
    LONG EnableBeatMode(DWORD beats);
    LONG DisableBeatMode();
    // Loop mode at the given source tempo: the clip loops at its own length, kept in musical time.
    // 1 when done; 0 when looping already, for a tempo that is not above 0, or for an audio loop
    // without samples or sample rate.
    LONG EnableLoopMode(double tempo);
    // Back from either mode to real time; 0 when not looping.
    LONG DisableLoopMode();
    // New beats and tempo for the loop (re-sliced, its window kept); 0 (nothing changed) for a
    // tempo that is not above 0.
    LONG SetBeatsAndTempo(DWORD beats, double tempo);
    // A new source tempo: the window's offset and length scale with it and the start moves so
    // that the audio keeps its place. 0 (nothing changed) for a tempo that is not above 0.
    LONG SetSourceTempo(double tempo);

    CLoopMarkerManager& GetMarkers() { return m_markers; }
    // Every setting of other (its markers and per-slice settings too) taken over; the stream and
    // its events stay this one's.
    void CopySettingsFrom(const CStreamLoopRemix& other);
    // The stream holds an audio event.
    BOOL StreamHasAudio() const;
    CStream* GetStream() const { return m_pStream; }
    void SetStream(CStream* stream) {
        m_pStream = stream;
        m_markers.SetOwners(stream, this);
    }

    // Versions 0 to 2 (see the stream's format); any later one gives 0x8CA20008.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    struct SliceSetting {
        LONGLONG position;
        float gain;
        float pan;
        double pitchRatio;
    };
    // The audio event of slice index (over the stream's audio events), null when none.
    CAudEvent* SliceAt(LONG index) const;
    // Runs f on every audio event, in order.
    template <class F>
    void ForEachSlice(F f) const {
        for (LONG i = 0; i < EventCount(); ++i)
            if (CAudEvent* a = SliceEventAt(i)) f(a);
    }
    CAudEvent* SliceEventAt(LONG eventIndex) const;
    // The stream's events (0 without a stream); out of line, where the stream is known.
    LONG EventCount() const;
    // Runs f on the event (or every loop's) of a slice edit that is in range.
    template <class F>
    void ForSlices(LONG index, BOOL allLoops, F f);
    // An event's time in fixed-point ticks, in whichever form it is kept.
    LONGLONG TicksOf(const CEvent* e) const;
    // The events' largest end after the first event's time (fixed-point ticks).
    LONGLONG ContentSpan() const;
    // The audio's samples and the project's rate, both above 0; FALSE otherwise.
    BOOL HasPlayableAudio() const;
    // The slice at event index at (starting at sample start of the loop) cut at splitSample,
    // the second part placed at position after the first slice's time firstTicks.
    BOOL SplitEventAt(LONG at, LONGLONG start, LONGLONG splitSample, LONGLONG position, LONGLONG firstTicks);
    // Joins the slices onto the first; how many were joined (the first counted, 0 with fewer
    // than two). A join that fails stops there.
    LONG JoinSlices();
    // Every slice plays on where the one before it stopped, in one file.
    BOOL SlicesContinueOneSource() const;
    // The first loop's slices cut at every marker that is on.
    void CutAtMarkers();
    // Out of a looping mode: flags cleared, the window back in real time.
    void LeaveLooping(BOOL audio);
    // The stream's audio bridge hears that the clip's looping changed.
    void Changed();

    CStream* m_pStream;
    BOOL m_bBeatMode = FALSE;
    BOOL m_bLooping = FALSE;
    BOOL m_bFollowPitch = FALSE;
    BOOL m_bReserved1 = FALSE;
    BOOL m_bReserved2 = FALSE;
    BOOL m_bMidiLoop = FALSE;
    DWORD m_nBeats = 0;
    double m_dSourceTempo = 0.0;
    DWORD m_nRootNote = 0;
    double m_dPitchRatio = 1.0;
    DWORD m_nSliceResolution = 0;
    DWORD m_nTransientSensitivity = 0;
    std::vector<Transient> m_transients;
    CLoopMarkerManager m_markers{m_pStream, this};
    LONGLONG m_nTicksPerSampleAtEnable = 0;
    std::vector<SliceSetting> m_sliceSettings;
};
