// Lets a test program see the requests that leave nothing on a surface to read back: MessageBeep
// sounds and FlashWindowEx requests. The program installs no observer.
#pragma once

#include "platform/win/Types.h"

class DisplayObserver {
public:
    virtual ~DisplayObserver() = default;
    // Called on the calling thread before the display is given the request.
    virtual void Flashed(HWND window, DWORD flags, UINT count, DWORD timeout) = 0;
    virtual void Beeped(UINT type) = 0;
};

// Installs the observer (null removes it); it must outlive its installation.
void DisplaySetObserver(DisplayObserver* observer);
DisplayObserver* DisplayCurrentObserver();
