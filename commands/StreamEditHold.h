// Helpers of the clip commands over a stream: the time of its first event, and a scoped hold
// under which shape segments placed into it are stored as given rather than joined to their
// neighbours (an edit that writes several segments joins them itself).
#pragma once

#include "model/XTime.h"

class CStream;

// The absolute time of event 0; the stream's start when it has no events.
CXTime GetFirstEventTime(CStream* stream);

class CStreamEditHold {
public:
    explicit CStreamEditHold(CStream* stream);
    ~CStreamEditHold();
    CStreamEditHold(const CStreamEditHold&) = delete;
    CStreamEditHold& operator=(const CStreamEditHold&) = delete;

private:
    CStream* m_stream;
};
