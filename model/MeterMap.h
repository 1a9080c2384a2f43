// The project's meter and key map: the time signature and key signature changes by measure, and
// the basis of every measure:beat:tick position. Whole ticks, 960 per quarter note (3840 per whole
// note); M:B:T text shows the tick in the project's display timebase.
#pragma once

#include <atomic>

#include "foundation/persist/PersistStream.h"
#include "platform/win/Types.h"

template <class CharT>
class CStringT;
typedef CStringT<WCHAR> CString;
class CSeq;
struct ITimeServer;

struct MeterEntry {
    LONG measure;   // 1-based measure at which the meter starts
    LONG beats;     // beats per measure
    LONG beatUnit;  // the beat is a 1/2^beatUnit note (2 = quarter, 3 = eighth)
    LONG key;       // sharps (positive) or flats (negative)
    // Computed by the map.
    LONG tick;             // start in whole ticks
    LONG ticksPerBeat;     // 3840 / 2^beatUnit
    LONG ticksPerMeasure;  // beats x ticksPerBeat

    // Version 0: u32 measure, then beats, beatUnit and key as one byte each.
    HRESULT Serialize(DWORD tag, CPersistArchive* archive);
};

// One byte of a 32-bit field: storing writes the low byte, loading widens it with zeros or with
// its sign.
HRESULT SerializeByteField(CPersistArchive* archive, LONG* field);
HRESULT SerializeSignedByteField(CPersistArchive* archive, LONG* field);

// The name of a key signature -7..7 from the resource module's strings. Other keys give an empty
// text and FALSE; so does a string the module lacks.
BOOL GetKeySignatureName(LONG key, WCHAR* buffer, int size);

// "measure:beat:tick" (any of ": |." separates; runs of separators count as one) with the tick in
// the display timebase. Each of the at most three parts is a decimal number of 1 to 5 digits; a
// measure or beat of 0 means 1, a missing beat 1 and a missing tick 0. Anything else is refused
// with FALSE and the outputs untouched. Beat and tick are not limited to the measure.
BOOL ParseMbt(const WCHAR* text, LONG timebase, LONG* measure, LONG* beat, LONG* tick);

class CMeterMap : public COVKPersistObject {
public:
    enum {
        kTicksPerWhole = 3840,
        kMaxBeats = 255,    // what the stored byte can hold
        kMaxBeatUnit = 11,  // beats of at least one tick
    };

    // One 4/4 entry without key; null when memory runs out. Owned by the time server.
    friend CMeterMap* CreateMeterMap(ITimeServer* timeServer);
    friend void DestroyMeterMap(CMeterMap* map);

    // A copy of the entries for another time server; null when memory runs out.
    CMeterMap* Clone(ITimeServer* timeServer) const;
    // Exchanges the entries and the persistence state; each map keeps its owner and references.
    void SwapContents(CMeterMap& other);
    ITimeServer* GetTimeServer() const { return m_timeServer; }
    // The owner's display timebase (960 without an owner).
    LONG GetTimebase() const;

    // A meter the arithmetic and the stored form can take: measure 1 or later, 1..255 beats, beat
    // unit 0..11, key -128..127.
    static BOOL IsValidMeter(const MeterEntry& entry);

    // ---- Entries -------------------------------------------------------------------------------
    LONG GetCount() const { return m_count; }
    // The entry at i; an index outside the map is taken as the nearest end. The address is good
    // until the next change.
    const MeterEntry* GetEntry(LONG i) const;
    // Resizes the array (below 1 frees it); new entries repeat the last one. FALSE (unchanged)
    // without memory.
    BOOL SetCount(LONG n);

    // The last entry whose measure (tick) is at or before the value; 0 before entry 0.
    LONG FindEntryAtMeasure(LONG measure) const;
    LONG FindEntryAtTicks(LONG ticks) const;

