// The texts of console control values (read-outs, tips, in-place edits) by parameter type, and
// the reading of what the user types back into a control value.
#pragma once

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

// Parameter types the console strips bind.
namespace mixerparam {
extern const GUID kVolume, kPan, kMute, kSolo, kInputGain, kInputPan, kInterleave, kWavePreview, kSendLevel,
    kSendPan, kSurroundLevel, kSendLfe, kOutputLeftLevel, kOutputRightLevel, kOutputLeftMute, kOutputRightMute;
}

// The value v (0 .. 1; outside it or not a number taken as the nearer end) as its parameter shows it.
CString MixerValueText(const GUID& type, DWORD number, BOOL twoState, double v);
// How a continuous parameter is typed: a level in dB (-144 .. +6, "-INF" for silence), a pan
// (-100 .. 100 as the pan texts show it; the MIDI pan controller, number 10, too) or a plain
// percentage.
enum class MixerEditKind { Level, Pan, Percent };
MixerEditKind MixerEditKindOf(const GUID& type, DWORD number = 0);
// The control value of a typed text; FALSE (v untouched) for text that is no value of the kind
// or lies outside its limits.
BOOL MixerParseValueText(const GUID& type, LPCWSTR text, double* v, DWORD number = 0);
// The limits of a kind as texts, for the message that refuses a value.
void MixerEditLimits(const GUID& type, CString* low, CString* high, DWORD number = 0);
