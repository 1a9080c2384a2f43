// One way for every node to ask whether a media sample is silence, to make it silence, and to get
// the buffers of a chain, for engine samples (deferred zero fill, chained pairs) and others alike.
#pragma once

#include "platform/dshow/MediaSample.h"

class CMixWidth;

// Engine chain: every sample of the chain still stands for silence. Otherwise the sample's own
// deferred flag; a sample without one is not silent.
BOOL IsMediaSampleSilent(IMediaSample* sample, BOOL engineChain);
// Engine chain: every sample of the chain marked. Otherwise the deferred flag where the sample
// has one, else its whole buffer is filled now with the silence of the engine given, as samples
// of its width (null: exact zeros, 32-bit).
HRESULT SilenceMediaSample(IMediaSample* sample, BOOL engineChain, const CMixWidth* engine = nullptr);
// Up to *count samples of the chain from sample (1 when count is null): data pointers (clearing
// their deferred flags) and, when given, the flags they had; *count gets the number walked.
HRESULT GetMediaSampleBuffers(IMediaSample* sample, BYTE** buffers, ULONG* count, BOOL* silent);
// The number of samples chained behind sample; 0 without a chain face.
ULONG GetPolySampleCount(IMediaSample* sample);
