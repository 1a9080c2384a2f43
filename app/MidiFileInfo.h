// What the MIDI import's open dialog and the media browser show of a Standard MIDI File before it
// is read as a project: its format, its tracks and the program's own sequencer-specific record
// (a meta event 0x7F of 9 bytes, looked for before the first note of a two-track format-1 file);
// and which file names the MIDI import takes.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFile;

struct MidiFileInfo {
    LONG format = -1;
    LONG trackCount = 0;  // 1 for format 0, the header's count less one for the others
    LONG hasSeqRecord = 0;
    LONG seqValue = 0;  // 14 bits
    LONG seqFlag = 0;
    LONG seqNote = -1;  // index into "A", "A#", ... "G#"; a byte from the file, so any 0..255
};

// Reader status: the last word of the header read.
enum : LONG { kMidiInfoNotMidi = 2, kMidiInfoShort = 4, kMidiInfoOk = 5 };

// The header of the file at path (and, in a format-1 file of two tracks, the record). TRUE when
// the file opened, read without coming short and its format is 0, 1 or 2.
BOOL ReadMidiFileInfo(LPCWSTR path, MidiFileInfo* info);
// The same from the file's start; the status the reads ended with.
LONG ReadMidiFileInfoFrom(CFile* file, MidiFileInfo* info);

// 2 when the name's extension is the second-kind MIDI file's (string 17584, case ignored), else 1;
// 0 without a path.
LONG GetMidiFileKind(LPCWSTR path);
// The four extensions the MIDI import takes, each loaded once.
LPCWSTR GetMidiExt1();
LPCWSTR GetMidiExt2();
LPCWSTR GetMidiExt3();
LPCWSTR GetMidiExt4();
// The path's extension is one of the four.
BOOL IsMidiImportFile(LPCWSTR path);

// The record's line of the import dialog; a note byte past the table names no note.
CString MidiSeqRecordText(const MidiFileInfo& info);
