// Faces of the engine's media samples that the graph looks for: deferred silence and chains of
// channel-pair buffers.
#pragma once

#include "platform/dshow/MediaSample.h"

extern const IID IID_IDeferZeroFill;
extern const IID IID_IPolyMediaSample;

// A sample whose buffer stands for silence until its data pointer is first taken.
struct IDeferZeroFill : public IUnknown {
    // Non-zero while the silence has not been written.
    STDMETHOD_(BOOL, GetDeferred)() PURE;
    STDMETHOD(SetDeferred)(BOOL deferred) PURE;
};

// A sample of several channel pairs: the head carries pair 0, the chained samples the rest.
struct IPolyMediaSample : public IUnknown {
    // Null array: count receives the number of chained samples. Otherwise at most *count of them
    // in chain order, each with a reference added, and *count receives how many.
    STDMETHOD(GetSamples)(IMediaSample** samples, LONG* count) PURE;
    STDMETHOD(AddSample)(IMediaSample* sample) PURE;
    STDMETHOD(SetSamples)(IMediaSample** samples, LONG count) PURE;
};

extern const IID IID_IAudSampleWords;

// The engine sample's own words: the mark (sample flag, 0 after allocation) and the width in bits
// at which its deferred silence is written.
struct IAudSampleWords : public IUnknown {
    STDMETHOD_(LONG, GetMark)() PURE;
    // Stores the mark in this buffer only; chains are walked by the caller.
    STDMETHOD(SetMark)(LONG mark) PURE;
    STDMETHOD_(LONG, GetSampleBits)() PURE;
    STDMETHOD(SetSampleBits)(LONG bits) PURE;
};
