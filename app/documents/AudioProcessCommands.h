// The audio commands of the Process menu: Reverse, Fade, Crossfade and Remove DC Offset rewrite
// the selected audio of the selected clips through the offline effects (on the undo record's
// duplicates, so undo and redo are swaps); Pitch Detect writes the notes and pitch-wheel events
// that follow the pitch of the selected audio into a track.
#pragma once

#include <memory>
#include <vector>

#include "audio/dxframework/offline/AudFx.h"
#include "audio/dxframework/offline/AudFxEffects.h"
#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"
#include "platform/com/Unknown.h"

class CAudClip;
class CAudDocument;
class CStream;
class CSeq;
struct ITimeConvert;

enum : UINT { kCmdAudReverse = 32864, kCmdAudFade = 32862, kCmdAudXFade = 32863, kCmdAudRemoveDC = 34369,
              kCmdAudPitchDetect = 32856, kCmdAudNormalize = 32861, kCmdAudGain = 34367,
              kCmdAudExtractTiming = 32855, kCmdAudRemoveSilence = 32854 };

// The audio clip of the stream's event at index; null for other events.
CAudClip* AudioClipAt(CStream* stream, LONG index);
// The selection's range in samples of the project, [start, end); FALSE when it is empty.
BOOL SelectionSampleRange(CTrkEvtSelection* selection, CSeq* project, LONG* start, LONG* end);

// What the commands need to write new audio: the project's file references and naming.
struct AudioProcessRun {
    AudFxRun run;
    std::unique_ptr<CAudFxDocumentNames> names;
    // 0: the project's rate is not known.
    LONG sampleRate = 0;
    // The engine's "ImportBitDepth" (0: the clip's own), for effects that write at it.
    LONG importBitDepth = 0;
    // Whose own pending error a failure shows first (may be null).
    CAudDocument* engine = nullptr;
};

