// The project's notes, whether they show at open and the mark a MIDI file brought: the body has
// no place for them, so they travel as a bag of their own ("ProjectExtras": a flags byte, 1 the
// notes show at open, 2 the mark, then the notes as UTF-16LE), which a reader that does not know
// it keeps as it keeps any bag.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

namespace projectextras {

constexpr BYTE kShowNotes = 1, kMidiIdMark = 2;

std::vector<BYTE> Encode(const CString& notes, BOOL showAtOpen, BOOL midiIdMark);
// FALSE, the outputs untouched, when the data is not of that form (unknown flags, an odd
// length, a NUL character).
BOOL Decode(const BYTE* data, DWORD size, CString* notes, BOOL* showAtOpen, BOOL* midiIdMark);

}  // namespace projectextras
