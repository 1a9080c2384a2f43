// An MME core whose device descriptions are scripted, for the settings and device-list tests.
#pragma once

#include <string>
#include <vector>

#include "audio/engine/Config.h"
#include "audio/engine/WaveDevSet.h"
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

// A device set of the test's own with a core chosen into it; settings it serves read its choice
// and figures.
struct CurrentCore {
    CurrentCore(CWaveCore* core, int model) { set.Driver().Choose(core, model); }
    CurrentCore(CWaveCore* core, int model, CConfig& config) : CurrentCore(core, model) { Serve(config); }
    void Serve(CConfig& config) { config.AttachSet(&set); }
    CWaveDevSet set;
};
