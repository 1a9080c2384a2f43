// The rows of an event list: the events of every clip of a set of tracks as one list in time
// order, whole kinds hidden on request, and (unless asked otherwise) only the events inside each
// clip's window. Rows are never materialised: one cursor per clip, merged on the fly, so reading
// consecutive rows costs one merge step each.
#pragma once

#include <map>
#include <memory>

#include "foundation/TypedCollection.h"
#include "platform/win/Types.h"

class CEvent;
class CEventListFilter;
class CStream;
class CTrack;
class CXTime;

// One clip taking part: its position is always its first matching event not yet passed.
struct CClipEventCursor {
    CStream* stream = nullptr;
    LONG position = 0;
    LONG first = 0;   // first event at or after the window start
    LONG last = -1;   // last event before the window end; -1 with none

    BOOL First(const CEventListFilter& filter);
    void Next(const CEventListFilter& filter);
    BOOL Prev(const CEventListFilter& filter);
    BOOL HasNoPrevious(const CEventListFilter& filter);
    BOOL AtEnd() const;
    // Leaves the cursor on its first matching event at or after ticks; the matching events before.
    LONG CountBefore(const CEventListFilter& filter, LONG ticks);
    // The marks still hold for the stream and the filter's rules.
    BOOL MarksHold(const CEventListFilter& filter) const;
    // The matching events before ticks from the marks, the cursor left where it is; at, when
    // given, the first event of the stream at or after ticks. The marks must hold.
    LONG MarkedCountBefore(const CEventListFilter& filter, LONG ticks, LONG* at = nullptr) const;

    // The matching events before every kMark-th event of the stream, counted by the rebuild, so
    // that a seek by time costs a search and at most kMark steps, however many events lie before;
    // a far seek by row makes a few dozen such counts in every clip, so the steps stay few.
    static constexpr LONG kMark = 32;
    std::unique_ptr<LONG[]> marks;
    LONG markCount = 0;
    LONG markStamp = -1;  // the filter's kinds and window rule the marks were counted under
};

class CEventListFilter {
public:
    typedef std::map<LONG, CTrack*> TrackMap;

    explicit CEventListFilter(const TrackMap* tracks);
    ~CEventListFilter();
    CEventListFilter(const CEventListFilter&) = delete;
    CEventListFilter& operator=(const CEventListFilter&) = delete;

    // Changes with every change of the kinds shown or of the window rule.
    LONG GetMatchStamp() const { return m_kindStamp * 2 + (m_includeOutsideWindow ? 1 : 0); }

    BOOL IsKindShown(BYTE kind) const;
    void ShowKind(BYTE kind, BOOL show);
    void ToggleKind(BYTE kind) { ShowKind(kind, !IsKindShown(kind)); }

    // The cursors made again from the tracks; the row is left for the caller's seek.
    void Rebuild();
    LONG RebuildAndSeek(LONG ticks);
    // The first matching event at or after the time made current; its row (the row count: none).
    LONG SeekTime(LONG ticks);
    // The row made current: near rows by steps, far ones from the rebuild's marks (a search of the
    // row's time), so that a jump costs the same however far it goes.
    LONG SeekRow(LONG row);
    BOOL Next();
    BOOL Prev();
    BOOL GetCurrent(CStream** stream, LONG* index) const;
    BOOL GetAt(LONG row, CStream** stream, LONG* index);
    CEvent* GetEventAt(LONG row, CXTime* time = nullptr);
    CEvent* GetEventAtTicks(LONG row, LONG* ticks);
    // The event of the row with its time made absolute; out untouched for a row without one.
    CEvent& CopyEventAt(CEvent& out, LONG row);
    // The row of the event; the row count when it is not listed.
    LONG FindRow(CStream* stream, LONG index);
    // The row of the first matching event later than the time.
    LONG RowAfterTime(LONG ticks);

    // An event of the stream is listed by this filter's kind and time rules and the cursor's window.
    BOOL Matches(const CClipEventCursor& cursor, LONG index) const;

    LONG m_row = 0;
    LONG m_rowCount = 0;
    std::unique_ptr<CClipEventCursor[]> m_cursors;
    LONG m_cursorCount = 0;
    LONG m_current = -1;
    const TrackMap* m_tracks;
    CSet<LONG> m_hiddenKinds;
    // Events of a clip's stream outside the clip's window are listed too; the owner rebuilds after
    // changing it.
    BOOL m_includeOutsideWindow = FALSE;

    // Further than this a seek by row searches instead of stepping (about where the two cost the
    // same: a step looks at every clip once, the search some 32 counts in each).
    static constexpr LONG kFarRows = 1024;

private:
    LONG m_kindStamp = 0;
    // The matching events of every clip before ticks, from the marks.
    LONGLONG MarkedCountBefore(LONG ticks) const;
    BOOL SeekFarRow(LONG row);
    // The cursor holding the earliest next event, equal times going to the lowest index; -1.
    LONG EarliestCursor() const;
};

// The event with its absolute time in whole ticks (rounded to nearest) when ticks is given.
CEvent* GetStreamEventWithTick(CStream* stream, LONG index, LONG* ticks = nullptr);
// A key signature (sharps positive) moved with a transposition: -6..5, or as it was for octaves.
int ShiftKeySignature(int key, int semitones);
// The given channel, or the event's own for -1.
int ChannelOrEventChannel(const CEvent& event, int channel);
