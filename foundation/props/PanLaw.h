// Pan and balance laws, control offsets and the small value conversions the mixing surfaces
// share. Pan position 0 (left) ... 0.5 (centre) ... 1 (right); gains are linear. Computed in
// double precision, delivered in single precision; no state.
#pragma once

#include <cstdint>

// law 1 sine/cosine (-3 dB centre), 2 square root (0 dB centre), 3 square root (-3 dB centre),
// 4 linear (-6 dB centre), 5 balance; any other number sine/cosine with a 0 dB centre.
void ComputePanGains(float pan, float* left, float* right, int law);
// Both 1.0 at the centre, the far side falling linearly to 0.
void ComputeBalanceGains(float pan, float* left, float* right);

// Moves a 0..1 value by a bipolar offset (0.5 neutral, 0 pulls to 0, 1 pushes to 1).
float ApplyBipolarOffset(float value, float offset);
// Two fader positions combined in the gain domain.
float CombineFaderPositions(float a, float b);
// -1.0e30 (minus infinity dB) gives 0.
float DbToGain(float db);

// A 16-bit code carried in a double slot as the bit pattern code << 16 (a subnormal number).
double MakeFixed16Value(uint32_t code);
// The slot's 64-bit pattern (low half first) shifted right by 16, arithmetically.
int64_t GetFixed16Integer(uint32_t low, uint32_t high);

// Envelope shapes -2 ... 2 and the media-parameter curve bits (1 jump, 2 linear, 4 square,
// 8 inverse square, 16 sine).
int ShapeToCurveType(int shape);
int CurveTypeToShape(int curve);

// Natural logarithm of a float (the zoom faders' scale) and a square root, in double precision.
double LogOfFloat(float x);
double SquareRootOf(double x);
