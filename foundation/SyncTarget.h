// The two faces through which the sequencer and the audio engine follow each other's time: the
// engine tells a position sink where its main output is, and reads a reference clock when that
// clock drives it. The engine asks the objects it is handed for these faces and keeps no
// reference (they belong to the caller).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

extern const IID IID_ISyncPositionSink;
extern const IID IID_ISyncReferenceClock;

// The position sink (its table order: start, report, stopped, drained).
struct ISyncPositionSink : public IUnknown {
    virtual void PositionAtStart(LONGLONG position) = 0;
    virtual void PositionReport(LONGLONG position, LONG offsetFrames, DWORD perfMilliseconds) = 0;
    virtual void Stopped() = 0;
    virtual void Drained() = 0;
};

struct ISyncReferenceClock : public IUnknown {
    virtual LONGLONG GetTime() = 0;
    virtual LONGLONG GetTicksPerSecond() = 0;
};
