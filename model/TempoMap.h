// The project's tempo map: the tempo changes in musical time, with the real start time of each
// kept beside it so that every conversion between ticks and real time (microseconds, seconds,
// samples, SMPTE frames) finds its entry by binary search. Also the project's SMPTE format and
// offset and the three presets of the engine's internal timer.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/persist/PersistStream.h"
#include "platform/win/Types.h"

template <class CharT>
class CStringT;
typedef CStringT<WCHAR> CString;
class CBaseSeqCont;
struct ISeqEngineTimeLink;
struct ITimeServer;

struct TempoEntry {
    LONG tempo;        // BPM x 100
    LONG tick;         // start in whole ticks, 960 per quarter
    LONGLONG time960;  // start in 1/960 microsecond
    double seconds;    // time960 x 1.0416666666666667e-9
    double micros;     // time960 x 0.0010416666666666667
    // The microseconds per quarter of the MIDI file the tempo was read from (0: made here), which
    // a MIDI file written again gives back while the tempo is still the one read from them.
    LONGLONG fileMicros = 0;
};

// {tempo, tick, start time 0}: the map fills in the times.
void MakeTempoEntry(TempoEntry* out, LONG tick, LONG tempo);

// Seconds to the map's 1/960 microsecond units, rounded; a time before 0 (or a NaN) gives 0.
LONGLONG SecondsToTime960(double seconds);

// Microseconds per quarter note, rounded half up; 0 for a tempo that is not above 0.
LONGLONG MicrosPerQuarter(LONG tempo);
// The tempo (BPM x 100, held to 8 .. 1000 beats per minute) of a MIDI file's microseconds per
// quarter, rounded; 0 for 0.
LONG TempoForMicros(DWORD micros);
// The same in 32-bit unsigned arithmetic, for the tempo event of a Standard MIDI File.
DWORD MicrosPerQuarter32(DWORD tempo);
// The MIDI file's microseconds per quarter while the entry's tempo is still the one they gave
// (an edit since makes its own); 0 for a tempo made here.
DWORD FileMicrosInForce(const TempoEntry& entry);

// Drop-frame numbering: real 30-per-second frame counts to labels (two labels skipped at the
// start of each minute but every tenth) and back.
LONG DropFramesToLabel(LONG frames);
LONG LabelToDropFrames(LONG label);

// Splits the text in place at any of ": |." and reads hours, minutes, seconds and frames from the
// first four tokens (a token of 6 characters or more reads as 0); hours above 23 become 23.
void ParseSmpteText(WCHAR* text, LONG* hours, LONG* minutes, LONG* seconds, LONG* frames);

// 100-ns units to samples: 0x7FFFFFFF for 24 hours or more and for results above the 32-bit range.
LONG RefTimeToSamples(LONGLONG refTime, LONG rate, BOOL round);
// samples x 10,000,000 / rate, truncated; 0 without a rate.
LONGLONG SamplesToRefTime(LONGLONG samples, LONG rate);

// The editing thread changes its own copy of the entries and publishes the whole map after each
// edit (the engine's grace-period scheme); every reader, on any thread, reads the version
// published last, so the play, input and timer threads never see an edit half made or freed.
class CTempoMap : public COVKPersistObject {
public:
    enum { kDefaultTempo = 10000, kPresetCount = 3 };

    // Null when memory runs out. The time server owns the map and gives it its sample rate.
    // engineLink: the owner's engine time link (null is the absent one).
    friend CTempoMap* CreateTempoMap(ITimeServer* timeServer, ISeqEngineTimeLink* engineLink);
    friend void DestroyTempoMap(CTempoMap* map);

    ISeqEngineTimeLink* GetEngineLink() const { return m_engineLink; }
    // A copy of the settings and entries for another time server, answering to the same engine;
    // null when memory runs out.
    CTempoMap* Clone(ITimeServer* timeServer) const;
    // Exchanges everything but the owner; each map publishes its new contents whole.
    void SwapContents(CTempoMap& other);
    BOOL IsDifferent(const CTempoMap& other) const;
    ITimeServer* GetTimeServer() const { return m_timeServer; }
    // Moves on each publish (editing thread); unique across every map of the process, so what was
    // worked out from one version is known stale by comparing this alone.
    uint64_t GetEdition() const { return m_edition.load(std::memory_order_acquire); }

