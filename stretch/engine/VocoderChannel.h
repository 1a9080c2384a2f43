#pragma once
// Phase-vocoder analysis and resynthesis of one signal. The mix instance finds spectral peaks,
// advances their phases at the output hop and locks the bins around each peak to them; every
// channel instance resynthesises its own magnitudes with the mix's phase rotation, so that the
// channels stay phase-coherent with each other.
#include <vector>

#include "stretch/engine/AnalysisWindow.h"
#include "stretch/engine/Fft.h"
#include "stretch/engine/ZeroedBuffer.h"

namespace stretch {

class CVocoderChannel {
public:
    static constexpr int kMaxPeaks = 40;
    static constexpr int kDetailedFormants = 301;

    // N a power of two the FFT takes, 0 < n < N. 0; -4 for bad sizes; -1 out of memory.
    int Init(float sampleRate, int fftSize, int frameLength);

    // Analyses n samples of frame; hop is the input hop since the previous frame.
    void Analyse(const float* frame, int hop, bool first);
    // The same, then the peak list and the regions each peak owns (mix instance).
    void AnalyseWithPeaks(const float* frame, int hop, bool first);
    // Takes another instance's last analysis (of the same sizes) as its own: a mono signal is
    // its own mix, so that it need not be analysed twice.
    void TakeAnalysis(const CVocoderChannel& other);
    // Advances the peaks' synthesis phases by the output hop and locks their regions to them.
    void AdvanceAndLock(int outputHop);
    // Writes outputHop samples (at most the frame length) resynthesised with the mix's phase
    // rotation and, where the formant scale differs from 1, its envelope moved by it.
    int Synthesise(float formantScale, int formantMode, float* out, int outputHop, const float* mixAnalysisPhases,
                   const float* mixSynthesisPhases, bool first);

    const float* AnalysisPhases() const { return m_anaPhase.data(); }
    const float* SynthesisPhases() const { return m_synPhase.data(); }
    const float* Magnitudes() const { return m_mag.data(); }
    const float* Frequencies() const { return m_freq.data(); }
    int PeakCount() const { return m_peakCount; }
    const int* Peaks() const { return m_peaks.data(); }
    const int* Bounds() const { return m_bounds.data(); }
    int FftSize() const { return m_N; }
    int FrameLength() const { return m_n; }
    // Whether the last synthesis moved the envelope.
    bool FormantsCorrected() const { return m_corrected; }

private:
    // full: the whole complex transform (the mix); else the half-size one of the real frame.
    void AnalyseFrame(const float* frame, int hop, bool first, bool full);
    void PickPeaks();

    float m_rate = 0;
    int m_N = 0;
    int m_n = 0;
    double m_olaScale = 0;
    bool m_corrected = false;
    CHannWindow m_analysis;
    CTrapezoidWindow m_synthesis;
    CBlackmanHarrisWindow m_lifterDetailed, m_lifterSmooth;
    CFft m_fft;
    CFft m_halfFft;                 // N / 2 points: the real synthesis frame's samples in pairs
    ZeroedBuffer<float> m_halfTurn;  // cos and sin of 2 pi k / N, k < N / 2
    ZeroedBuffer<float> m_mirror;    // a half spectrum in reverse order while it is split or joined
    ZeroedBuffer<float> m_acc, m_mag, m_freq, m_spectrum, m_work, m_anaPhase, m_synPhase, m_envelope, m_warped;
    ZeroedBuffer<int> m_bounds, m_peaks;
    ZeroedBuffer<float> m_runMax;  // the largest of each run of kRun bins while peaks are picked
    static constexpr int kRun = 64;
    int m_peakCount = 0;
};

}  // namespace stretch
