// The built-in EQ's filters: one biquad per active band from the audio-equalizer cookbook designs
// (peak, low shelf, high shelf, low-pass, high-pass), the summed response the console draws on a
// logarithmic grid from 20 Hz to 20 kHz, and the filter that plays the same biquads, so the curve
// and the sound agree.
#pragma once

#include <cstddef>

#include "platform/win/Types.h"

enum EqFilterType : DWORD { kEqPeak = 0, kEqLowShelf = 1, kEqHighShelf = 2, kEqLowPass = 3, kEqHighPass = 4 };

struct EqBandRecord {
    DWORD type;
    DWORD enabled;
    float frequency;  // Hz
    float gain;       // dB, not used by the low- and high-pass
    float q;          // Q, or the slope of a shelf
};

// Normalised by a0.
struct EqBiquad {
    double b0, b1, b2, a1, a2;
};

// E_UNEXPECTED for a type above 4. A corner at or above half the rate is designed just below it
// (the design divides by the distance to half the rate), and Q is kept above 0.
HRESULT DesignEqBiquad(const EqBandRecord& band, double rate, EqBiquad* out);

// 20 log10 of the product of the bands' magnitudes at count points from 20 Hz up by the ratio
// 10^(3 / (count - 1)); *maxAbs becomes max(6, largest |dB|). Bands with enabled 0 are skipped.
HRESULT ComputeEqResponse(const EqBandRecord* bands, size_t bandCount, double rate, float* dB, int count, float* maxAbs);

// The bands as one cascade over interleaved frames, each channel with its own state.
class CEqFilter {
public:
    static constexpr int kMaxBands = 8;
    static constexpr int kMaxChannels = 2;
    // The first failing design is returned and the filter keeps its bands.
    HRESULT SetBands(const EqBandRecord* bands, size_t count, double rate);
    void Reset();
    template <class T>
    void Process(T* frames, DWORD frameCount, DWORD channels);

private:
    EqBiquad m_bands[kMaxBands] = {};
    int m_count = 0;
    // Direct form I state per band and channel: x1, x2, y1, y2.
    double m_state[kMaxBands][kMaxChannels][4] = {};
};
