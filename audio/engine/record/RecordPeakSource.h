// The record-peak source a view draws a live waveform from while a record input records: the
// peak level of each channel for frames of a fixed duration, counted from the source's start.
#pragma once

#include "platform/com/Unknown.h"

struct IRecordPeakSource : public IUnknown {
    // Nonzero while there is nothing to show (not started).
    STDMETHOD_(BOOL, IsIdle)() PURE;
    STDMETHOD(GetChannelCount)(LONG* count) PURE;
    // One frame's length in 100-ns units.
    STDMETHOD(GetFrameDuration)(LONGLONG* duration) PURE;
    // from and to are -1; *position is the position of the first frame delivered.
    STDMETHOD(Start)(LONGLONG from, LONGLONG to, LONGLONG* position) PURE;
    STDMETHOD(Stop)(LONGLONG* position) PURE;
    // Copies up to frames frames from position on, channel-interleaved, full scale 1.0; frames the
    // source no longer keeps read as 0.
    STDMETHOD(GetPeaks)(LONGLONG position, LONG frames, float* buffer, LONG* read) PURE;
    // The reduced level, for views that show many frames a pixel: each block of *frames frames
    // (block b: frames b × *frames on, counted as positions are) as its largest peak, kept as the
    // frames arrive. E_NOTIMPL where the source keeps none.
    STDMETHOD(GetBlockFrames)(LONG* frames) PURE;
    // Up to blocks blocks from block on, as GetPeaks gives frames; the block still gathering reads
    // as far as it has come, blocks the source no longer keeps as 0.
    STDMETHOD(GetBlockPeaks)(LONGLONG block, LONG blocks, float* buffer, LONG* read) PURE;
};
