/*
 * Turns MIDI note numbers into short texts such as "C#4" and reads such texts back. Both
 * directions use the same spelling table, from which SpellingFor picks a row by key signature or
 * fixed mode, and the same base octave, so a note text reads back as its note as long as the base
 * octave stays put. Parsing can also report which spelling mode would write the note the way the
 * text did.
 */
#include "panels/NoteNames.h"

namespace {

int g_baseOctave = 0;

const char kLetters[7] = {'C', 'D', 'E', 'F', 'G', 'A', 'B'};
const char kAccidentals[5] = {'"', 'b', ' ', '#', 'x'};

// One pitch class's spelling: letter index and accidental index.
struct Spelled {
    unsigned char letter, accidental;
};

// Letters C D E F G A B = 0..6; accidentals "bb" b none # x = 0..4.
#define N(l, a) {l, a}
// Columns are pitch classes 0..11, rows 0..14 the keys -7..7 and rows 15..17 the modes 1..3. Each
// entry's letter pitch plus its accidental equals its column modulo 12; the octave arithmetic and
// the spelling search rely on it.
const Spelled kSpellings[18][12] = {
    // key -7
    {N(1, 0), N(1, 1), N(2, 0), N(2, 1), N(3, 1), N(3, 2), N(4, 1), N(4, 2), N(5, 1), N(6, 0), N(6, 1), N(0, 1)},
    // key -6
    {N(0, 2), N(1, 1), N(1, 2), N(2, 1), N(3, 1), N(3, 2), N(4, 1), N(5, 0), N(5, 1), N(6, 0), N(6, 1), N(0, 1)},
    // key -5
    {N(0, 2), N(1, 1), N(2, 0), N(2, 1), N(3, 1), N(3, 2), N(4, 1), N(4, 2), N(5, 1), N(5, 2), N(6, 1), N(0, 1)},
    // key -4
    {N(0, 2), N(1, 1), N(1, 2), N(2, 1), N(2, 2), N(3, 2), N(4, 1), N(4, 2), N(5, 1), N(6, 0), N(6, 1), N(0, 1)},
    // key -3
    {N(0, 2), N(1, 1), N(1, 2), N(2, 1), N(3, 1), N(3, 2), N(4, 1), N(4, 2), N(5, 1), N(5, 2), N(6, 1), N(6, 2)},
    // key -2
    {N(0, 2), N(1, 1), N(1, 2), N(2, 1), N(2, 2), N(3, 2), N(3, 3), N(4, 2), N(5, 1), N(5, 2), N(6, 1), N(0, 1)},
    // key -1
    {N(0, 2), N(0, 3), N(1, 2), N(2, 1), N(2, 2), N(3, 2), N(4, 1), N(4, 2), N(5, 1), N(5, 2), N(6, 1), N(6, 2)},
    // key 0
    {N(0, 2), N(1, 1), N(1, 2), N(2, 1), N(2, 2), N(3, 2), N(3, 3), N(4, 2), N(4, 3), N(5, 2), N(6, 1), N(6, 2)},
    // key +1
    {N(0, 2), N(0, 3), N(1, 2), N(1, 3), N(2, 2), N(3, 2), N(3, 3), N(4, 2), N(5, 1), N(5, 2), N(6, 1), N(6, 2)},
    // key +2
    {N(0, 2), N(0, 3), N(1, 2), N(2, 1), N(2, 2), N(3, 2), N(3, 3), N(4, 2), N(4, 3), N(5, 2), N(5, 3), N(6, 2)},
    // key +3
    {N(0, 2), N(0, 3), N(1, 2), N(1, 3), N(2, 2), N(2, 3), N(3, 3), N(4, 2), N(4, 3), N(5, 2), N(6, 1), N(6, 2)},
    // key +4
    {N(6, 3), N(0, 3), N(1, 2), N(1, 3), N(2, 2), N(3, 2), N(3, 3), N(4, 2), N(4, 3), N(5, 2), N(5, 3), N(6, 2)},
    // key +5
    {N(0, 2), N(0, 3), N(1, 2), N(1, 3), N(2, 2), N(2, 3), N(3, 3), N(3, 4), N(4, 3), N(5, 2), N(5, 3), N(6, 2)},
    // key +6
    {N(6, 3), N(0, 3), N(0, 4), N(1, 3), N(2, 2), N(2, 3), N(3, 3), N(4, 2), N(4, 3), N(5, 2), N(5, 3), N(6, 2)},
    // key +7
    {N(6, 3), N(0, 3), N(1, 2), N(1, 3), N(2, 2), N(2, 3), N(3, 3), N(3, 4), N(4, 3), N(4, 4), N(5, 3), N(6, 2)},
    // mode 1, sharp
    {N(6, 3), N(6, 4), N(0, 4), N(1, 3), N(1, 4), N(2, 3), N(2, 4), N(3, 4), N(4, 3), N(4, 4), N(5, 3), N(5, 4)},
    // mode 2, plain
    {N(0, 2), N(0, 3), N(1, 2), N(2, 1), N(2, 2), N(3, 2), N(3, 3), N(4, 2), N(4, 3), N(5, 2), N(6, 1), N(6, 2)},
    // mode 3, flat
    {N(1, 0), N(1, 1), N(2, 0), N(3, 0), N(3, 1), N(4, 0), N(4, 1), N(5, 0), N(5, 1), N(6, 0), N(0, 0), N(0, 1)},
};
#undef N

// A mode outside 1..3 falls back to the key, held to -7..7: key -9 uses row 0 and key 0 row 7,
// while mode 3 gives row 17 whatever the key.
const Spelled* SpellingFor(int key, int mode) {
    if (mode >= 1 && mode <= 3) return kSpellings[14 + mode];
    if (key < -7) key = -7;
    if (key > 7) key = 7;
    return kSpellings[key + 7];
}

int AccidentalOffset(char c) {
    switch (c) {
    case '"': return -2;
    case 'b': return -1;
    case '#': return 1;
    case 'x': return 2;
    default: return 0;
    }
}

}  // namespace

