#pragma once
// Moves the spectral envelope (the formants) of one channel by a scale factor while keeping its
// fine structure: Hann frames at hop F/2, each warped in the frequency domain, overlap-added.
// The output is delayed against the input by the frame structure.
#include <vector>

#include "stretch/engine/AnalysisWindow.h"
#include "stretch/engine/Fft.h"
#include "stretch/engine/ZeroedBuffer.h"

namespace stretch {

class CFormantShifter {
public:
    static constexpr int kDetailed = 301;

    // 0; -4 for a rate that is not above 0; -1 out of memory.
    int Init(float sampleRate);
    // Sample by sample; in and out may be the same buffer.
    void Process(const float* in, float* out, float scale, int count);
    int FrameSize() const { return m_F; }
    void SetMode(int mode) { m_mode = mode; }
    int Mode() const { return m_mode; }
    int Frames() const { return m_frames; }

private:
    void RunFrame(float scale);
    void Warp(float scale);
    void Envelope(int lifter);

    int m_F = 0;
    int m_hop = 0;
    int m_mode = 300;
    int m_counter = 0;
    int m_frames = 0;
    CFft m_fft;
    CHannWindow m_window;
    ZeroedBuffer<float> m_input, m_acc, m_frame, m_weighted, m_spectrum, m_envelope, m_warped;
};

// 2 raised to int(log2(x) + 0.5); 1 for x below 1.
int RoundToPowerOfTwo(double x);

}  // namespace stretch