    // ---- Entries -------------------------------------------------------------------------------
private:
    struct Table;

public:
    // The version published last, for a reader that asks many questions in one pass: taken inside
    // a read section and used only there, it answers them all from that one version.
    class CPlayed {
    public:
        LONG GetCount() const;
        TempoEntry GetEntry(LONG i) const;  // as the map's
        LONG FindEntryAtTicks(LONG ticks) const;

    private:
        friend class CTempoMap;
        explicit CPlayed(const Table* table) : m_table(table) {}
        const Table* m_table;
    };
    CPlayed GetPlayed() const { return CPlayed(m_published.load(std::memory_order_acquire)); }

    LONG GetCount() const;
    // i must be below the count (an index outside is taken as the nearest end). A copy: the
    // version it came from may be replaced at once.
    TempoEntry GetEntry(LONG i) const;
    // New entries are not initialised; below 1 frees the array. FALSE (unchanged) without memory.
    BOOL SetCount(LONG n);

    // The last entry whose start is at or before the time; 0 before the first.
    LONG FindEntryAtTicks(LONG ticks) const;
    LONG FindEntryAtTime(LONGLONG time960) const;
    LONG FindEntryAtSeconds(double seconds) const;
    LONG FindEntryAtFrame(LONG frame) const;
    // The same, answered at once by hint (an index, or -1) when the time lies in that entry's span:
    // the play position's entry, which most conversions during playback fall in.
    LONG FindEntryAtTicksNear(LONG ticks, LONG hint) const;
    LONG FindEntryAtTimeNear(LONGLONG time960, LONG hint) const;

    // Replaces the entry at the same tick or inserts one in order, then recomputes the start
    // times from there. FALSE (unchanged) without memory, and for a tempo not above 0 or a tick
    // below 0, which would break the map.
    BOOL SetTempoEntry(CBaseSeqCont* project, const TempoEntry& entry, LONG* outIndex);
    // FALSE for an index out of range or an entry SetTempoEntry would refuse.
    BOOL ReplaceEntryAt(LONG i, const TempoEntry& entry, CBaseSeqCont* project);
    // Entry 0 is never removed (FALSE).
    BOOL DeleteEntryAt(CBaseSeqCont* project, LONG i);
    // What deleting every entry but the first from `from` through `thru` and then setting each of
    // the series in turn (SetTempoEntry) makes, worked out and published once, so that a stroke of
    // many tempos costs no more than one copy of the map. FALSE (unchanged) without memory and when
    // SetTempoEntry would refuse an entry of the series.
    BOOL ReplaceRange(CBaseSeqCont* project, LONG from, LONG thru, const TempoEntry* series, LONG count);
    BOOL ResetToEntry(CBaseSeqCont* project, const TempoEntry& entry);
    double GetMinTempo() const;  // BPM

    // Start times from entry `from` on; with a project its cached times are told.
    void Recompute(CBaseSeqCont* project, LONG from);
    // Tells the playing core a tempo changed under the play position.
    void NotifyTempoChange(LONG i);

    // ---- Ranges (edit commands; ticks) ---------------------------------------------------------
    BOOL CopyRange(CBaseSeqCont* project, CTempoMap* destination, LONG from, LONG to, LONG* outCopied);
    BOOL CutRange(CBaseSeqCont* project, CTempoMap* destination, LONG from, LONG to, BOOL closeGap, LONG* outCopied);
    BOOL ShiftFrom(CBaseSeqCont* project, LONG tick, LONG count, LONG unit);
    BOOL PasteRange(CBaseSeqCont* project, const CTempoMap* source, LONG at, LONG count, LONG period, BOOL insert);

    // ---- Conversions (whole ticks; rate 0 = the owner's sample rate) -----------------------------
    // A negative time gives 0, a time beyond the 32-bit range 0x7FFFFFFF.
    LONG TicksToSamples(LONG ticks, LONG rate) const;
    // The same from the version the reader took (inside its read section).
    LONG TicksToSamples(const CPlayed& played, LONG ticks, LONG rate) const;
    LONG SamplesToTicks(LONG* out, LONGLONG samples, LONG rate) const;
    LONGLONG TicksToRefTime(LONG ticks) const;
    LONG RefTimeToTicks(LONG* out, LONGLONG refTime) const;
    LONG RefTimeToSamples(LONGLONG refTime) const;
    LONGLONG SamplesToRefTime(LONGLONG samples) const;

