// The part of a mixer input's delay compensation shorter than an engine buffer: what reaches the
// mix is what arrived that many frames earlier. Whole buffers of delay stay queued silence; this
// line takes the rest, so that paths meet to the frame.
//
// Real time: made on the editing thread (the ring, and its output sample from the engine's
// pool); Pass and Clear run on the render thread and allocate nothing.
#pragma once

#include <vector>

#include "audio/graph/mixer/MixerServices.h"

class CFrameDelayLine {
public:
    // frames > 0; pairs: the channel-pair buffers of the input's samples. E_OUTOFMEMORY
    // (recorded) when the ring or the sample cannot be had.
    static HRESULT Create(IMixRenderEngine* engine, DWORD frames, DWORD pairs, CFrameDelayLine** line);
    ~CFrameDelayLine();
    CFrameDelayLine(const CFrameDelayLine&) = delete;
    CFrameDelayLine& operator=(const CFrameDelayLine&) = delete;

    DWORD Frames() const { return m_frames; }
    // The input delayed, in the line's own sample, with the input's length, times and marks;
    // frameBytes: bytes of one frame of one pair buffer. Null when the input does not fit (more
    // buffers or bytes than the line's sample): the caller mixes it as it came.
    IMediaSample* Pass(IMediaSample* in, DWORD frameBytes);
    // What the line holds becomes silence (a flush of the input).
    void Clear();

private:
    CFrameDelayLine(DWORD frames, DWORD pairs) : m_frames(frames), m_pairs(pairs) {}
    // Room per pair for a frame of the widest format: two channels of doubles.
    static constexpr DWORD kMaxFrameBytes = 16;
    DWORD m_frames;
    DWORD m_pairs;
    DWORD m_frameBytes = 0;  // the width the ring holds; another clears it
    DWORD m_at = 0;
    std::vector<unsigned char> m_ring;
    IMediaSample* m_sample = nullptr;
};
