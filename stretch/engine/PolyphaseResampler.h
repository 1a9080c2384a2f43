#pragma once
// Changes the sample rate of one channel by any ratio with a 500-phase Kaiser-windowed sinc.
// The phase and the delay line carry over between calls, so blocks join without a seam.
#include "stretch/engine/ZeroedBuffer.h"

namespace stretch {

class CPolyphaseResampler {
public:
    static constexpr int kPhases = 500;
    static constexpr int kMaxTaps = 100;

    CPolyphaseResampler();
    ~CPolyphaseResampler();
    CPolyphaseResampler(const CPolyphaseResampler&) = delete;
    CPolyphaseResampler& operator=(const CPolyphaseResampler&) = delete;

    // Kaiser window for an attenuation in dB and a transition width (a fraction of the rate):
    // the filter length, with beta written out.
    static int KaiserDesign(double attenuationDb, double width, double* beta);

    // ratio = input / output. The first call designs the coefficient table; later calls only
    // change the ratio. 0; -4 for a rate that is not finite and positive; -1 when the table
    // cannot be allocated.
    int SetRates(float inputRate, float outputRate);
    // At most this many outputs come of count inputs at the current ratio.
    int MaxOutput(int count) const;
    // Runs count inputs; produced gets the outputs written. -4 (nothing consumed) when capacity
    // is below MaxOutput(count) or no rates were set.
    int Process(const float* in, int count, float* out, int capacity, int* produced);
    void Reset();

    double Ratio() const { return m_ratio; }
    int Taps() const { return m_taps; }
    float Phase() const { return m_phase; }
    int Designs() const { return m_designs; }
    const float* Row(int t) const { return m_table.empty() ? nullptr : m_table.data() + t * kMaxTaps; }

private:
    int Design(int length, double beta);

    double m_ratio = 1.0;
    double m_requested = 1.0;
    int m_taps = 0;
    int m_designLength = -1;
    int m_designs = 0;
    float m_phase = 0.0f;
    float m_step = 0.0f;
    // The last taps - 1 inputs, newest first, from m_head on: a ring written twice over, so
    // that the window never wraps and no sample moves.
    ZeroedBuffer<float> m_delay;
    int m_head = 0;
    ZeroedBuffer<float> m_table;  // kPhases rows of kMaxTaps: row t place k is h[t + 500 k]
};

}  // namespace stretch
