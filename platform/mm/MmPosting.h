// How the window and thread callbacks of the devices (CALLBACK_WINDOW, CALLBACK_THREAD) reach
// message queues. The multimedia layer links no window system: the window layer installs its
// poster at start-up (platform/user/MmPosting.h). Without one, such opens fail.
#pragma once

#include "platform/win/Types.h"

namespace talvo::mm {

class IMessagePoster {
public:
    virtual BOOL IsWindowHandle(HWND window) = 0;
    virtual BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // A device came or went: every top-level window hears of it, as from the system.
    virtual void DevicesChanged() = 0;

protected:
    ~IMessagePoster() = default;
};

// The poster lives until it is replaced; null takes it away.
void InstallMessagePoster(IMessagePoster* poster);
IMessagePoster* InstalledMessagePoster();
// Any thread but the real-time ones: tells the windows that the device lists changed (nothing
// without a poster).
void AnnounceDeviceChange();

}  // namespace talvo::mm
