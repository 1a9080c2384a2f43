// The texts of typed panel values: a value of a kind turned into its text, read back with range
// checks, stepped by a key and filtered as it is typed. Time kinds go through a project's meter
// and tempo maps; without one they are refused.
#pragma once

#include "platform/win/Types.h"

struct ITimeServer;

// Value kinds; 14 is read as a musical time and 23 as an integer.
enum PanelValueKind {
    kValueText = 0,
    kValueInt = 1,
    kValueIntNoRange = 2,
    kValueMbt = 3,
    kValueSmpte = 4,
    kValueNote = 5,  // low byte the note, second byte the spelling
    kValueIntOctave = 6,
    kValueIntHundred = 7,
    kValueHexWord = 8,
    kValueWord = 9,
    kValueHundredths = 10,
    kValueFixed26 = 11,
    kValueDuration = 12,  // beats:ticks at 960 per beat
    kValueOffset = 13,
    kValueTime = 14,
    kValueMultiLine = 19,
    kValueSysex = 20,  // a count byte, then that many bytes
    kValueBank = 22,   // MSB x 128 + LSB, -1 for none
    kValueBankNumber = 23,
};

int NormalizeValueKind(int kind);

// value points at the kind's storage: a WCHAR string (0, 19), a WORD (8, 9, 12), the count byte
// and bytes (20), an int otherwise. size is the text's room in characters, terminator included;
// a text that would not fit gives FALSE. param is the key of a note's spelling (kind 5).
BOOL FormatValue(const void* value, int kind, WCHAR* text, int size, int param, ITimeServer* time = nullptr);

// On FALSE the destination is left as it was and the text is not touched. For the text kinds the
// maximum is the destination's room in characters, for kind 20 in bytes with the count byte.
// message, when not null, gets the string id of a warning the user should see (kind 20), else 0.
BOOL ParseValue(const WCHAR* text, int kind, void* value, int minimum, int maximum, ITimeServer* time = nullptr,
                UINT* message = nullptr);

// Keys '+', '-' (small step), ']', '[' (big step) and, for hundredths, ')', '(', '}', '{'. FALSE for
// the text kinds and other keys; TRUE otherwise, also when the value stayed.
BOOL StepValue(WCHAR key, int kind, int minimum, int maximum, void* value, ITimeServer* time = nullptr);

BOOL IsValidValueChar(WCHAR c, int kind);

// Warnings of a system-exclusive text.
const UINT kSysexBadCharacter = 29256;
const UINT kSysexDataByte = 29257;
const UINT kSysexNoStart = 29258;
const UINT kSysexNoEnd = 29259;
const UINT kSysexTwoMarks = 29260;
