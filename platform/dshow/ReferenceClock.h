// The reference clock of the media graph: the time that is being heard.
#pragma once

#include "platform/dshow/MediaSample.h"

extern const IID IID_IReferenceClock;

typedef DWORD_PTR HSEMAPHORE;
typedef DWORD_PTR HEVENT;

struct IReferenceClock : public IUnknown {
    // Current time in 100-ns units; E_POINTER for a null out.
    STDMETHOD(GetTime)(REFERENCE_TIME* time) PURE;
    STDMETHOD(AdviseTime)(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                          DWORD_PTR* adviseCookie) PURE;
    STDMETHOD(AdvisePeriodic)(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                              DWORD_PTR* adviseCookie) PURE;
    STDMETHOD(Unadvise)(DWORD_PTR adviseCookie) PURE;
};
