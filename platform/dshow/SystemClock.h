// The reference clock a graph falls back on when none of its filters keeps time: the machine's
// monotonic clock in 100-ns units, with one-shot advises that set an event at a time and periodic
// ones that release a semaphore every period, served by a thread of its own.
#pragma once

#include "platform/dshow/ReferenceClock.h"

// {E436EBB1-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_SystemClock = {0xE436EBB1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// A new clock with one reference.
HRESULT CreateSystemClock(IReferenceClock** clock);
