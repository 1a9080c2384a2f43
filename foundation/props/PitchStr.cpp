/*
 * Spells note numbers as text or staff positions and reads both back. The spelling strings are
 * packed once into a table of accidental and letter, which Entry looks up by pitch class, key and
 * spelling for formatting, classification and staff mapping alike. ParseNote and StaffStepToNote
 * go the other way and report, through ClassifySpelling, which spelling reproduces the accidental
 * they met. The octave offset is the sole changeable state; text formatting and parsing both apply
 * it, so they agree as long as it stays the same between them, while staff steps ignore it.
 */
#include "foundation/props/PitchStr.h"

#include <cstdint>

#include "platform/win/Resource.h"
#include "resources/StringIds.h"

// The constexpr constructor lets this object be initialised before any dynamic initialiser runs,
// so other static objects may use it while they are being built.
CPitchStr g_pitchStr;

namespace {

const char kLetters[] = "CDEFGAB";
const int kLetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// The key signature from which a letter is sharpened (at or above) or flattened (at or below).
const int kSharpFromKey[7] = {2, 4, 6, 1, 3, 5, 7};
// Indexed by letter, C first: B is flattened from key -1 down, E from -2, A from -3.
const int kFlatFromKey[7] = {-6, -4, -2, -7, -5, -3, -1};
// Index of the blank in PITCH_ACCIDENTALS; subtracting it from an accidental index gives the
// alteration in semitones.
const int kNatural = 2;

// Spellings of the pitch classes C .. B; "bb" is the double flat.
const char* const kSpellingText[18] = {
    "Dbb Db Ebb Eb Fb F Gb G Ab Bbb Bb Cb",   // key -7
    "C Db D Eb Fb F Gb Abb Ab Bbb Bb Cb",     // key -6
    "C Db Ebb Eb Fb F Gb G Ab A Bb Cb",       // key -5
    "C Db D Eb E F Gb G Ab Bbb Bb Cb",        // key -4
    "C Db D Eb Fb F Gb G Ab A Bb B",          // key -3
    "C Db D Eb E F F# G Ab A Bb Cb",          // key -2
    "C C# D Eb E F Gb G Ab A Bb B",           // key -1
    "C Db D Eb E F F# G G# A Bb B",           // key 0
    "C C# D D# E F F# G Ab A Bb B",           // key 1
    "C C# D Eb E F F# G G# A A# B",           // key 2
    "C C# D D# E E# F# G G# A Bb B",          // key 3
    "B# C# D D# E F F# G G# A A# B",          // key 4
    "C C# D D# E E# F# Fx G# A A# B",         // key 5
    "B# C# Cx D# E E# F# G G# A A# B",        // key 6
    "B# C# D D# E E# F# Fx G# Gx A# B",       // key 7
    "B# Bx Cx D# Dx E# Ex Fx G# Gx A# Ax",    // spelling 1: the letter below
    "C C# D Eb E F F# G G# A Bb B",           // spelling 2: common
    "Dbb Db Ebb Fbb Fb Gbb Gb Abb Ab Bbb Cbb Cb",  // spelling 3: the letter above
};

// One entry: accidental index in the high nibble, letter index in the low one.
struct SpellingTables {
    // Rows 0..14 are keys -7..7, rows 15..17 spellings 1..3; Entry relies on this order.
    BYTE entries[18][12];
    SpellingTables() {
        for (int row = 0; row < 18; ++row) {
            const char* p = kSpellingText[row];
            for (int pc = 0; pc < 12; ++pc) {
                while (*p == ' ') ++p;
                // The search has no end test, so a name in kSpellingText must begin with one of
                // the seven capital letters.
                int letter = 0;
                while (kLetters[letter] != *p) ++letter;
                ++p;
                int accidental = kNatural;
                // The double flat must be tested before the single one; otherwise its second b
                // would be taken for the start of the next name, where no letter matches it.
                if (p[0] == 'b' && p[1] == 'b') accidental = 0, p += 2;
                else if (*p == 'b') accidental = 1, ++p;
                else if (*p == '#') accidental = 3, ++p;
                else if (*p == 'x') accidental = 4, ++p;
                // F# is letter 3 with accidental 3 and is stored as 0x33.
                entries[row][pc] = static_cast<BYTE>(accidental << 4 | letter);
            }
        }
    }
};

const SpellingTables& Tables() {
    // Built on the first call; the language makes this initialisation thread-safe.
    static const SpellingTables tables;
    return tables;
}

int ClampKey(int key) { return key < -7 ? -7 : key > 7 ? 7 : key; }

// The remainder of a negative number is negative in C++, hence the second step: -1 (C flat) gives
// 11.
int PitchClass(int semitone) { return ((semitone % 12) + 12) % 12; }

// The entry for a pitch class: the spelling's own table, or the key's for spelling 0 (and for
// spelling bits that name no table).
BYTE Entry(int pitchClass, int key, int spelling) {
    // Key -7 selects row 0 and key 7 row 14; spelling 1 selects row 15, whatever the key.
    int row = spelling >= 1 && spelling <= 3 ? 14 + spelling : ClampKey(key) + 7;
    return Tables().entries[row][pitchClass];
}

int AccidentalOf(BYTE entry) { return entry >> 4; }
int LetterOf(BYTE entry) { return entry & 0x0F; }

// The alteration the key signature gives a letter.
int KeyAlteration(int letter, int key) {
    if (key >= kSharpFromKey[letter]) return 1;
    if (key <= kFlatFromKey[letter]) return -1;
    return 0;
}

bool IsBlank(WCHAR ch) { return ch == u' ' || ch == u'\t'; }

int AccidentalIndexOf(WCHAR ch) {
    for (int i = 0; i < 5; ++i)
        if (PITCH_ACCIDENTALS[i] == ch) return i;
    return -1;
}

}  // namespace

