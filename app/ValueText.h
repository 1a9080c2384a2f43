// Value texts and small helpers the whole program shares.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

namespace fwauto {
struct _MP_PARAMINFO;
}
struct _GUID;

// "-6.0 dB" and the like; exactly 0 is the text of string 16229.
void GainToDbText(CString* out, float gain);
// The normalised value as a MIDI value 0..127.
void MidiValueText(double value, CString* out);
// The display text of a normalised parameter value. The program's own parameters (paramType one
// of its ids) show by kind: gains in dB through the fader law, pans as a side and percentage or
// the centre, switches on or off, surround shares as percentages, the rest scaled to the record's
// range with its unit. Any other parameter is scaled to the record's range with the record's unit
// text, or on or off when the record says it is boolean. Empty without a record.
void ParamValueText(double value, const fwauto::_MP_PARAMINFO* info, const _GUID* paramType, CString* out);
// The entry at round(index) + 2 of a list of NUL-separated texts ending in an empty one; the
// entry at position 1 in *first when asked. FALSE (texts empty) when the list holds no such entry.
BOOL ListEntryText(double index, const WCHAR* list, size_t listChars, CString* out, CString* first);
// Copies at most n - 1 characters and terminates; nothing for n <= 0 or a null pointer. The length.
int SafeCopyString(WCHAR* destination, const WCHAR* source, int n);
double FloatLog10(float value);
inline DWORD MaskLow24(DWORD value) { return value & 0x00FFFFFFu; }
inline BOOL IsNegativeInt(int, int value) { return value < 0 ? TRUE : FALSE; }
