// Process-wide display settings that the property kinds read at each use. The application's
// option code loads and changes them; the octave offset of note names lives in the process-wide
// CPitchStr (foundation/props/PitchStr.h).
#pragma once

#include "platform/win/Types.h"

// Times are shown as SMPTE when set (the option "DisplayTimeMBT" is 0); measure:beat:tick when
// clear, the default.
LONG GetTimeDisplayFlag();
void SetTimeDisplayFlag(LONG smpte);

// Parameter numbers are shown as MSB:LSB when set (the option "RPN_MSB_LSB"); as one number
// when clear, the default outside the Japanese language setting.
LONG GetRpnDisplayFlag();
void SetRpnDisplayFlag(LONG msbLsb);
