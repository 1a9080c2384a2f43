// The mixer's view of an engine media sample: its chain of channel-pair buffers, their deferred
// silence and the mark word, reached through the sample's faces. No call allocates.
#pragma once

#include "audio/engine/MixKernels.h"
#include "audio/engine/SampleInterfaces.h"

constexpr LONG kMixMaxBuffers = 5;

struct MixSampleBuffers {
    LONG count = 0;
    IMediaSample* samples[kMixMaxBuffers] = {};  // no references held: the head holds its chain
    BOOL deferred[kMixMaxBuffers] = {};
};

// The head and the samples chained behind it, with their deferred marks; no fill performed.
void MixGatherBuffers(IMediaSample* sample, MixSampleBuffers* out);
// Data pointers of every buffer; a buffer still standing for silence gets it written.
HRESULT MixMaterialise(const MixSampleBuffers& buffers, BYTE** data);
// The sample and every buffer behind it still stand for silence.
BOOL MixIsSampleSilent(IMediaSample* sample);
// Marks the sample and its chain as silence without writing it.
void MixPrepareSilent(IMediaSample* sample);
LONG MixGetMark(IMediaSample* sample);
void MixSetMark(IMediaSample* sample, LONG mark);
// The byte length of every buffer of the chain.
void MixSetLength(IMediaSample* sample, LONG bytes);
// The same on buffers already gathered, which saves walking the chain again.
BOOL MixAllDeferred(const MixSampleBuffers& buffers);
void MixSetLength(const MixSampleBuffers& buffers, LONG bytes);
void MixSetMark(const MixSampleBuffers& buffers, LONG mark);

// A chained engine sample seen as buffers for the whole-sample conversion (ConvertSampleBuffer).
class MixChainBuffers final : public IMixSampleBuffers {
public:
    explicit MixChainBuffers(IMediaSample* sample) : m_sample(sample) {}
    LONG GetActualDataLength() override { return m_sample->GetActualDataLength(); }
    HRESULT SetActualDataLength(LONG length) override;
    LONG GetSize() override { return m_sample->GetSize(); }
    BOOL IsSilent() override { return MixIsSampleSilent(m_sample); }
    HRESULT GetBuffers(BYTE** buffers, LONG* count, BOOL* deferred) override;
    void SetSampleBits(LONG bits) override;

private:
    IMediaSample* m_sample;
};
