#pragma once
// Drives the stretch core from interleaved float streams of any buffer size: an input ring the
// core reads its blocks from at its own position, an output ring, the core's start-up latency
// dropped from the output and the tail produced at the end. Serialised by its caller.
#include <cstddef>
#include <vector>

#include "stretch/engine/StretchCore.h"
#include "stretch/engine/ZeroedBuffer.h"

namespace stretch {

class CStretchEngine {
public:
    static constexpr int kOk = 0;
    static constexpr int kClamped = 1;  // set up, with a ratio brought into the core's range
    static constexpr int kFail = static_cast<int>(0x80004005);
    static constexpr int kOutOfMemory = static_cast<int>(0x8007000E);

    CStretchEngine() = default;
    virtual ~CStretchEngine();
    CStretchEngine(const CStretchEngine&) = delete;
    CStretchEngine& operator=(const CStretchEngine&) = delete;

    // 201..206; takes effect at the next Setup.
    int SetQuality(int code);
    // [0.5, 2]; reaches a running core at once.
    int SetFormantScale(double scale);
    // Starts a fresh stream. kOk; kClamped when the time ratio or pitch factor lay outside
    // [0.5, 2] and the engine uses the nearest end (TimeRatio and PitchFactor say which);
    // kFail for channels other than 1 and 2, a rate not above 0 or above kStretchMaxRate, a
    // ratio that is not finite and positive, or a ring that cannot be allocated; kOutOfMemory for
    // the core or buffers.
    int Setup(double timeRatio, double pitchFactor, int channels, int sampleRate);
    // Counts in floats (frames x channels). 1; 0 without a core or when the output ring cannot
    // grow (the queued output is kept).
    int Process(const float* input, int inputCount, float* output, int outputCapacity, int* outputCount);
    // Delivers the tail: 0 with floats counted while any are owed, 1 once the stream's
    // round(time ratio x input) floats are out; kFail for a null count.
    int Flush(float* output, int outputCapacity, int* outputCount);

    int Quality() const { return m_quality; }
    double FormantScale() const { return m_formant; }
    double TimeRatio() const { return m_time; }
    double PitchFactor() const { return m_pitch; }
    int LatencyFrames() const { return m_latency; }
    long long InputSamples() const { return m_inputSamples; }
    long long OutputSamples() const { return m_outputSamples; }

private:
    bool PushInput(const float* input, int count);  // whether a whole block is still lacking
    long long StartOffset() const;
    int BlockFloats() const { return m_channels * static_cast<int>(m_request); }
    // The core run while a whole block is there, or until the queue holds enough floats.
    bool RunCore(size_t enough);
    bool Queue(int produced);
    int Run(const float* input, int inputCount, float* output, int outputCapacity, int* outputCount, size_t enough);

    int m_quality = 201;
    double m_formant = 1.0;
    double m_time = 1.0;
    double m_pitch = 1.0;
    int m_channels = 2;
    int m_rate = 44100;
    int m_capacity = 16384;
    double m_request = 64.0;
    long long m_inputSamples = 0;
    long long m_outputSamples = 0;
    ZeroedBuffer<float> m_block[2];
    std::vector<float> m_out;  // queued interleaved frames from m_outRead on
    size_t m_outRead = 0, m_outWrite = 0;
    ZeroedBuffer<float> m_in;  // ring
    size_t m_inRead = 0;
    size_t m_inFill = 0;
    long long m_released = 0;
    int m_corePosition = 0;
    int m_latency = 0;
    bool m_flushedAll = false;
    StretchCore* m_core = nullptr;
};

}  // namespace stretch
