// The notes of one staff in one measure turned into notation: voices of items (chords and rests)
// that fill the measure, lengths in note values the meter's beats allow, triplets, ties where a
// note is split, and which accidentals show. Plain data, no window: the layout and the tests
// both drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A note of a chord. The accidental is the spelling's glyph code ('"' double flat, 'b', ' '
// natural, '#', 'x' double sharp); kHidden set when the key or an earlier note implies it.
struct RhythmNote {
    enum : uint8_t { kTiedOn = 8, kTiedFrom = 16 };
    enum : int { kHidden = 128 };
    int step = 35;        // diatonic step, middle C 35
    int accidental = ' ' | kHidden;
    int key = 60;         // the MIDI key, for hit tests and drawing
    uint32_t stream = 0, event = 0;
    uint8_t flags = 1;
    uint8_t percussion = 0;  // bits 0-2 the head's shape: 0 glyph, 1 cross, 2 triangle
    int channel = 0;
};

// A chord, or a rest when it has no notes. In tick form `ticks` is its length; after
// quantizing `length` counts units of its base: a whole note is 32 plain units, 48 triplet ones.
struct RhythmItem {
    uint32_t ticks = 0;
    int length = 0;
    int base = 32;
    std::vector<RhythmNote> notes;
    // A rest another voice shares: the item of that voice it stands with (voice and item index
    // in the measure), -1 when none. A rest linked to another rest is drawn by that one.
    int linkVoice = -1, linkItem = -1;
    // How many shared rests lie over this item, and its slot among them; whether another
    // voice's rest is drawn by this one.
    int overlapCount = 0, overlapIndex = 0;
    bool sharedRest = false;
    bool IsRest() const { return notes.empty(); }
    bool IsTriplet() const { return base == 48; }
    // The length in 96ths of a whole note, common to both bases.
    int Length96() const { return base == 48 ? length * 2 : length * 3; }
};

struct RhythmVoice {
    std::vector<RhythmItem> items;
    int channel = -1;  // -1 while it is one whole-measure rest
    bool unitForm = false;
};

struct RhythmSettings {
    int ppq = 960;
    int resolution = 2;  // grid = a quarter >> resolution
    bool durationFill = false, durationTrim = false, channelVoices = false;
};

// The meter of a measure: numerator, beat in thirty-seconds (a quarter is 8), and whether the
// numerator divides by three.
struct RhythmMeter {
    int numerator = 4, beat = 8;
    bool compound = false;
    int Units() const { return numerator * beat; }
};

// Ticks rounded to the display grid, in thirty-seconds.
int RoundTicksToGrid(long long ticks, int resolution, int ppq);
// Ticks rounded to the triplet grid, in forty-eighths. Wide: a 12/4 measure holds 190 of them.
int RoundTicksToTripletGrid(long long ticks, int resolution, int ppq);
// The length of the next piece of a note (or rest) at position p with d units left, so that it
// shows as one note value that respects the meter's beats.
int PickNoteValue(int p, int d, int numerator, bool compound, int beat, bool note);

// A note of a track as the layout takes it in.
struct TimedNote {
    long long tick = 0, duration = 0;
    int key = 60, channel = 0;  // key: where it is shown (a percussion binding's display key)
    uint32_t stream = 0, event = 0;
    int sourceKey = -1;  // the event's own key when it differs from the shown one
    uint8_t percussion = 0;
};

// A measure: where it starts, how long it is, its meter and key signature (sharps positive).
struct BarSpan {
    long long tick = 0, ticks = 0;
    RhythmMeter meter;
    int key = 0;
};

class MeasureRhythm {
public:
    MeasureRhythm(const RhythmSettings& settings, const RhythmMeter& meter);

    // A note part at offset ticks from the measure's start, d ticks long.
    void AddNoteTicks(uint32_t offset, uint32_t duration, const RhythmNote& note);
    // Quantizes, packs, splits, orders the voices and marks the accidentals.
    void Layout();

    const std::vector<RhythmVoice>& Voices() const { return m_voices; }
    std::vector<RhythmVoice>& Voices() { return m_voices; }
    const RhythmMeter& Meter() const { return m_meter; }
    // The item a rest's shared-rest links lead to (the item itself without a link).
    const RhythmItem& ChainEnd(size_t voice, size_t item) const;

private:
    bool InsertNoteTicks(RhythmVoice& voice, uint32_t o, uint32_t d, const RhythmNote& note);
    void QuantizeVoice(RhythmVoice& voice);
    void RegroupVoices();
    bool InsertItemUnits(RhythmVoice& voice, int start96, const RhythmItem& item);
    void FillToBeat(RhythmVoice& voice);
    void SplitAtBeats(RhythmVoice& voice, bool chords);
    void OrderVoices();
    void OrderVoicePair(RhythmVoice& early, RhythmVoice& late);
    void LinkSharedRests();
    void MarkAccidentals(RhythmVoice& voice);
    RhythmVoice NewVoice(bool unitForm) const;

    RhythmSettings m_settings;
    RhythmMeter m_meter;
public:
    int key = 0;
private:
    uint32_t m_grid, m_half;
    std::vector<RhythmVoice> m_voices;
};

// The notes of one staff laid into the given measures: a note that starts within half a grid
// step of a bar line starts that measure, one that crosses bar lines is split and tied, and each
// measure's rhythm is laid out. Percussion staves spell without a key.
std::vector<MeasureRhythm> LayoutStaffBars(const std::vector<TimedNote>& notes, const std::vector<BarSpan>& bars,
                                           const RhythmSettings& settings, bool percussion = false);
// The staff step and accidental glyph of a key in a key signature (kHidden when implied).
void SpellNote(int key, int keySignature, RhythmNote* note);
