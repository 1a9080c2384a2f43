// Walks the events of every clip of every track of a project as one sequence in time order,
// forwards and backwards, numbering the positions 0 .. total - 1, without merging the stores.
// Tracks come in the order of the track table (ascending id), clips in each track's order;
// events compare by their absolute time rounded to whole ticks, and equal times keep that order.
// Positions go stale when the project changes, until the next SeekTo.
#pragma once

#include <map>
#include <vector>

#include "platform/win/Types.h"

class CEvent;
class CStream;
class CTrack;

class CMergedEventIter {
public:
    typedef std::map<LONG, CTrack*> TrackTable;
    enum : LONG { kVeryStart = static_cast<LONG>(0x80000000), kVeryEnd = 0x7FFFFFFF };
    enum : LONG { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

    CMergedEventIter() { Init(nullptr); }

    void Init(const TrackTable* tracks);
    void Free();

    // Rebuilds from the tracks and goes to the first event at or after ticks; the position.
    LONG SeekTo(LONG ticks);
    // Without rebuilding; kVeryStart and kVeryEnd go to either end.
    LONG SeekToTime(LONG ticks);
    BOOL Next();
    BOOL Prev();
    // The position reached; an unknown origin leaves it alone.
    LONG Seek(LONG origin, LONG offset);

    BOOL GetCurrent(CStream** stream, LONG* index) const;
    BOOL GetAt(LONG position, CStream** stream, LONG* index);
    BOOL GetTickAt(LONG position, LONGLONG* ticks);
    // A copy of the event with its absolute time.
    BOOL GetEventAt(CEvent* out, LONG position);
    // The position of the first event later than ticks (or the total).
    LONG FindFirstAfter(LONG ticks);

    LONG GetPosition() const { return m_nPos; }
    LONG GetTotal() const { return m_nTotal; }

private:
    struct Cursor {
        CStream* stream;
        LONG next;  // index of the stream's next event
    };

    static LONGLONG TickOf(CStream* stream, LONG index);
    static LONG CountOf(CStream* stream);
    // The cursor whose next event is earliest (ties to the earlier cursor); -1 when none is left.
    LONG EarliestNext() const;

    LONG m_nPos;
    LONG m_nTotal;
    std::vector<Cursor> m_cursors;
    LONG m_iCurrent;
    const TrackTable* m_pTracks;
};
