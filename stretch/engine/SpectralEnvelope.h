#pragma once
// Helpers the formant corrections share: the cepstrally smoothed envelope of a magnitude
// spectrum, and the per-bin gains that move an envelope by a scale factor.

namespace stretch {

class CBlackmanHarrisWindow;

// Smooths the first count/2 of the magnitudes v in place with a lifter of the window's width
// (a Blackman-Harris window of 2 x (a/2) points). work holds 2 x count floats.
void SmoothSpectrum(int count, float* v, const CBlackmanHarrisWindow& lifter, float* work);

// For i < half: gain = (the envelope read at i / scale, linearly) / envelope[i], or 1 where the
// envelope is not above 0, capped at 16; mags[i] *= gain. warped holds half floats.
void WarpByEnvelope(float* mags, const float* envelope, float* warped, int half, double scale);

}  // namespace stretch