class CCmdAud : public CFenwCommand, IForEachEvent, IForEachStream {
public:
    explicit CCmdAud(std::shared_ptr<AudioProcessRun> run) : m_run(std::move(run)) {}
    BOOL CanAudition() override { return FALSE; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;
    // The work on the selected audio, placed at its start samples; [m_start, m_end) the range.
    virtual BOOL ProcessWorkTrack() = 0;
    BOOL RunOver(CAudFx& fx, aud::CAudTrack& track, LONG start, LONG end);
    // After an effect's failed run: the engine's error is shown unless the user cancelled. FALSE.
    BOOL Failed(const CAudFx& fx);
    // The clip's window cut at the ranges (absolute samples): the pieces between them stay, each a
    // clip of its own with its share of the clip's envelopes.
    BOOL CutRangesOut(CStream* clip, std::vector<std::pair<LONG, LONG>> ranges);

    struct Placed {
        LONG start;
        CAudClip* clip;
        CStream* stream;
    };
    std::shared_ptr<AudioProcessRun> m_run;
    std::vector<Placed> m_placed;
    aud::CAudTrack* m_track = nullptr;
    LONG m_start = 0, m_end = 0;
    std::u16string m_trackName;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    std::vector<CStream*> m_streams;
};

class CCmdAudReverse final : public CCmdAud {
public:
    using CCmdAud::CCmdAud;
    UINT GetCommandId() override { return kCmdAudReverse; }

protected:
    BOOL ProcessWorkTrack() override;
};

// The selected audio faded through a curve (the built-in ones, or the caller's).
class CCmdAudFade final : public CCmdAud {
public:
    CCmdAudFade(std::shared_ptr<AudioProcessRun> run, const FadeSegment* curve) : CCmdAud(std::move(run)), m_curve(curve) {}
    UINT GetCommandId() override { return kCmdAudFade; }

protected:
    BOOL ProcessWorkTrack() override;

private:
    const FadeSegment* m_curve;
};

// Each selected clip with the first later one that overlaps it (not one wholly inside it): the
// first fades by curve A and the second by curve B over their overlap.
class CCmdAudXFade final : public CCmdAud {
public:
    CCmdAudXFade(std::shared_ptr<AudioProcessRun> run, const FadeSegment* a, const FadeSegment* b)
        : CCmdAud(std::move(run)), m_a(a), m_b(b) {}
    UINT GetCommandId() override { return kCmdAudXFade; }
    BOOL FoundOverlap() const { return m_overlap; }
    // The pairs (index of the earlier, index of the later) over clips given as start and length,
    // each clip with one partner at most, inside [start, end).
    static std::vector<std::pair<size_t, size_t>> FindPairs(const std::vector<std::pair<LONG, LONG>>& clips, LONG start,
                                                            LONG end);

protected:
    BOOL ProcessWorkTrack() override;

private:
    const FadeSegment* m_a;
    const FadeSegment* m_b;
    BOOL m_overlap = FALSE;
};

class CCmdAudRemoveDC final : public CCmdAud {
public:
    CCmdAudRemoveDC(std::shared_ptr<AudioProcessRun> run, const RemoveDcParams& params)
        : CCmdAud(std::move(run)), m_params(params) {}
    UINT GetCommandId() override { return kCmdAudRemoveDC; }
    const RemoveDcParams& GetParams() const { return m_params; }

protected:
    BOOL ProcessWorkTrack() override;

private:
    RemoveDcParams m_params;
};

// The selected audio scaled so that its peak reaches the target level.
class CCmdAudNormalize final : public CCmdAud {
public:
    CCmdAudNormalize(std::shared_ptr<AudioProcessRun> run, double targetDb) : CCmdAud(std::move(run)) {
        m_params.targetDb = targetDb;
    }
    UINT GetCommandId() override { return kCmdAudNormalize; }

protected:
    BOOL ProcessWorkTrack() override;

private:
    NormalizeParams m_params;
};

// The selected audio through the gain matrix (each channel's gain in dB, optionally inverted).
// The matrix has a left and a right side: clips of more channels are refused, and the user told.
class CCmdAudGain final : public CCmdAud {
public:
    CCmdAudGain(std::shared_ptr<AudioProcessRun> run, const GainParams& params) : CCmdAud(std::move(run)), m_params(params) {}
    UINT GetCommandId() override { return kCmdAudGain; }
    UINT GetWarning() override { return m_warningId; }

protected:
    BOOL ProcessWorkTrack() override;

private:
    GainParams m_params;
    UINT m_warningId = 0;
};

// The tempo changes that make the grid follow pulses found in audio: each gap between sorted
// pulses (sample positions) that is at least minSpacing long is one pulse of the resolution's
// note value (a divisor of a whole note) in a meter whose beat is a 1/pow2 note. Tempos in
// hundredths of BPM; an entry only where the tempo's tenths change, the entries 3840 / resolution
// ticks apart from startTick. FALSE when a tempo falls outside 8 to 1000 BPM.
struct TimingTempo {
    LONG tick, tempo;
};
BOOL ExtractTimingTempos(std::vector<LONG> pulses, LONG sampleRate, LONG resolution, LONG pow2, LONG minSpacing,
                         LONG startTick, std::vector<TimingTempo>* out);

// Extract Timing: the pulses (attacks) of the selected audio set the project's tempo from the
// range's start.
struct ExtractTimingOptions {
    LONG thresholdDb = -48;  // -96..0
    LONG spacingMs = 120;    // 1..32767
    LONG resolutionIndex = 3;  // of the quantize resolution list
};
class CCmdAudExtractTiming final : public CCmdAud {
public:
    CCmdAudExtractTiming(std::shared_ptr<AudioProcessRun> run, const ExtractTimingOptions& options)
        : CCmdAud(std::move(run)), m_options(options) {}
    UINT GetCommandId() override { return kCmdAudExtractTiming; }
    UINT GetWarning() override { return m_warningId; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;
    BOOL ProcessWorkTrack() override;

private:
    ExtractTimingOptions m_options;
    CTrkEvtSelection* m_work = nullptr;
    UINT m_warningId = 0;
};

// Remove Silence: a noise gate over the selected audio; where it stays closed the clips are cut
// apart so that only the sounding stretches remain (each a clip of its own, with its share of the
// clip's envelopes), or, without splitting, the audio is silenced in place.
struct RemoveSilenceOptions {
    LONG openDb = -48, closeDb = -48;  // -96..100
    LONG attackMs = 0, holdMs = 2500, releaseMs = 0, lookAheadMs = 10;
    BOOL splitClips = TRUE;
};
class CCmdAudRemoveSilence final : public CCmdAud {
public:
    CCmdAudRemoveSilence(std::shared_ptr<AudioProcessRun> run, const RemoveSilenceOptions& options)
        : CCmdAud(std::move(run)), m_options(options) {}
    UINT GetCommandId() override { return kCmdAudRemoveSilence; }
    UINT GetWarning() override { return m_noSilence ? 34475u : 0u; }
    // The silent stretches the gate found in the last run, as absolute [from, to) pairs.
    const std::vector<std::pair<LONG, LONG>>& Silences() const { return m_silences; }

protected:
    BOOL ProcessWorkTrack() override;

private:
    RemoveSilenceOptions m_options;
    std::vector<std::pair<LONG, LONG>> m_silences;
    BOOL m_noSilence = FALSE;
};

// What a pitch detector reports: one period of the audio, in samples, with its quality 0..1.
struct IPitchPeriods {
    virtual void AddPeriod(LONG period, double quality) = 0;

protected:
    ~IPitchPeriods() = default;
};

// The notes and pitch-wheel changes that follow the periods of one analysed stretch: a window of
// seven periods kept by quality gives the median; a note starts when the pitch leaves the bend
// range of the current one, and lasts at least the minimum length.
struct PitchFollowOptions {
    LONG minNoteTicks = 15;
    LONG bendRange = 2;       // semitones
    LONG bendInterval = 1;    // ticks
    double quality = 0.85;
    LONG sampleRate = 44100;
};
struct PitchEvent {
    LONG tick;
    LONG kind;  // 0x90 a note (key, duration), 0xE0 pitch wheel (value 0..16383)
    LONG value;
    LONG duration;
};
class CPitchFollower final : public IPitchPeriods {
public:
    // samplesToTicks: the tick of a sample position (the project's tempo map).
    CPitchFollower(const PitchFollowOptions& options, LONG (*samplesToTicks)(void*, LONG), void* context);
    // A new stretch beginning at the sample position.
    void Begin(LONG samplePosition);
    void AddPeriod(LONG period, double quality) override;
    // The stretch's last note ends.
    void End();
    const std::vector<PitchEvent>& Events() const { return m_events; }

private:
    struct Entry {
        LONG age;
        LONG period;
        double quality;
    };
    void Emit(LONG note, LONG bend);

