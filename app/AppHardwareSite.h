// The hardware switch's view of the running program: the main window (looked up on each call, so
// a switch outlives the window), the transport and the status bar.
#pragma once

#include "app/HardwareSwitch.h"

class CAppHardwareSite final : public IHardwareSwitchSite {
public:
    HWND TimerWindow() override;
    BOOL IsTransportPlaying() override;
    CFenwirthDoc* GetActiveProjectDoc() override;
    BOOL CanSwitchNow() override;
    void ShowStatus(LPCWSTR text) override;
    void ResetDropoutIndicator() override;
    void SetEngineCurrentTrack(LONG trackId) override;
};
