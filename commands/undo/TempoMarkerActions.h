// Undo actions of edits made outside a selection command: a dupe-and-swap action that owns an
// undo record (the caller edits the duplicates it hands out, then commits, which swaps them in
// and files the action), the tempo entry insert and replace built on it, the marker insert,
// removal and change, the change of a clip's snap offset and of the project's punch range.
#pragma once

#include <vector>

#include "commands/UndoAction.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"

class CDuperSwapper;
class CSeq;
class CStream;
class CTrkEvtSelection;
class CUndoHistory;

class CUndoDupeAndSwap : public CUndoAction {
public:
    ~CUndoDupeAndSwap() override;
    CString GetName() override;

    // The record over the selection's project with the stream (or the tempo and meter maps)
    // registered; the duplicate (the copy of the tempo map) to edit in *out. Null on failure.
    static CUndoDupeAndSwap* CreateForStream(UINT nameId, CTrkEvtSelection* selection, CStream* stream,
                                             CStream** out);
    static CUndoDupeAndSwap* CreateForTempoMap(UINT nameId, CTrkEvtSelection* selection, CTempoMap** out);
    static CUndoDupeAndSwap* CreateForMeterMap(UINT nameId, CTrkEvtSelection* selection, CMeterMap** out);

    // The first swap, then the action joins the selection's undo history. FALSE, the swap taken
    // back, when the history cannot keep it; the caller still owns the action then.
    BOOL Commit();
    // The first swap for a caller that files the action itself.
    BOOL Apply();
    BOOL Undo() override { return Step(kDone, kUndone); }
    BOOL Redo() override { return Step(kUndone, kDone); }

protected:
    explicit CUndoDupeAndSwap(UINT nameId) : m_nameId(nameId) {}
    // The record over the selection's project; FALSE when it cannot be made.
    BOOL MakeRecord(CTrkEvtSelection* selection);
    CDuperSwapper* m_record = nullptr;
    CUndoHistory* m_history = nullptr;

private:
    // A swap of the record from one state to the next.
    BOOL Step(int from, int to);
    UINT m_nameId;
};

// A tempo entry inserted (or the one at an index replaced) as one undo step of the selection's
// history. FALSE, the project unchanged, when the entry is refused or the step cannot be filed.
BOOL AddTempoUndoable(CTrkEvtSelection* selection, const TempoEntry& entry);
BOOL ModifyTempoUndoable(CTrkEvtSelection* selection, LONG index, const TempoEntry& entry);
// The entry at an index replaced at once, swapped in as an undoable edit would be but kept out of
// the history: the steps of a tempo being spun, which becomes one step when it is confirmed.
BOOL ModifyTempoOutsideHistory(CTrkEvtSelection* selection, LONG index, const TempoEntry& entry);

// Meter/key edits on a copy of the meter map, swapped in as one undo step named by nameId: an
// entry set at its measure (inserted, or replacing the one there), the entry at an index replaced,
// the entries at the indexes (ascending; never entry 0) deleted. FALSE, the project as it was, when
// the map refuses the edit or the step cannot be filed.
BOOL SetMeterEntryUndoable(CTrkEvtSelection* selection, UINT nameId, const MeterEntry& entry);
BOOL ReplaceMeterEntryUndoable(CTrkEvtSelection* selection, UINT nameId, LONG index, const MeterEntry& entry);
BOOL DeleteMeterEntriesUndoable(CTrkEvtSelection* selection, UINT nameId, const std::vector<LONG>& indexes);

// A stepped ramp of tempos from begin to end (hundredths of a beat a minute) over from..thru: a
// tempo every step, each at the time that lies as far into the range as the tempo into the ramp,
// the first at from and end at thru; one tempo when the range or the ramp is empty. A time that
// two tempos share keeps the first (end always). The step is taken as its size (at least 1).
std::vector<TempoEntry> TempoSeries(LONG from, LONG thru, LONG begin, LONG end, LONG step);
// The entries starting in from..thru (but the first) replaced by the series, as one undo step
// named by nameId. FALSE, the project unchanged, when an entry is refused or the step cannot be
// filed.
BOOL InsertTempoSeriesUndoable(CTrkEvtSelection* selection, UINT nameId, LONG from, LONG thru, LONG begin, LONG end,
                               LONG step);
// The tempos starting in from..thru (never the first) replaced by the entries given, as one undo
// step named by nameId; FALSE, the project unchanged, as above.
BOOL ReplaceTempoRangeUndoable(CTrkEvtSelection* selection, UINT nameId, LONG from, LONG thru,
                               const std::vector<TempoEntry>& entries);

// One marker of the project's list.
class CAddMarker final : public CUndoAction {
public:
    CAddMarker(CSeq* project, const MarkerEntry& marker);
    BOOL Do();
    BOOL Undo() override;
    BOOL Redo() override { return m_state == kUndone && Do(); }

private:
    CSeq* m_project;
    MarkerEntry m_marker;
};

class CRemoveMarker final : public CUndoAction {
public:
    // Removed at once; null when there is no marker at the index.
    static CRemoveMarker* Create(CSeq* project, LONG index);
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CRemoveMarker(CSeq* project, LONG index) : m_project(project), m_index(index) {}
    CSeq* m_project;
    LONG m_index;
    MarkerEntry m_marker;
};

class CModifyMarker final : public CUndoAction {
public:
    // Changed at once; null when there is no marker at the index.
    static CModifyMarker* Create(CSeq* project, LONG index, const MarkerEntry& marker);
    BOOL Undo() override { return Exchange(kDone, kUndone); }
    BOOL Redo() override { return Exchange(kUndone, kDone); }

private:
    CModifyMarker(CSeq* project, LONG index, const MarkerEntry& marker)
        : m_project(project), m_index(index), m_new(marker) {}
    // The marker showing the one kept for the state puts the other one in place.
    BOOL Exchange(int from, int to);
    CSeq* m_project;
    LONG m_index;
    MarkerEntry m_new;
    MarkerEntry m_old;
};

// The snap offset of a clip counted in seconds: how far its origin, the point that snaps to the
// grid, lies after its visible start, in samples. Undo and redo exchange the two values.
class CModifySnapOffset final : public CUndoAction {
public:
    // Changed at once; null when the clip refuses the value (a clip counted in ticks, or an
    // origin that would fall before time 0) or already holds it.
    static CModifySnapOffset* Create(CStream* stream, LONG sampleOffset);
    BOOL Undo() override { return Exchange(kDone, kUndone); }
    BOOL Redo() override { return Exchange(kUndone, kDone); }

private:
    CModifySnapOffset(CStream* stream, LONG sampleOffset) : m_stream(stream), m_offset(sampleOffset) {}
    // The clip takes the kept value and the action keeps the one it replaced.
    BOOL Exchange(LONG from, LONG to);
    CStream* m_stream;
    LONG m_offset;
};

// The project's record range, From and Thru, where a punch recording starts and stops. Undo and
// redo exchange the two ranges.
class CModifyRecordRange final : public CUndoAction {
public:
    // Changed at once; null without a project or when it holds the range already.
    static CModifyRecordRange* Create(CSeq* project, LONGLONG from, LONGLONG thru);
    BOOL Undo() override { return Exchange(kDone, kUndone); }
    BOOL Redo() override { return Exchange(kUndone, kDone); }

private:
    CModifyRecordRange(CSeq* project, LONGLONG from, LONGLONG thru) : m_project(project), m_from(from), m_thru(thru) {}
    BOOL Exchange(LONG from, LONG to);
    CSeq* m_project;
    LONGLONG m_from, m_thru;
};
