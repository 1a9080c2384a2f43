// What the next edit of a project acts on: whole tracks, buses, the selected events of each
// clip (kept per stream as index ranges that follow the stream's edits) and a time range. Tempo
// changes and markers count as selected when from <= time < thru. The selection follows its
// clips: a clip destroyed while it has an entry leaves the selection at once. Interface thread
// only.
#pragma once

#include <set>
#include <vector>

#include "commands/selection/SelectionCallbacks.h"
#include "model/Stream.h"
#include "platform/win/Types.h"

class CEvtSel;
class CDuperSwapper;
class CIndexRanges;
class CSeq;
class CTrack;
class CUndoHistory;
struct IEditDocument;

class CTrkEvtSelection final : public IStreamAdviseSink {
public:
    // history: the undo history of the project's document, which counts the undo records alive;
    // document: the document the project is open in, which edits tell (either may be null).
    explicit CTrkEvtSelection(CSeq* project, CUndoHistory* history = nullptr, IEditDocument* document = nullptr);
    // The listeners hear that the selection goes.
    ~CTrkEvtSelection();
    CTrkEvtSelection(const CTrkEvtSelection&) = delete;
    CTrkEvtSelection& operator=(const CTrkEvtSelection&) = delete;

    CSeq* GetProject() const { return m_project; }
    CUndoHistory* GetHistory() const { return m_history; }
    IEditDocument* GetDocument() const { return m_document; }

    // Nothing selected; the range collapses to the project's now time.
    void Clear();
    // No clip is selected and no entry holds a selected event (tracks and the range do not count).
    BOOL IsEmpty() const;
    BOOL HasSelectedStreams() const { return IsEmpty() ? FALSE : TRUE; }

    // ---- Tracks and buses ------------------------------------------------------------------------
    // A whole track in or out of the track set; FALSE for a track the project does not hold.
    BOOL SelectTrack(LONG trackId, BOOL select);
    BOOL IsTrackInSelection(LONG trackId) const { return m_tracks.count(trackId) ? TRUE : FALSE; }
    // Some track is in the track set or holds a selected clip or event.
    BOOL HasSelectedTracks() const;
    BOOL HasSelectedTracksOrStreams() const { return HasSelectedTracks() || !IsEmpty() ? TRUE : FALSE; }
    // The ids of the track set, ascending.
    std::vector<LONG> GetSelectedTracks() const { return {m_tracks.begin(), m_tracks.end()}; }
    // Every clip of the tracks selected whole and the tracks in the track set; the range runs
    // from 0 to just past the project's end. Ids the project lacks are skipped.
    void SelectTracks(const std::vector<LONG>& trackIds);
    // SelectTracks of every track, the system track's too.
    void SelectAll();
    void SelectBus(LONG busId, BOOL select);
    BOOL IsBusSelected(LONG busId) const { return m_buses.count(busId) ? TRUE : FALSE; }

    // ---- Clips and events ------------------------------------------------------------------------
    // The clip and every event of it; the range widens to take the clip's window in (the first
    // selected material sets it). FALSE for a null clip or when it cannot get an entry.
    BOOL SelectStream(CStream* clip);
    BOOL DeselectStream(CStream* clip);
    // One event; the range widens to take it in. FALSE when it cannot be recorded.
    BOOL SelectEvent(CStream* stream, LONG index);
    BOOL DeselectEvent(CStream* stream, LONG index);
    BOOL IsEventInSelection(CStream* stream, LONG index) const;
    // The clip takes part: selected as a clip, an event of it selected, or its track selected with
    // its window over the range.
    BOOL IsStreamSelected(const CStream* clip) const;
    // The clip's entry was made by a time range rather than by taking the clip: it holds exactly
    // the clip's events that start inside the range and the clip's window, no more and no fewer.
    BOOL IsStreamRangeSelected(const CStream* clip) const;
    // The clips that are selected or hold selected events, in the order they joined.
    std::vector<CStream*> GetSelectedStreams() const;
    // The clips taking part all share one event store, and the first of them has a clone in its
    // own track: the selection is one group of linked clips.
    BOOL IsOneLinkedGroup() const;
    // Every clip of the project that shares the first selected clip's store joins it, when that
    // clip has a clone in its own track.
    void SelectLinkedClips();
    // The stream's entry, null when it has none (never made here).
    CEvtSel* GetEventSel(const CStream* stream) const;
    // The entry, made when missing; null when the stream refuses the selection's registrations.
    CEvtSel* GetOrCreateEvtSel(CStream* stream);
    // A new entry with a copy of ranges (none: empty); null, and nothing left behind, when the
    // stream refuses a registration or memory runs out.
    CEvtSel* AddStreamEntry(CStream* stream, const CIndexRanges* ranges);
    BOOL RemoveStreamEntry(CStream* stream);
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    CEvtSel* GetEntryAt(int i) const { return m_entries[static_cast<size_t>(i)]; }

    // Predicates of the enable rules.
    BOOL HasSelectedAudioEvents() const;
    BOOL HasSelectedMidiEvents() const;
    BOOL HasSelectedEvents() const;
    BOOL HasSelectedTempos() const;
    BOOL HasSelectedMeters() const;
    BOOL HasSelectedMarkers() const;
    // The entry at index lies in from..thru (thru not included); FALSE for an index outside its map.
    BOOL IsTempoSelected(LONG index) const;
    BOOL IsMeterSelected(LONG index) const;
    BOOL IsMarkerSelected(LONG index) const;

