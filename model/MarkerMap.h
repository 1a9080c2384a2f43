// The project's markers: named points in time kept in the order of their musical time. A marker
// follows the tempo (musical), or stays at a real time counted in SMPTE frames or in samples. A
// marker may carry a pitch that loop clips follow. The map also keeps the counters of the
// automatic names A1, A2, ... B1.
#pragma once

#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;
struct ITimeServer;

enum : DWORD {
    MARKER_MUSICAL = 0,  // time in fixed-point ticks (ticks x 65536, 960 per quarter)
    MARKER_SMPTE = 1,    // frame count at the project's SMPTE rate from real time zero
    MARKER_SAMPLES = 2,  // sample count at the time converter's rate
};

struct MarkerEntry {
    LONGLONG time = 0;
    DWORD timeKind = MARKER_MUSICAL;
    CString name;
    LONG pitch = -1;  // none, else semitones above A (0..11)
};

void InitMarkerEntry(MarkerEntry* entry);
// "A", "A#" ... "G#" for pitches 0..11; "" for any other.
LPCWSTR GetMarkerPitchName(LONG pitch);
// Kind, time, pitch and name (exact, case-sensitive) all equal.
BOOL MarkerEntriesEqual(const MarkerEntry& a, const MarkerEntry& b);
BOOL MarkerDiffers(const MarkerEntry& a, const MarkerEntry& b);

// The default pitch for a first key signature (sharps positive, flats negative): the tonic of the
// major key in semitones above A.
LONG DefaultPitchForKey(LONG key);

class CMarkerMap : public COVKPersistObject {
public:
    // The owner's time server gives the converter, the tempo map (SMPTE rate) and the meter map
    // (first key). Null when memory runs out.
    static CMarkerMap* Create(CSeq* seq, ITimeServer* timeServer);
    // Copies of the entries and the default pitch for another project; the name counters start at 0.
    CMarkerMap* Clone(CSeq* seq, ITimeServer* timeServer) const;
    ~CMarkerMap() override;

    CSeq* GetSeq() const { return m_pSeq; }
    ITimeServer* GetTimeServer() const { return m_pTimeServer; }
    // The owner was given another time server (a plug-in document's project its own): the
    // conversions follow it. The map holds a reference to the one it converts with.
    void SetTimeServer(ITimeServer* timeServer);

    LONG GetCount() const { return static_cast<LONG>(m_markers.size()); }
    // No range check beyond the map: callers pass an index below GetCount.
    const MarkerEntry& GetMarker(LONG index) const { return m_markers[static_cast<size_t>(index)]; }

    LONGLONG GetMarkerTicks(const MarkerEntry& entry) const;
    // Stores a musical time into the entry in its own kind; an entry of an unknown kind is left alone.
    void SetMarkerTime(MarkerEntry* entry, LONGLONG ticks) const;

    // The last entry at or before ticks; 0 for an empty map and when every entry is later.
    LONG FindMarkerAtTicks(LONGLONG ticks) const;
    // The same for a time in whole ticks.
    LONG FindMarkerAtTime(LONG wholeTicks) const;
    // After every entry at or before the new one's time. FALSE (unchanged) without memory.
    BOOL InsertMarker(const MarkerEntry& entry);
    BOOL SetAt(LONG index, const MarkerEntry& entry, BOOL resort);
    void RemoveAt(LONG index);
    // The first equal entry, or -1.
    LONG FindMarker(const MarkerEntry& entry) const;
    void Sort();

    // Entries with from <= time < to, inserted into destination at time - from. FALSE at the first
    // failed insert; *copied becomes 1 when something was copied and nothing failed.
    BOOL CopyRange(CMarkerMap* destination, LONGLONG from, LONGLONG to, LONG* copied) const;
    // Entries with from <= time < to are copied out (time - from) when a destination is given and
    // removed; with shift the later entries move earlier by to - from. *any becomes 1 when an
    // entry of the range was met and no insert failed.
    BOOL RemoveRange(CMarkerMap* destination, LONGLONG from, LONGLONG to, BOOL shift, LONG* any);
    // Makes room (insert) or clears at .. at + count x length, then inserts the source's entries
    // count times, copy k at at + k x length + its time.
    BOOL PasteRepeated(const CMarkerMap* source, LONGLONG at, LONG count, LONGLONG length, BOOL insert);
    // Frame- and sample-locked entries: time := trunc((time + oldOffset) x newRate / oldRate + 0.5)
    // - newOffset, not below 0. TRUE when any entry was touched.
    BOOL RescaleLockedMarkers(double oldRate, double newRate, LONGLONG oldOffset, LONGLONG newOffset);
    // The same for the frame-locked entries alone, from the last to the first (a project's SMPTE
    // start or frame rate moved).
    BOOL RebaseSmpteMarkers(double oldRate, double newRate, LONGLONG oldOffset, LONGLONG newOffset);

    BOOL IsDifferent(const CMarkerMap& other) const;
    // Entries, counters and default pitch; each map keeps its project and time server.
    void Swap(CMarkerMap& other);

    // "%c%i" of the letter and the incremented number into a buffer of size characters.
    void NextAutoName(WCHAR* buffer, int size);
    void AdvanceAutoNameLetter();
    LONG GetAutoNameLetter() const { return m_nAutoNameLetter; }
    LONG GetAutoNameNumber() const { return m_nAutoNameNumber; }
    LONG GetDefaultPitch() const { return m_nDefaultPitch; }
    void SetDefaultPitch(LONG pitch);

    // Version 0: default pitch, letter, number, count, then each entry inline: i64 time, u32 kind,
    // name, i32 pitch. A damaged chunk fails and leaves the map as it was.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CMarkerMap(CSeq* seq, ITimeServer* timeServer);
    CMarkerMap(const CMarkerMap&) = delete;
    CMarkerMap& operator=(const CMarkerMap&) = delete;

    // Index after the last entry at or before ticks (upper), or of the first at or after it.
    size_t Bound(const std::vector<MarkerEntry>& entries, LONGLONG ticks, BOOL upper) const;
    // Index after the last entry whose musical time is at or before ticks.
    size_t UpperBound(LONGLONG ticks) const;
    // Index of the first entry whose musical time is at or after ticks.
    size_t LowerBound(LONGLONG ticks) const;
    // Inserts at the position UpperBound gives; FALSE without memory.
    static BOOL InsertSorted(const CMarkerMap& timing, std::vector<MarkerEntry>* into, const MarkerEntry& entry);
    // A copy of the entry at a musical time, in the copy's own kind.
    BOOL InsertCopyAt(const MarkerEntry& entry, LONGLONG ticks);
    // Moves every entry from index first on by delta ticks.
    void ShiftFrom(size_t first, LONGLONG delta);
    // Tells the project's audio bridge (the pitch in force may have moved).
    void Changed();

    CSeq* m_pSeq;
    ITimeServer* m_pTimeServer;
    std::vector<MarkerEntry> m_markers;
    LONG m_nAutoNameLetter = 0;  // 0..25: 'A' + letter
    LONG m_nAutoNameNumber = 0;
    LONG m_nDefaultPitch = 3;  // C
};