    PitchFollowOptions m_options;
    LONG (*m_toTicks)(void*, LONG);
    void* m_context;
    std::vector<PitchEvent> m_events;
    Entry m_window[7];
    LONG m_position = 0, m_note = -1, m_lastBend = 0, m_noteStart = 0, m_lastBendTick = 0;
    double m_reference = 0.0;
};

// Pitch Detect: the selected audio clips (a single line of melody is assumed) through the
// time-stretch filter's period analysis; the notes and pitch-wheel changes that follow the pitch
// go into a new MIDI clip of the destination track (a new track when there is none at that
// number). Without the analysis the user is told so and nothing changes.
struct PitchDetectOptions {
    LONG lowestKey = 45, highestKey = 93;  // 0..127
    LONG clarity = 85;                     // percent, 0..100
    LONG minNoteTicks = 15;                // 0..32767
    LONG bendRange = 2;                    // semitones, 1..24
    LONG bendInterval = 1;                 // ticks, 1..100
    LONG destTrack = 1;                    // 1..2048, the track's number in the project
};
double PitchToFrequency(LONG key);

class CCmdAudPitchDetect final : public CFenwCommand, IForEachEvent {
public:
    // stretch: the engine's time-stretch filter (null: none); sampleRate the project's; engine:
    // whose own pending error a failed analysis shows first (may be null).
    CCmdAudPitchDetect(IUnknown* stretch, const PitchDetectOptions& options, LONG sampleRate,
                       CAudDocument* engine = nullptr);
    UINT GetCommandId() override { return kCmdAudPitchDetect; }
    BOOL CanAudition() override { return FALSE; }
    UINT GetWarning() override { return m_warningId; }
    // The notes and wheel events the last run wrote, in the order they were made.
    const std::vector<PitchEvent>& Written() const { return m_written; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    CStream* DestinationStream(CSeq* scratch);
    // The live track the notes go to; -1 for a new one.
    LONG DestinationId() const;
    static LONG SamplesToTicks(void* context, LONG samples);

    IUnknown* m_stretch;
    PitchDetectOptions m_options;
    LONG m_rate;
    CAudDocument* m_engine;
    BOOL m_analysisFailed = FALSE;
    LONG m_start = 0, m_end = 0;
    CSeq* m_live = nullptr;
    ITimeConvert* m_converter = nullptr;
    std::unique_ptr<CPitchFollower> m_follower;
    std::vector<PitchEvent> m_written;
    UINT m_warningId = 0;
};
