// A track's tablature setup: whether the track shows as tablature, the options the staff and
// fretboard views read, and up to eight strings with their open-string notes (string 1 highest).
#pragma once

#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/win/Types.h"

class CFile;

class CTabLayout : public COVKPersistObject {
public:
    enum { kMaxStrings = 8 };

    // Six strings in standard guitar tuning; null when memory runs out.
    static CTabLayout* Create();
    CTabLayout* Clone() const;
    ~CTabLayout() override;

    BOOL IsEnabled() const { return m_bEnabled; }
    void SetEnabled(BOOL enabled) { m_bEnabled = enabled; }
    BOOL GetOption0() const { return m_bOption0; }
    void SetOption0(BOOL value) { m_bOption0 = value; }
    LONG GetOption1() const { return m_nOption1; }
    LONG GetOption2() const { return m_nOption2; }
    LONG GetOption3() const { return m_nOption3; }
    LONG GetOption4() const { return m_nOption4; }
    LONG GetFirstStringChannel() const { return m_nFirstStringChannel; }
    BOOL GetSkipChannel10() const { return m_bSkipChannel10; }
    LONG GetExtra() const { return m_nExtra; }
    void SetExtra(LONG value) { m_nExtra = value; }

    // Channel 9 (the tenth) with skipChannel10 set is stored as 10.
    void SetOptions(LONG option1, LONG option2, LONG option3, LONG firstChannel, BOOL skipChannel10, LONG option4);

    LONG GetStringCount() const { return m_nStrings; }
    // At most 8 (below 0 counts as 0): new strings go on top with notes of the default tuning
    // table; fewer strings drop the top ones.
    void SetStringCount(LONG n);
    // String 1..count; 0 for any other.
    LONG GetStringNote(LONG s) const;
    void SetStringNote(LONG s, LONG note);
    void InsertStringNote(LONG position, LONG note);
    void RemoveStringNote(LONG position);
    // Appends the notes of strings 1..count.
    BOOL CopyStringNotes(std::vector<LONG>* out) const;
    // The instrument's highest fret (the last of the options).
    LONG GetHighestFret() const { return m_nOption4; }

    // The fret that plays a note on string 1..count; -1 without a layout or strings, for another
    // string, a note below the string's open note or a fret past the highest.
    static LONG FretOfPitch(const CTabLayout* layout, LONG note, LONG string);
    // The string's open note plus the fret; -1 for a negative fret, no layout, another string, or
    // a note past 127.
    static LONG PitchOfFret(const CTabLayout* layout, LONG fret, LONG string);

    // The legacy record: i32 option 0, enabled, options 1-4, first channel, skip flag, string
    // count, then one i32 note per string. Sets *status to 4 for a short read or a string count
    // outside 0..8; the layout changes only when the whole record was read. TRUE when the status
    // is 22 afterwards.
    BOOL LoadLegacy(CFile* file, LONG* status);

    // Version 0: the enabled byte; when set, the option byte, options 1-4 and the first channel
    // (u32 each), the skip byte, u32 string count and one u32 note per string. A damaged chunk
    // fails and leaves the layout as it was.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CTabLayout();
    CTabLayout(const CTabLayout&) = delete;
    CTabLayout& operator=(const CTabLayout&) = delete;
    void CopyFieldsFrom(const CTabLayout& other);

    BOOL m_bOption0 = FALSE;
    BOOL m_bEnabled = FALSE;
    LONG m_nOption1 = 2;
    LONG m_nOption2 = 4;
    LONG m_nOption3 = 0;
    LONG m_nOption4 = 21;
    LONG m_nFirstStringChannel = 10;
    BOOL m_bSkipChannel10 = FALSE;
    LONG m_nStrings = 6;
    signed char m_stringNotes[kMaxStrings + 1] = {64, 59, 55, 50, 45, 40, 0, 0, 0};  // plus one spare
    LONG m_nExtra = 0;  // copied, not persisted
};
