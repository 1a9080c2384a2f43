// The tap on a record input's path that feeds its record-peak source: the audio thread hands it
// the samples it records and the tap keeps each channel's largest level per frame in a ring made
// before the tap starts, and per block of frames in a second, longer ring made with it. The audio thread neither allocates nor locks here; the views read the
// ring on their own thread through the frame count it publishes.
#pragma once

#include <atomic>
#include <memory>

#include "audio/engine/record/RecordPeakSource.h"

class CRecordPeakTap final : public IRecordPeakSource {
public:
    // Frames the ring keeps: about 11 minutes at 10 ms a frame.
    static constexpr LONG kRingFrames = 1 << 16;
    // The reduced level: blocks of 64 frames (0.64 s), about 2.9 hours of them.
    static constexpr LONG kBlockFrames = 64;
    static constexpr LONG kRingBlocks = 1 << 14;

    // channels 1 or 2; a frame is a hundredth of a second of the rate.
    CRecordPeakTap(LONG channels, LONG sampleRate);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;

    // IRecordPeakSource
    STDMETHODIMP_(BOOL) IsIdle() override { return m_started.load(std::memory_order_acquire) ? FALSE : TRUE; }
    STDMETHODIMP GetChannelCount(LONG* count) override;
    STDMETHODIMP GetFrameDuration(LONGLONG* duration) override;
    STDMETHODIMP Start(LONGLONG from, LONGLONG to, LONGLONG* position) override;
    STDMETHODIMP Stop(LONGLONG* position) override;
    STDMETHODIMP GetPeaks(LONGLONG position, LONG frames, float* buffer, LONG* read) override;
    STDMETHODIMP GetBlockFrames(LONG* frames) override;
    STDMETHODIMP GetBlockPeaks(LONGLONG block, LONG blocks, float* buffer, LONG* read) override;

    LONG GetFrameSamples() const { return m_frameSamples.load(std::memory_order_relaxed); }
    // Between recordings: the frames follow the record format's rate.
    void SetSampleRate(LONG sampleRate);
    // ---- Audio thread ----
    // frames of interleaved samples, left-justified 32-bit words, stride words apart, the tap's
    // channels from word first on. Nothing while the tap is not started.
    void Feed(const int32_t* samples, LONG frames, LONG stride, LONG first);
    // frames of interleaved mix samples (full scale 1.0) of channels channels; a mono buffer
    // feeds both sides of a stereo tap, a stereo one a mono tap with its louder side.
    void FeedMix(const float* samples, LONG frames, LONG channels);
    void FeedMix(const double* samples, LONG frames, LONG channels);

private:
    ~CRecordPeakTap() = default;
    // Gathers one sample frame whose channels' levels are given; publishes a frame when full.
    void Gather(const float* levels, LONGLONG& written, LONG frameSamples);
    template <class T>
    void FeedReal(const T* samples, LONG frames, LONG channels);
    // count cells from position on of a ring of ringSize cells holding have cells so far; the
    // number given.
    LONG ReadRing(const std::atomic<float>* ring, LONG ringSize, LONGLONG have, LONGLONG position, LONG count,
                  float* buffer) const;

    std::atomic<ULONG> m_refs{1};
    const LONG m_channels;
    // Changed only between recordings (the record format's rate).
    std::atomic<LONG> m_sampleRate;
    std::atomic<LONG> m_frameSamples;
    // Made once, on the first start (the caller's thread), before the audio thread may feed it.
    std::unique_ptr<std::atomic<float>[]> m_ring;
    std::unique_ptr<std::atomic<float>[]> m_blocks;
    std::atomic<bool> m_started{false};
    // Frames published: the audio thread writes, every thread reads.
    std::atomic<LONGLONG> m_written{0};
    // The frame being gathered (audio thread only).
    float m_peak[2] = {0.0f, 0.0f};
    LONG m_gathered = 0;
};
