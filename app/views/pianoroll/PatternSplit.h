// Cutting a loaded song into patterns at its markers, and laying a pattern end to end over a
// span: the arithmetic of the pattern library, apart from files and menus.
#pragma once

#include <vector>

#include "model/Event.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;

// The name of a chord root by its index: 0 "A", 1 "A#" ... 11 "G#" (sharps, no flats); empty
// for any other index.
CString GetChordRootName(LONG rootIndex);

// A marker's pattern name: its root ("A" to "G#", no flats) when it has one, a blank when both
// parts are there, then its text.
CString PatternNameOfMarker(LONG rootIndex, const CString& text);

// One pattern cut out of a song: its marker's time and name, its length, and its notes from 0.
struct PatternSpan {
    LONG start = 0;
    LONG length = 0;
    CString name;
    std::vector<CEvent> notes;  // in time order, each at its time within the pattern
};

// The patterns of a loaded song: for every marker but the last whose range up to the next marker
// holds a note, one pattern. Marker times are whole ticks, in order.
std::vector<PatternSpan> SplitSongAtMarkers(CSeq* song);

// The pattern laid end to end over from..to (pattern time, whole ticks): the notes of each
// repetition r at r x length + their own time, those at or after to left out, at most maxEvents;
// with dropMinusOne a note landing on -1 is left out. Nothing for a length below 1.
void TilePatternEvents(const std::vector<CEvent>& notes, LONG length, LONG from, LONG to, BOOL dropMinusOne,
                       std::vector<CEvent>* out, size_t maxEvents = 1u << 16);

// Painted notes (at absolute whole ticks) without exact repeats: of notes equal in time, key,
// length and channel only the first is kept, and none that equals a note of existing is kept.
// The order of those kept is unchanged.
void DropRepeatedNotes(std::vector<CEvent>* notes, const std::vector<CEvent>& existing);

namespace patternsplit {

// Fixed ticks to whole ticks, rounded, kept to 32 bits.
LONG WholeTicks(LONGLONG fixed);
// Every note of the song at its absolute time in whole ticks, in time order.
std::vector<CEvent> SongNotes(CSeq* song);
struct SongMarker {
    LONG ticks;
    CString name;  // its pattern name
};
// The song's markers in time order.
std::vector<SongMarker> SongMarkers(CSeq* song);
// The notes with from <= time < to, moved to start at from.
std::vector<CEvent> NotesInRange(const std::vector<CEvent>& notes, LONG from, LONG to);
// The end of the last note.
LONG SongEnd(const std::vector<CEvent>& notes);

}  // namespace patternsplit
