// The order chords keep in a chord library group, where each chord's shape is found again: by
// name, flats before naturals before sharps (Bbm, B, B#), and shapes compared string by string.
#pragma once

#include <vector>

#include "model/Event.h"
#include "platform/mfc/String.h"

// Below 0 when the name comes before the event's, 0 when equal, above 0 after it. '#' ranks
// above every character and 'b' below every character and below the end of the text; an event
// that is no chord comes after every name.
int CompareChordName(const CString& name, const CEvent& event);
// The first position whose chord does not come before the name (the count when none).
size_t FindChordInsertPos(const std::vector<CEvent>& chords, const CString& name);
// The same strings with the same frets and fingers, any two finger numbers counting as one.
bool ChordShapesEqual(const CEvent& a, const CEvent& b);
// The chord into the group at its place: a chord of the same name and shape gives way to it,
// another shape of the name stays beside it. Its position.
size_t PlaceChordInGroup(std::vector<CEvent>* chords, const CEvent& chord);