void CPitchStr::GetNoteText(int note, int spelling, int key, CString& text) { FormatNote(note, key, text, spelling); }

void CPitchStr::FormatNote(int note, int key, CString& text, int spelling) const {
    if (note < 0 || note > 139) {
        text = u"???";
        return;
    }
    // The remainder by 128 strips the any-octave base: 130 becomes 2, a D in key 0.
    BYTE entry = Entry((note % 128) % 12, key, spelling);
    int accidental = AccidentalOf(entry);
    text = static_cast<WCHAR>(kLetters[LetterOf(entry)]);
    // A natural appends a blank, so the octave starts in the third column: "C 5".
    text += PITCH_ACCIDENTALS[accidental];
    if (note >= PITCH_ANY_OCTAVE) {
        text += u'?';
    } else {
        // The octave belongs to the letter without its accidental. With offset 0, note 60 is "C 5"
        // in key 0, but B# in key 7 counts from 59 and gives "B#4". Adding 12 before dividing
        // keeps B# of note 0 right: -1 becomes 11, 11 / 12 is 0, and the octave is -1.
        int natural = note - (accidental - kNatural);
        text.AppendFormat(u"%d", (natural + 12) / 12 + GetOctaveOffset() - 1);
    }
}

int CPitchStr::ParseNote(LPCWSTR text, BOOL allowAnyOctave, int key, int* spelling) const {
    if (!text) return -1;
    LPCWSTR p = text;
    while (IsBlank(*p)) ++p;
    WCHAR upper = *p >= u'a' && *p <= u'z' ? static_cast<WCHAR>(*p - 32) : *p;
    int letter = 0;
    while (letter < 7 && kLetters[letter] != upper) ++letter;
    if (letter == 7 || upper == 0) return -1;
    ++p;
    // Accidentals are accepted in either case, so "BB5" is B flat; a blank here is consumed as the
    // natural sign.
    WCHAR lower = *p >= u'A' && *p <= u'Z' ? static_cast<WCHAR>(*p + 32) : *p;
    int accidental = lower ? AccidentalIndexOf(lower) : -1;
    if (accidental >= 0)
        ++p;
    else
        accidental = kNatural;
    // May leave 0..11: Cb is -1 and B# is 12. The octave sum below carries this over, so with
    // offset 0 "B#4" is 12 + 48 = 60.
    int semitone = kLetterSemitones[letter] + accidental - kNatural;
    // Written before the octave is read, so the caller's spelling can change even when the result
    // is -1.
    if (spelling) *spelling = ClassifySpelling(semitone, accidental, key);
    while (IsBlank(*p)) ++p;
    if (allowAnyOctave && *p == u'?') return PITCH_ANY_OCTAVE + PitchClass(semitone);
    bool negative = *p == u'-';
    if (negative) ++p;
    if (!(*p >= u'0' && *p <= u'9')) return -1;
    int64_t octave = 0;
    // Further digits are still consumed once the cap is reached, but no longer added, which keeps
    // the number from overflowing.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        if (octave < 1000000) octave = octave * 10 + (*p - u'0');  // far beyond any note already
    if (negative) octave = -octave;
    int64_t note = semitone + (octave - GetOctaveOffset()) * 12;
    return note >= 0 && note <= 127 ? static_cast<int>(note) : -1;
}

