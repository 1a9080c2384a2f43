// A track's percussion notation: for each MIDI note the staff position (as a note number) and the
// attributes a percussion staff shows it with, and the reverse index from a staff position to the
// notes shown there, the most recently bound first.
#pragma once

#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/win/Types.h"

// Bits 0-7 note, 8-15 style 1, 16-23 style 2, bit 24 the flag (only for flag == 1).
DWORD PackBinding(LONG note, LONG style1, LONG style2, LONG flag);
// The note sign-extended from bits 0-7; each output may be null.
LONG UnpackBinding(DWORD value, LONG* style1, LONG* style2, LONG* flag);

class CPercLayout : public COVKPersistObject {
public:
    enum : DWORD { kNotes = 128, kInitialDefaultNote = 58, kInitialDefaultBinding = 572, kMaxBlob = 65535 };

    static CPercLayout* Create();
    // Both defaults and every binding; null when memory runs out.
    CPercLayout* Clone() const;
    ~CPercLayout() override;

    // FALSE when a note lies outside 0..127 (nothing changes) or memory runs out.
    BOOL SetBinding(LONG inputNote, LONG displayNote, LONG style1, LONG style2, LONG flag);
    BOOL RemoveBinding(LONG inputNote);
    void RemoveAll();
    BOOL HasBinding(LONG inputNote) const;
    BOOL HasPosition(LONG displayNote) const;
    // The display note of the binding, or of the default binding.
    LONG GetBinding(LONG inputNote, LONG* style1, LONG* style2, LONG* flag) const;
    // 1 for a position without notes.
    LONG GetPositionCount(LONG displayNote) const;
    // The input note at that index of the position; the default note and default attributes for a
    // position (or an index) without one.
    LONG GetNoteAtPosition(LONG displayNote, LONG index, LONG* style1, LONG* style2, LONG* flag) const;
    LONG GetBindingCount() const;

    LONG GetDefaultNote() const { return m_nDefaultNote; }
    void SetDefaultNote(LONG note) { m_nDefaultNote = note; }
    LONG GetDefaultBinding(LONG* style1, LONG* style2, LONG* flag) const;
    void SetDefaults(LONG note, LONG displayNote, LONG style1, LONG style2, LONG flag);

    // 7 + 5 x bindings: u8 default note, u32 default binding, u16 count, then per binding in
    // ascending input note u8 note and u32 packed binding.
    DWORD GetBlobSize() const;
    // FALSE when the buffer is smaller than the blob.
    BOOL WriteBlob(BYTE* buffer, DWORD size) const;
    // A blob of exactly 7 + 5 x its count bytes; FALSE (the layout unchanged) for any other or
    // for a binding SetBinding refuses.
    BOOL LoadLegacy(const BYTE* buffer, DWORD size);

    // Version 0: u32 blob size, then the blob. A damaged chunk fails and changes nothing.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CPercLayout();
    CPercLayout(const CPercLayout&) = delete;
    CPercLayout& operator=(const CPercLayout&) = delete;
    void SwapContents(CPercLayout& other);

    BOOL m_hasBinding[kNotes] = {};
    DWORD m_bindings[kNotes] = {};            // by input note
    std::vector<DWORD> m_positions[kNotes];  // by display note; empty = no position
    LONG m_nDefaultNote = kInitialDefaultNote;
    DWORD m_nDefaultBinding = kInitialDefaultBinding;
};
