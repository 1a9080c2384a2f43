// Note names (letter, accidental, octave) spelled by key signature, their parsing, and the
// mapping between notes and diatonic staff positions. One process-wide instance holds the octave
// offset of the display setting.
#pragma once

#include <atomic>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// Accidental characters by index; the alteration in semitones is index - 2.
#define PITCH_ACCIDENTALS u"\"b #x"
// Notes 128..139 stand for a pitch class (note - 128) in any octave.
#define PITCH_ANY_OCTAVE 128

struct IDiatonicString {
    virtual void GetNoteText(int note, int spelling, int key, CString& text) = 0;

protected:
    ~IDiatonicString() = default;
};

class CPitchStr : public IDiatonicString {
public:
    constexpr explicit CPitchStr(int octaveOffset = 0) : m_octaveOffset(octaveOffset) {}
    CPitchStr(const CPitchStr&) = delete;
    CPitchStr& operator=(const CPitchStr&) = delete;

    int GetOctaveOffset() const { return m_octaveOffset.load(std::memory_order_relaxed); }
    void SetOctaveOffset(int offset) { m_octaveOffset.store(offset, std::memory_order_relaxed); }

    void GetNoteText(int note, int spelling, int key, CString& text) override;

    // "???" for notes outside 0..139. Spelling 0 follows the key (-7..7); 1 the letter below,
    // 2 the common spelling, 3 the letter above.
    void FormatNote(int note, int key, CString& text, int spelling) const;
    // The note 0..127, 128 + pitch class for "?" as the octave (when allowed), or -1.
    int ParseNote(LPCWSTR text, BOOL allowAnyOctave, int key, int* spelling) const;
    static int ClassifySpelling(int semitone, int accidental, int key);
    // (glyph << 8) | staff step, or 0xFFFF; middle C (60) is step 35 and the step byte is signed
    // (B# of note 0 is step -1). A glyph with 128 added is implied by the key signature.
    static int NoteToStaffStep(int note, int key, int spelling);
    static int StaffStepToNote(int stepAndGlyph, int key, int* spelling);
    // 2 an absolute note, 4 a signed chromatic step count ("+3", "-2C"), 3 a signed diatonic one
    // ("-2D"), 0 not such a number.
    static int ParseNumber(LPCWSTR text, int* number);
    BOOL IsValidPitchText(LPCWSTR text) const;
    // The name of key signature -7..7 from the string resources; size counts characters.
    static BOOL LoadKeyName(int key, LPWSTR text, int size);

private:
    std::atomic<int> m_octaveOffset;
};

// The program's note names; its octave offset is the "BaseOctave" display setting.
extern CPitchStr g_pitchStr;
