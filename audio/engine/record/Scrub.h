// Scrubbing: the project plays toward a target that the user interface keeps moving, faster the
// farther away it is, backward when it lies behind. Each device buffer takes a share of timeline
// frames that the delivery stretches to the buffer, reversed when going back.
#pragma once

#include "platform/win/Types.h"

// The render engine's steps that scrubbing starts and ends with.
struct IScrubTransport {
    virtual HRESULT StopAll() = 0;
    // Starts streaming at position (recording allowed, the recorder ignores it while scrubbing).
    virtual HRESULT StartAt(LONG position) = 0;
    virtual HRESULT RestartDevices() = 0;
    virtual HRESULT SetStreamsScrubMode(LONG mode) = 0;
    // The output source forgets what it stretched.
    virtual void AfterScrub() = 0;
    // FALSE while a stream break is pending.
    virtual BOOL CanRender() = 0;
    // 2 while running.
    virtual LONG GetRenderState() = 0;

protected:
    ~IScrubTransport() = default;
};

class CScrub {
public:
    explicit CScrub(IScrubTransport& transport) : m_transport(transport) {}

    // Answers S_OK; the transport's failures are not reported.
    HRESULT SetScrubMode(BOOL on, LONG position);
    // E_FAIL while not scrubbing.
    HRESULT ScrubTo(LONG position);
    BOOL IsActive() const { return m_active; }
    LONGLONG GetTarget() const { return m_target; }
    double GetRate() const { return m_rate; }
    // Frames to add to n for the next buffer, from the main output's position; updates the rate.
    LONG GetAdjustment(LONG n, LONGLONG outputPosition, LONG sampleRate);

private:
    IScrubTransport& m_transport;
    BOOL m_active = FALSE;
    LONGLONG m_target = 0;
    double m_rate = 1.0;
};

// Stretches frames of interleaved samples to bufferFrames by linear interpolation into out
// (the buffer's first and last frames meet the taken frames' first and last), in reverse order
// when reverse is set; no frames give silence.
template <class T>
void StretchFrames(const T* in, LONG frames, LONG channels, T* out, LONG bufferFrames, bool reverse) {
    for (LONG i = 0; i < bufferFrames; ++i) {
        const LONG k = reverse ? bufferFrames - 1 - i : i;
        for (LONG c = 0; c < channels; ++c) {
            T v = 0;
            if (frames == 1) {
                v = in[c];
            } else if (frames > 1) {
                const double x = bufferFrames > 1 ? double(k) * double(frames - 1) / double(bufferFrames - 1) : 0.0;
                const LONG j = LONG(x);
                const double f = x - double(j);
                const T a = in[size_t(j) * size_t(channels) + size_t(c)];
                const T b = j + 1 < frames ? in[size_t(j + 1) * size_t(channels) + size_t(c)] : a;
                v = T(double(a) + (double(b) - double(a)) * f);
            }
            out[size_t(i) * size_t(channels) + size_t(c)] = v;
        }
    }
}

// The stretch reversed when rate is below 0, moving *devicePosition by the buffer (back when
// reversed).
void ScrubDeliver(const float* in, LONG frames, LONG channels, float* out, LONG bufferFrames, double rate,
                  LONGLONG* devicePosition);