int GetPanelBaseOctave() { return g_baseOctave; }

// Holding the base to -8..89 keeps written octaves within -9..99, so two digits are enough in
// NoteToText.
void SetPanelBaseOctave(int octave) { g_baseOctave = octave < -8 ? -8 : (octave > 89 ? 89 : octave); }

BOOL NoteToText(int note, int key, WCHAR* text, int mode) {
    if (!text) return FALSE;
    if (note < 0 || note > 139) {
        text[0] = text[1] = text[2] = u'?';
        text[3] = 0;
        return FALSE;
    }
    // For 128..139 the first modulo strips the marker: 130 gives 2, a D in key 0, written as "D
    // ?".
    const Spelled s = SpellingFor(key, mode)[(note % 128) % 12];
    int n = 0;
    text[n++] = static_cast<WCHAR>(kLetters[s.letter]);
    text[n++] = static_cast<WCHAR>(kAccidentals[s.accidental]);
    if (note >= 128) {
        text[n++] = u'?';
    } else {
        // Counted from the written letter, so B# of a C belongs to the octave below.
        int octave = g_baseOctave + (note - s.accidental + 14) / 12 - 1;
        // Note 0 spelled B# with base 0 gives (0 - 3 + 14) / 12 - 1 = -1 and so "B#-1";
        // ParseNoteText turns that back into -12 + 12 = 0.
        if (octave < 0) {
            text[n++] = u'-';
            octave = -octave;
        }
        if (octave >= 10) text[n++] = static_cast<WCHAR>(u'0' + octave / 10);
        text[n++] = static_cast<WCHAR>(u'0' + octave % 10);
    }
    text[n] = 0;
    return TRUE;
}

int ParseNoteText(const WCHAR* text, BOOL allowNoOctave, int key, int* spelling) {
    if (!text) return -1;
    const WCHAR* c = text;
    while (*c == u' ') ++c;
    WCHAR letter = *c;
    if (letter >= u'a' && letter <= u'g') letter = static_cast<WCHAR>(letter - u'a' + u'A');
    if (letter < u'A' || letter > u'G') return -1;
    static const int kPitchOfLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int p = kPitchOfLetter[letter - u'A'];
    ++c;
    char accidental = ' ';
    WCHAR a = *c;
    // Folding to lower case lets "BB3" read as B flat; the first b is already taken as the letter.
    if (a >= u'A' && a <= u'Z') a = static_cast<WCHAR>(a - u'A' + u'a');
    if (a == u' ') {
        ++c;
    } else if (a == u'"' || a == u'b' || a == u'#' || a == u'x') {
        accidental = static_cast<char>(a);
        p += AccidentalOffset(accidental);
        ++c;
    }
    if (spelling) {
        const int q = (p + 12) % 12;
        // A pitch class and an accidental fix the letter, so comparing accidentals is enough. In
        // key 0 "C#" fails the key row (Db), the sharp row (B with x) and the flat row (Db),
        // leaving mode 2, whose row has C#.
        auto uses = [&](const Spelled* table) { return kAccidentals[table[q].accidental] == accidental; };
        if (uses(SpellingFor(key, 0)))
            *spelling = 0;
        else if (uses(SpellingFor(0, 1)))
            *spelling = 1;
        else if (uses(SpellingFor(0, 3)))
            *spelling = 3;
        else
            *spelling = 2;
    }
    while (*c == u' ') ++c;
    if (allowNoOctave && *c == u'?') return (p + 12) % 12 + 128;
    BOOL negative = FALSE;
    if (*c == u'-') {
        negative = TRUE;
        ++c;
    }
    if (*c < u'0' || *c > u'9') return -1;
    long long octave = 0;
    while (*c >= u'0' && *c <= u'9') {
        // Once the value reaches 1000 further digits are dropped, so a long run of them cannot
        // overflow; such an octave lies far outside the note range and gives -1.
        if (octave < 1000) octave = octave * 10 + (*c - u'0');
        ++c;
    }
    if (negative) octave = -octave;
    const long long note = (octave - g_baseOctave) * 12 + p;
    return (note < 0 || note > 127) ? -1 : static_cast<int>(note);
}