    // Modes: 0 truncate, 1 nearest, 2 up. Frame numbers include the SMPTE offset.
    LONG TicksToSmpteFrames(LONG ticks, LONG mode) const;
    LONG SmpteFramesToTicks(LONG frame, LONG mode) const;
    LONGLONG RefTimeToFrames(LONGLONG refTime) const;
    LONGLONG FramesToRefTime(LONGLONG frames) const;
    LONGLONG SamplesToFrames(LONGLONG samples) const;
    LONGLONG FramesToSamples(LONGLONG frames) const;
    void FramesToSmpte(LONG frames, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) const;
    LONG SmpteToFrames(LONG hours, LONG minutes, LONG seconds, LONG frame, BOOL clampToOffset) const;
    // "hh:mm:ss:ff" of the nearest frame; the character count.
    int FormatSmpte(LONG ticks, CString* text) const;
    // SMPTE text to measure, beat and tick through the owner's meter map. The text is split in place.
    void SmpteTextToMbt(WCHAR* text, LONG* measure, LONG* beat, LONG* tick) const;

    // ---- SMPTE settings and timer presets ------------------------------------------------------
    void SetSmpteFormat(LONG format);
    LONG GetSmpteFormat() const;
    double GetSmpteFrameRate() const;
    LONG GetRoundedFrameRate() const;
    BOOL IsDropFrame() const;
    BYTE GetSmpteRateCode() const;
    void SetSmpteOffset(LONG frames);
    LONG GetSmpteOffset() const;
    void CopySmpteSettings(CTempoMap* destination) const;
    // FALSE for an index outside 0..2.
    BOOL SetPreset(LONG i, LONG value);
    BOOL SelectPreset(LONG i);
    LONG GetPreset(LONG i) const { return (i >= 0 && i < kPresetCount) ? m_presets[i] : 0; }
    LONG GetPresetIndex() const { return m_presetIndex; }

    // Version 0: format (29.97 folded onto 30), offset, preset index, presets, entries with the
    // tempos scaled to at most 250.00 BPM; 1: the true format; 2: the entries unscaled.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    // One published version: immutable, freed only after its readers have passed.
    struct Table {
        LONG count;
        LONG smpteFormat;
        LONG smpteOffset;
        const TempoEntry* entries;
    };
    static const Table kEmptyTable;
    static void ReleaseTable(void* table);

    CTempoMap(ITimeServer* timeServer, ISeqEngineTimeLink* engineLink);
    ~CTempoMap() override;
    CTempoMap(const CTempoMap&) = delete;
    CTempoMap& operator=(const CTempoMap&) = delete;

    LONG OwnerRate(LONG rate) const;
    // The editing thread's own entries, as a table.
    Table Draft() const { return Table{m_count, m_smpteFormat, m_smpteOffset, m_entries}; }
    // The draft becomes what readers see (unchanged readers' view when memory runs out).
    void Publish();
    static LONG FindTicks(const Table& t, LONG ticks);
    static LONG FindTime(const Table& t, LONGLONG time960);
    static LONG FindFrame(const Table& t, LONG frame);
    static LONGLONG TimeAt(const Table& t, LONG ticks);  // 1/960 us
    static LONG SmpteToFramesIn(const Table& t, LONG hours, LONG minutes, LONG seconds, LONG frame,
                                BOOL clampToOffset);
    HRESULT SerializeEntries(CPersistArchive* archive, BOOL scaled);
    void HandPresetToEngine();

    ITimeServer* m_timeServer;
    ISeqEngineTimeLink* m_engineLink;
    LONG m_smpteFormat = 3;
    LONG m_smpteOffset = 0;
    LONG m_presetIndex = 1;
    LONG m_presets[kPresetCount] = {32, 64, 128};
    // The draft: only the editing thread reads or writes these.
    LONG m_count = 0;
    TempoEntry* m_entries = nullptr;
    std::atomic<const Table*> m_published{&kEmptyTable};
    std::atomic<uint64_t> m_edition{0};
};

CTempoMap* CreateTempoMap(ITimeServer* timeServer, ISeqEngineTimeLink* engineLink = nullptr);
void DestroyTempoMap(CTempoMap* map);