// Within one pitch class an accidental fixes the letter, so comparing accidentals is enough. The
// key's own spelling is tried first and 2 is the fallback: C# in key 0 differs from the key's Db,
// from Bx and from Db again, and returns 2.
int CPitchStr::ClassifySpelling(int semitone, int accidental, int key) {
    int pc = PitchClass(semitone);
    if (AccidentalOf(Entry(pc, key, 0)) == accidental) return 0;
    if (AccidentalOf(Entry(pc, key, 1)) == accidental) return 1;
    if (AccidentalOf(Entry(pc, key, 3)) == accidental) return 3;
    return 2;
}

int CPitchStr::NoteToStaffStep(int note, int key, int spelling) {
    if (note < 0 || note > 127) return 0xFFFF;
    BYTE entry = Entry(note % 12, key, spelling);
    int accidental = AccidentalOf(entry);
    int letter = LetterOf(entry);
    // The +14 is the accidental bias of 2 plus one octave, which keeps the dividend from going
    // negative. For note 60 as C: (60 - 2 + 14) / 12 = 6, and 6 * 7 + 0 - 7 = 35.
    int step = ((note - accidental + 14) / 12) * 7 + letter - 7;
    int glyph = PITCH_ACCIDENTALS[accidental];
    // F# in key 1 is implied and gets 35 + 128 = 163; a plain F in that key keeps the blank, 32.
    int implied = KeyAlteration(letter, ClampKey(key)) + kNatural;
    if (accidental == implied) glyph += 128;
    // B# and Bx of notes 0 and 1 lie one step below step 0: the step byte is signed.
    return glyph << 8 | (step & 0xFF);
}

int CPitchStr::StaffStepToNote(int stepAndGlyph, int key, int* spelling) {
    int step = static_cast<int8_t>(stepAndGlyph & 0xFF);
    int glyph = (stepAndGlyph >> 8) & 0xFF;
    // Adding 7 undoes the octave bias of NoteToStaffStep: step -1 gives octave 0 and letter 6, so
    // B# comes back as 11 + 1 + 0 - 12 = 0.
    int octave = (step + 7) / 7;
    int letter = (step + 7) % 7;
    int semitone = kLetterSemitones[letter];
    int alteration;
    int spelled;
    if (glyph & 128) {
        alteration = KeyAlteration(letter, ClampKey(key));
        spelled = 0;
    } else {
        int accidental = AccidentalIndexOf(static_cast<WCHAR>(glyph));
        // A glyph that is no accidental counts as a natural.
        if (accidental < 0) accidental = kNatural;
        alteration = accidental - kNatural;
        spelled = ClassifySpelling(semitone + alteration, accidental, key);
    }
    if (spelling) *spelling = spelled;
    return semitone + alteration + octave * 12 - 12;
}

int CPitchStr::ParseNumber(LPCWSTR text, int* number) {
    if (!text) return 0;
    CString t(text);
    t.Trim();
    t.MakeUpper();
    LPCWSTR p = t.GetString();
    bool signedNumber = *p == u'+' || *p == u'-';
    bool negative = *p == u'-';
    if (signedNumber) ++p;
    if (!(*p >= u'0' && *p <= u'9')) return 0;
    int value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (*p - u'0');
        // Refusing here limits the size to 127 and also stops long digit strings before they
        // overflow.
        if (value >= 128) return 0;
    }
    if (*p && *p != u'C' && *p != u'D') return 0;
    if (number) *number = negative ? -value : value;
    // Without a sign the suffix has no effect: "60D" returns 2, as "60" does.
    if (!signedNumber) return 2;
    return *p == u'D' ? 3 : 4;
}

BOOL CPitchStr::IsValidPitchText(LPCWSTR text) const {
    // Key 0 is arbitrary here, since the key affects only the spelling, which is not requested.
    return ParseNumber(text, nullptr) != 0 || ParseNote(text, TRUE, 0, nullptr) >= 0;
}

BOOL CPitchStr::LoadKeyName(int key, LPWSTR text, int size) {
    if (!text || size <= 0) return FALSE;
    text[0] = 0;
    if (key < -7 || key > 7) return FALSE;
    // Needs fifteen consecutive string ids, key -7 first; on failure the text stays empty.
    return LoadStringW(AfxGetResourceHandle(), IDS_KEY_SIGNATURE_FIRST + static_cast<UINT>(key + 7), text, size) > 0
               ? TRUE
               : FALSE;
}