    // Replaces the entry at the same measure or inserts one in order, then recomputes. FALSE
    // (unchanged) without memory, for a meter IsValidMeter refuses, and for a start beyond the
    // 32-bit tick range.
    BOOL SetMeterEntry(const MeterEntry& entry);
    // Overwrites entry i (its own computed fields are always recomputed; the later entries when
    // asked). FALSE for an index outside the map, a refused meter, or a measure out of order.
    BOOL ReplaceEntryAt(LONG i, const MeterEntry& entry, BOOL recompute);
    // Removes entry i without recomputing. Entry 0 is never removed (FALSE).
    BOOL DeleteEntryAt(LONG i);
    BOOL DeleteEntryAndRecompute(LONG i);
    // The map becomes a copy of entry at measure 1.
    BOOL ResetToEntry(const MeterEntry& entry);
    // Computed fields from entry `from` on; entry 0 is forced to measure 1 and tick 0.
    void Recompute(LONG from);

    // ---- Positions (whole ticks) ---------------------------------------------------------------
    // Results beyond the 32-bit range are held at its ends. Each out pointer may be null.
    LONG MbtToTicks(LONG* out, LONG measure, LONG beat, LONG tick) const;
    void TicksToMbt(LONG ticks, LONG* measure, LONG* beat, LONG* tick) const;
    LONG TicksToMeasure(LONG ticks) const;
    LONG GetBeatLengthAt(LONG ticks) const;
    LONG GetMeasureLengthAt(LONG ticks) const;
    LONG GetNextMeasureTicks(LONG* out, LONG ticks) const;
    // The start of the measure holding the time, or of the one before when the time lies exactly
    // on a barline after the first.
    LONG GetPreviousBarTicks(LONG* out, LONG ticks) const;
    LONG GetNextBeatTicks(LONG* out, LONG ticks) const;
    LONG GetPreviousBeatTicks(LONG* out, LONG ticks) const;

    // ---- Text ----------------------------------------------------------------------------------
    // "%u:%02u:%03u" (two-digit beat) or "%u:%u:%03u", the tick in the display timebase. The
    // character count.
    int FormatMbt(LONG ticks, CString* text, BOOL twoDigitBeat) const;
    // ParseMbt in this map's display timebase.
    BOOL ParseMbt(const WCHAR* text, LONG* measure, LONG* beat, LONG* tick) const;

    // ---- Ranges (edit commands; measures are 1-based) ------------------------------------------
    // Entries from the one in effect at `from` through measure `to`, renumbered from 1.
    BOOL CopyRange(CMeterMap* destination, LONG from, LONG to, LONG* outCopied);
    // Entries of measures from .. to - 1 (optionally copied out first); closeGap moves the later
    // ones back by to - from measures.
    BOOL CutRange(CMeterMap* destination, LONG from, LONG to, BOOL closeGap, LONG* outCopied);
    // Entries at or after measure move later by count x unit measures (not earlier: FALSE).
    BOOL ShiftFrom(CSeq* project, LONG measure, LONG count, LONG unit);
    BOOL PasteRange(const CMeterMap* source, LONG at, LONG count, LONG period, BOOL insert);

    // ---- The play thread's reads ---------------------------------------------------------------
    // The entries as the last change left them, published whole after each one (the engine's
    // grace-period scheme): safe on any thread while the editing thread changes the map.
    LONG GetPlayedCount() const;
    // FALSE (out untouched) for an index outside the published entries.
    BOOL GetPlayedEntry(LONG i, MeterEntry* out) const;
    LONG FindPlayedEntryAtTicks(LONG ticks) const;

    // Version 0: u32 count, then the entries. A damaged chunk fails and leaves the map as it was.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    explicit CMeterMap(ITimeServer* timeServer);
    ~CMeterMap() override;
    CMeterMap(const CMeterMap&) = delete;
    CMeterMap& operator=(const CMeterMap&) = delete;

    // The entry in effect at ticks, through the play-position cache when it covers the time.
    LONG EntryInEffectAt(LONG ticks) const;
    BOOL InsertAt(LONG i, const MeterEntry& entry);
    // Removes entry i, entry 0 included (the map keeps at least one entry).
    BOOL RemoveAt(LONG i);

    struct Played {
        LONG count;
        const MeterEntry* entries;
    };
    static const Played kNonePlayed;
    static void ReleasePlayed(void* played);
    // The entries become what the play thread reads (left as they were when memory runs out).
    void PublishPlayed();

    ITimeServer* m_timeServer;
    LONG m_count = 0;
    MeterEntry* m_entries = nullptr;
    std::atomic<const Played*> m_played{&kNonePlayed};
};

CMeterMap* CreateMeterMap(ITimeServer* timeServer);
void DestroyMeterMap(CMeterMap* map);
