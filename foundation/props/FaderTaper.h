// The program's fader law: a fader position 0..1 (a 7-bit controller value divided by 127) to a
// linear gain through four exponential segments, position 101/127 being unity gain and the top
// +6.02 dB; and its inverse. Computed in double precision, delivered in single precision.
#pragma once

float FaderPositionToGain(float position);
float GainToFaderPosition(float gain);
