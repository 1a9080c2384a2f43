// Streaming a clip's timeline span: segment by segment, blocks go to a caller's handler. Ordinary
// segments stream from disk through the file's streaming face; a loop clip whose audio is held in
// memory is rendered from it: repeated, fitted to the project tempo by cutting and crossfading,
// pitched by linear interpolation and given the clip's volume and pan. Runs on the streaming and
// render threads; it only reads the segment table and allocates nothing.
#pragma once

#include "platform/win/Types.h"

struct IStreamingFile;

// Built by the caller. Members the readers use: clipTimelineStart, bitsPerSample (rewritten for
// loop renders), sourceChannels, outputChannels, and the thread's scratch with its size.
struct AudReadFormat {
    void* callerInterface = nullptr;
    LONG clipTimelineStart = 0;
    DWORD callerWord1 = 0;
    LONG bitsPerSample = 0;
    DWORD callerWord2 = 0;
    LONG sourceChannels = 0;
    LONG outputChannels = 0;
    // Where loop renders (and disk pieces the read cache does not hold) are put.
    void* threadScratch = nullptr;
    DWORD threadScratchBytes = 0;
};

struct AudStreamBlock {
    AudReadFormat* format = nullptr;
    IStreamingFile* streamingFile = nullptr;  // null for loop blocks (and resident plans)
    LONG offset = 0;     // plan: file frame; disk: file frame of the piece; loop: output frame offset
    LONG frames = 0;
    LONG delivered = 0;
    const void* data = nullptr;  // raw file samples, or rendered samples in mix format
    BYTE* output = nullptr;      // the output position of the segment
    void* scratch = nullptr;
    LONG timelinePosition = 0;
    LONG* widthSlot = nullptr;
};

struct IAudStreamHandler {
    // A failure ends the read with that code.
    virtual HRESULT OnBlock(AudStreamBlock* block) = 0;

protected:
    ~IAudStreamHandler() = default;
};

#define AUDSTREAM_DELIVER 0
#define AUDSTREAM_PLAN 1

// One renderer's arguments. The lengthen and shorten fields are used by their variants only.
struct AudLoopRender {
    void* out = nullptr;
    const void* source = nullptr;
    LONG first = 0;  // output frames [first, last)
    LONG last = 0;
    double ratio = 1.0;
    double gainLeft = 1.0;
    double gainRight = 1.0;
    LONG sourceOffset = 0;
    LONG sourceStride = 1;  // samples per source frame
    LONG secondChannelIndex = 0;
    LONG outChannels = 1;
    LONG loopLength = 0;    // L: source frames of the loop
    LONG crossfadeStart = 0;
    LONG crossfadeLength = 0;
    LONG jump = 0;
    LONG overlap = 0;
    LONG needed = 0;
    LONG slices = 0;
};

void LoopShortenInt16ToFloat(const AudLoopRender& a);
void LoopShortenInt16ToDouble(const AudLoopRender& a);
void LoopShortenFloatToFloat(const AudLoopRender& a);
void LoopShortenFloatToDouble(const AudLoopRender& a);
void LoopLengthenInt16ToFloat(const AudLoopRender& a);
void LoopLengthenInt16ToDouble(const AudLoopRender& a);
void LoopLengthenFloatToFloat(const AudLoopRender& a);
void LoopLengthenFloatToDouble(const AudLoopRender& a);
void LoopResampleInt16ToFloat(const AudLoopRender& a);
void LoopResampleInt16ToDouble(const AudLoopRender& a);
void LoopResampleFloatToFloat(const AudLoopRender& a);
void LoopResampleFloatToDouble(const AudLoopRender& a);

// The case split of a loop render: the loop of L frames at the file's rate played over S output
// frames with pitch ratio r.
struct AudLoopPlan {
    enum Kind { kCopy, kResample, kShorten, kLengthen } kind = kCopy;
    LONG needed = 0;
    LONG crossfadeStart = 0;
    LONG crossfadeLength = 0;
    LONG jump = 0;
    LONG overlap = 0;
    LONG slices = 0;
};
AudLoopPlan PlanLoopRender(LONG loopLength, LONG stretchedLength, double ratio, LONG rate, bool unity);
// The plan's fields of a render.
void ApplyLoopPlan(const AudLoopPlan& plan, AudLoopRender* render);
// The renderer of a plan's kind for a source of 16-bit integers (2 bytes) or 32-bit floats (4)
// and a mix of 32 or 64 bits; null for any other.
using AudLoopVariant = void (*)(const AudLoopRender&);
AudLoopVariant PickLoopVariant(AudLoopPlan::Kind kind, LONG sourceBytes, LONG mixBits);
