#pragma once
// The engine core's path for quality codes outside its three families: per channel, a Hann frame
// centred on index 0 of a transform four times its length, every bin's phase doubled, overlap-added
// with a ramp. Each call reads a frame of L2 frames, hands out L2 / 4 and moves on by L2 / 8.
#include <vector>

#include "stretch/engine/Fft.h"
#include "stretch/engine/ZeroedBuffer.h"

namespace stretch {

class CSpectralTransposer {
public:
    // 0; -4 for no channels or a rate not above 0; -1 when a buffer cannot be allocated.
    int Init(float sampleRate, int channels);
    // Each channels[c] holds at least FrameLength() input frames on entry and the output frames on
    // return; frames written and frames consumed come back. -4 for missing buffers.
    int Process(float** channels, int* outputFrames, int* consumed);

    int FrameLength() const { return m_L2; }
    int TransformSize() const { return m_K; }
    int Calls() const { return m_calls; }

private:
    int m_channels = 0;
    int m_L2 = 0;
    int m_K = 0;
    int m_ramp = 0;
    int m_calls = 0;
    CFft m_fft;
    ZeroedBuffer<float> m_spectrum;               // K complex values
    std::vector<ZeroedBuffer<float>> m_accumulator;  // per channel, 2K
};

}  // namespace stretch
