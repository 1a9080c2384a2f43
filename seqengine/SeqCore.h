// The sequencer core as the data model reaches it: one process-wide object made by the engine
// start routine. Only the operations the model calls are listed here.
#pragma once

#include "platform/win/Types.h"

class CInputQueue;

struct ISeqCore {
    virtual ~ISeqCore() = default;

    // Bit 0 when the first recorded activity stamp lies at most milliseconds before timeGetTime,
    // bit 1 for the second.
    virtual WORD GetMidiActivity(DWORD milliseconds) = 0;
    // Three consecutive time-keeping values of the core and its clock object.
    virtual DWORD GetTimeKeepingFirst() = 0;
    virtual DWORD GetTimeKeepingSecond() = 0;
    virtual DWORD GetTimeKeepingThird() = 0;
    virtual DWORD GetClock() = 0;
    virtual void SetTimeKeepingFirst(DWORD value) = 0;
    virtual void SetTimeKeepingSecond(DWORD value) = 0;
    virtual void SetTimeKeepingThird(DWORD value) = 0;
    // Stores a word of the core; the shutdown passes 0.
    virtual void StopEngine(DWORD value) = 0;
    // The core's own shutdown, called last.
    virtual void Shutdown() = 0;
    // The core's input queue, null when it has none.
    virtual CInputQueue* GetInputQueue() = 0;
    virtual LONG GetStateValue() = 0;
};
