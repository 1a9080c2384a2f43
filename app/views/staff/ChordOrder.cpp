/*
 * Sorts chord names and files chords into a sorted group. CompareChordName is the one order that
 * the binary search and the insertion share, so a group sorted any other way gives wrong
 * positions. PlaceChordInGroup finds the name's first position, then runs ChordShapesEqual over
 * the chords of that name to find the one to replace.
 */
#include "app/views/staff/ChordOrder.h"

#include "model/EventKinds.h"

namespace {

int Rank(WCHAR c) {
    if (c == u'#') return 127;
    if (c == u'b') return -1;
    return static_cast<int>(c);
}

}  // namespace

int CompareChordName(const CString& name, const CEvent& event) {
    if (event.GetKind() != EventKind::CHORD) return -1;
    const CString other = event.GetText();
    for (int i = 0;; ++i) {
        // The end of a text ranks 0: above 'b', below every other character.
        const int a = i < name.GetLength() ? Rank(name[i]) : 0;
        const int b = i < other.GetLength() ? Rank(other[i]) : 0;
        // For "Bbm" against "B" the second place compares -1 with 0, so Bbm comes first; "B#"
        // gives 127 against 0 and follows.
        if (a != b) return a < b ? -1 : 1;
        if (i >= name.GetLength() && i >= other.GetLength()) return 0;
    }
}

size_t FindChordInsertPos(const std::vector<CEvent>& chords, const CString& name) {
    size_t low = 0, high = chords.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (CompareChordName(name, chords[mid]) > 0) low = mid + 1;
        else high = mid;
    }
    return low;
}

bool ChordShapesEqual(const CEvent& a, const CEvent& b) {
    const DWORD n = a.GetChordStringCount();
    if (n != b.GetChordStringCount()) return false;
    for (DWORD i = 0; i < n; ++i) {
        if (a.GetChordFret(i) != b.GetChordFret(i)) return false;
        const int fa = a.GetChordFinger(i), fb = b.GetChordFinger(i);
        if (fa != fb && !(fa > 0 && fb > 0)) return false;
    }
    return true;
}

size_t PlaceChordInGroup(std::vector<CEvent>* chords, const CEvent& chord) {
    const CString name = chord.GetText();
    size_t at = FindChordInsertPos(*chords, name);
    for (size_t i = at; i < chords->size() && CompareChordName(name, (*chords)[i]) == 0; ++i) {
        if (ChordShapesEqual((*chords)[i], chord)) {
            // The erased chord lies at or after at, so at stays valid for the insert below, and
            // the new chord heads the run of its name.
            chords->erase(chords->begin() + static_cast<long>(i));
            break;
        }
    }
    chords->insert(chords->begin() + static_cast<long>(at), chord);
    return at;
}