    // ---- The range ------------------------------------------------------------------------------
    // In fixed-point ticks (ticks << 16).
    LONGLONG GetFrom() const { return m_from; }
    LONGLONG GetThru() const { return m_thru; }
    // With trim, every entry keeps only the events inside the new range.
    void SetTimes(LONGLONG from, LONGLONG thru, BOOL trim);
    // The events of the selected tracks (and of the tracks that hold selected material) in
    // from..thru become the selection of those tracks' clips; the range becomes from..thru.
    void SelectTracksInRange(LONGLONG from, LONGLONG thru);
    // The range shrinks to the remaining selected material; FALSE when there is some.
    BOOL RecalcTimes();
    void SwapTimes(CTrkEvtSelection* other);
    // When entries were exchanged with another selection, the range is brought up to date.
    void ResetEdit();

    // ---- Walks ----------------------------------------------------------------------------------
    // Each clip holding a selection (or no events), track by track in display order; clips that
    // share an event store are visited once unless visitLinked or the callback answers 1.
    BOOL ForEachStream(IForEachStream* callback, BOOL visitLinked, int filter);
    // The selected events inside their clip windows, each clip from its last event to its first;
    // the callback may insert and remove events.
    BOOL ForEachEvent(IForEachEvent* callback, BOOL perClone, BOOL wholeIfAllSelected, int filter);
    // The selected events from the first up, for callbacks that remove the event they are given.
    BOOL ForEachEventInRange(IForEachEvent* callback, BOOL perClone, BOOL wholeIfAllSelected, int filter);
    // The tracks holding selected material and the track set, from the largest id down; ids of
    // tracks gone leave the set.
    BOOL ForEachTrack(IForEachTrack* callback);
    BOOL ForEachTempo(IForEachTempo* callback);
    BOOL ForEachMarker(IForEachMarker* callback);
    // The meter/key changes in the range, first to last (an answer of 1: the entry was removed and
    // the next one takes its index) or, with reverse, last to first.
    BOOL ForEachMeter(IForEachMeter* callback, BOOL reverse);

    // ---- Edits ----------------------------------------------------------------------------------
    // A copy for another project (the entries name the same streams); null on failure.
    CTrkEvtSelection* Clone(CSeq* project) const;
    // An undo record and a working selection in its scratch project that names the duplicates of
    // the selected clips (with snapshot; without, only the times). FALSE, nothing left, on failure.
    BOOL BeginEdit(CDuperSwapper** record, CTrkEvtSelection** work, BOOL snapshot);
    // The entry of oldStream follows newStream; FALSE (entry dropped) when newStream refuses.
    BOOL ReplaceStream(CStream* oldStream, CStream* newStream);
    // The undo record's swap: the entries of a (and b) exchanged between this selection and other.
    void SwapStreamSelection(CTrkEvtSelection* other, CStream* a, CStream* b, BOOL markRecalc);

    BOOL AddAdviseSink(ISelectionAdviseSink* sink);
    BOOL RemoveAdviseSink(ISelectionAdviseSink* sink);

    STDMETHOD_(void, OnStreamDestroyed)(CStream* stream) override;

private:
    int FindEntry(const CStream* stream) const;
    void DropEntry(int i, BOOL unadvise);
    // The range takes in [start, end); the first material sets it.
    void Widen(LONGLONG start, LONGLONG end, BOOL wasEmpty);
    BOOL WidenTimesToEntry(CEvtSel* entry);
    // Visits the entries track by track in display order, passing the filter.
    std::vector<CEvtSel*> WalkOrder(int filter) const;
    // body(entry, stream, window start, window end, windowed) for each entry of the walk still
    // held, each event store once unless perClone; FALSE as soon as a body answers FALSE. Clips
    // of one store that are selected together come as one entry of what each selects in its own
    // window (whole when all its events are selected and wholeIfAllSelected), with windowed FALSE.
    template <class Body>
    BOOL WalkEntries(BOOL perClone, BOOL wholeIfAllSelected, int filter, Body&& body);

    CSeq* m_project;
    CUndoHistory* m_history;
    IEditDocument* m_document;
    std::set<LONG> m_tracks;
    std::set<LONG> m_buses;
    std::vector<CEvtSel*> m_entries;
    std::vector<ISelectionAdviseSink*> m_sinks;
    BOOL m_notifying = FALSE;
    LONGLONG m_from = 0;
    LONGLONG m_thru = 0;
    BOOL m_timesStale = FALSE;
};

// The commands that move one end of the selection's range: to the now time, the project's start
// or its end (all in fixed-point ticks; end is the first time past the project's material).
enum class ERangeMove { kFromNow, kToNow, kFromStart, kToEnd };
struct SRangeMove {
    LONGLONG from, thru;
    // The tracks the range applies to are taken first (never for an empty range at the now time).
    BOOL takeTracks;
};
SRangeMove MoveRangeEnd(ERangeMove move, LONGLONG from, LONGLONG thru, LONGLONG now, LONGLONG end);
// The first time past the project's material, where Select All's range ends.
LONGLONG ProjectEndBound(CSeq* project);

// The start of a stream's clip window and its end, in fixed-point ticks.
void GetStreamWindow(CStream* stream, LONGLONG* start, LONGLONG* end);
// The clip is selected whole and its window lies inside the selection's range: it moves as one.
BOOL IsWholeClipInRange(const CTrkEvtSelection* selection, CStream* stream);
// The extent of the event at index: its time to its end for audio and shape events (and notes
// with withNoteDuration), else one fixed-point unit.
void GetEventSpan(CStream* stream, LONG index, LONGLONG* start, LONGLONG* end, BOOL withNoteDuration);
