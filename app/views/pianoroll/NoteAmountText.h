// What the note inspector's typed texts say: an optional sign, decimal digits and an optional
// suffix ("%" for velocities and durations, "D" for scale steps of a pitch, either case), after
// the text is trimmed at both ends. Anything else, digits of other scripts among it, is refused;
// numbers too long for the field are refused, never wrapped. Pure text, no windows.
#pragma once

#include <string_view>

#include "platform/win/Types.h"

namespace noteamount {

enum class Form {
    kAbsolute,  // set every selected note to the value
    kRelative,  // add the value (a pitch: semitones, or scale steps with diatonic)
    kPercent,   // scale by the value in percent
};

struct Amount {
    Form form = Form::kAbsolute;
    LONG value = 0;
    BOOL diatonic = FALSE;
};

// A pitch: an unsigned number 0..127 (also with "D") is a pitch to set; a signed one of magnitude
// below 128, with "D" in scale steps, a transposition.
BOOL ParsePitchAmount(std::u16string_view text, Amount* out);
// A velocity: unsigned 1..127 sets it; signed, magnitude below 128, adds to it; unsigned with "%"
// scales it. Values a note's velocity byte cannot hold (0, 128 and more) are refused.
BOOL ParseVelocityAmount(std::u16string_view text, Amount* out);
// A duration in ticks: unsigned sets it; signed adds to it; unsigned with "%" scales it.
BOOL ParseDurationAmount(std::u16string_view text, Amount* out);

}  // namespace noteamount
