// The control-surface host's work that its threads hand to the user-interface thread by posting
// messages 0x8077 to 0x807A to the main window: two deferred operations with their parameters, a
// third that runs in bursts followed by one flush, and the refresh of the surface list.
#pragma once

#include "platform/win/Types.h"

constexpr UINT kSurfaceDeferredFirst = 0x8077;
constexpr UINT kSurfaceDeferredSecond = 0x8078;
constexpr UINT kSurfaceDeferredThird = 0x8079;
constexpr UINT kSurfaceRefreshList = 0x807A;
// At most this many 0x8079 messages are handled per message handled, then one flush.
constexpr int kSurfaceBurst = 53;

class ISurfaceHostCalls {
public:
    virtual void RunFirstDeferred(WPARAM wParam, LPARAM lParam) = 0;
    virtual void RunSecondDeferred(WPARAM wParam, LPARAM lParam) = 0;
    virtual void RunThirdDeferred(WPARAM wParam, LPARAM lParam) = 0;
    virtual void Flush() = 0;
    virtual void RefreshSurfaces() = 0;

protected:
    ~ISurfaceHostCalls() = default;
};

// The program has no control-surface host yet: each call is logged once as absent.
ISurfaceHostCalls& AbsentSurfaceHost();
