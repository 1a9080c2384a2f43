// Faces of the engine's media samples and of their allocator, as the graph, the render engine and
// hosted plug-ins see them: deferred silence, chains of buffers (one poly sample), and the
// allocator's own face. The objects behind them live in audio/streams.
#pragma once

#include "platform/dshow/MemAllocator.h"

extern const IID IID_IDeferZeroFill;
extern const IID IID_IPolyMediaSample;
extern const IID IID_IAudMemAllocator;

class CAudMemAllocator;

// A sample whose buffer stands for silence until its data pointer is first taken.
struct IDeferZeroFill : public IUnknown {
    STDMETHOD_(BOOL, IsZeroFillPending)() PURE;
    STDMETHOD_(void, SetZeroFillPending)(BOOL pending) PURE;
    // The data pointer without the fill (the caller writes the whole buffer); clears the flag.
    STDMETHOD(GetPointerNoFill)(BYTE** buffer) PURE;
};

// A sample that heads a chain of further buffers. Time, flags and lengths set on the head apply
// to the whole chain.
struct IPolyMediaSample : public IUnknown {
    // Replaces the chain by samples, in order, each referenced. E_POINTER for a null array with a
    // non-zero count or a null entry; E_FAIL for an entry with a chain of its own (the entries
    // before it stay chained).
    STDMETHOD(SetChain)(IMediaSample** samples, ULONG count) PURE;
    // Null array: *count receives the number of chained samples (the head not counted). Otherwise
    // *count is the capacity; up to that many are stored, referenced, and *count gets how many.
    STDMETHOD(GetChain)(IMediaSample** samples, ULONG* count) PURE;
    // E_FAIL for a null sample or one that has a chain of its own.
    STDMETHOD(AppendToChain)(IMediaSample* sample) PURE;
};

// Asked before a decommit requested through the IMemAllocator face; E_ABORT keeps the memory.
// Not reference counted.
struct IAudMemAllocatorCallback {
    virtual HRESULT OnAllocatorDecommit(CAudMemAllocator* allocator) = 0;

protected:
    ~IAudMemAllocatorCallback() = default;
};

// The engine allocator's own face. Its IUnknown behaves as the IMemAllocator face's, pooling
// included: the last Release parks the allocator in the process-wide pool.
struct IAudMemAllocator : public IUnknown {
    // Adds one client's needs to the agreed properties; client is not used.
    STDMETHOD(SetClientProperties)(const GUID* client, ALLOCATOR_PROPERTIES* request,
                                   ALLOCATOR_PROPERTIES* actual) PURE;
    // Forgets the agreed properties; extraAllowance -1 keeps the current allowance.
    STDMETHOD(ResetProperties)(LONG extraAllowance) PURE;
    STDMETHOD(CommitBuffers)() PURE;
    STDMETHOD(DecommitBuffers)() PURE;
    STDMETHOD(SetCommitLocked)(BOOL locked) PURE;
    STDMETHOD_(BOOL, CanPinsCommit)() PURE;
    STDMETHOD(GetMaxBufferSize)(LONG* size) PURE;
    STDMETHOD(SetMaxBufferSize)(LONG size) PURE;
    // One sample with count - 1 further samples chained to it, each at the engine's mix width;
    // never waits. start, end, flags and label are not used.
    STDMETHOD(GetPolyBuffer)(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                             DWORD flags, ULONG count, LPCSTR label) PURE;
    STDMETHOD(GetSampleBits)(LONG* bits) PURE;
    // 32 or 64; anything else is E_INVALIDARG and keeps the width.
    STDMETHOD(SetSampleBits)(LONG bits) PURE;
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
    // Stores the mark in this buffer and every buffer chained behind it: one interface look-up
    // in place of one a buffer and one for the chain.
    STDMETHOD(SetChainMark)(LONG mark) PURE;
};
