// An MME core whose device descriptions are scripted, for the settings and device-list tests.
#pragma once

#include <string>
#include <vector>

#include "audio/engine/drivers/Core32.h"

struct FakeWaveCore : CCore32 {
    std::vector<DriverDeviceCaps> outputs, inputs;
    DWORD failCode = 0;  // answered by every caps call when not 0

    LONG GetOutputCount() override;
    LONG GetInputCount() override;
    DWORD GetOutputCaps(LONG device, DriverDeviceCaps* caps) override;
    DWORD GetInputCaps(LONG device, DriverDeviceCaps* caps) override;

    static DriverDeviceCaps Mme(const std::u16string& name);
    static DriverDeviceCaps Driver(LONG kind, const std::u16string& name, const std::u16string& d1,
                                   const std::u16string& d2);

private:
    DWORD Caps(const std::vector<DriverDeviceCaps>& list, LONG device, DriverDeviceCaps* caps);
};

// Installs a core for the life of a test and puts the MME default back afterwards.
struct CurrentCore {
    CurrentCore(CWaveCore* core, int model);
    ~CurrentCore();
};
