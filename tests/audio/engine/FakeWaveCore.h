// An MME core whose device descriptions are scripted, for the settings and device-list tests.
#pragma once

#include <string>
#include <vector>

#include "audio/engine/drivers/Core32.h"

struct FakeWaveCore : CCore32 {
    std::vector<DriverDeviceCaps> outputs, inputs;
    DWORD failCode = 0;  // answered by every caps call when not 0

    LONG GetOutputCount() override { return LONG(outputs.size()); }
    LONG GetInputCount() override { return LONG(inputs.size()); }
    DWORD GetOutputCaps(LONG device, DriverDeviceCaps* caps) override { return Caps(outputs, device, caps); }
    DWORD GetInputCaps(LONG device, DriverDeviceCaps* caps) override { return Caps(inputs, device, caps); }

    static DriverDeviceCaps Mme(const std::u16string& name) {
        DriverDeviceCaps c;
        c.kind = 1;
        c.name = name;
        return c;
    }
    static DriverDeviceCaps Driver(LONG kind, const std::u16string& name, const std::u16string& d1,
                                   const std::u16string& d2) {
        DriverDeviceCaps c;
        c.kind = kind;
        c.name = name;
        c.driver1 = d1;
        c.driver2 = d2;
        return c;
    }

private:
    DWORD Caps(const std::vector<DriverDeviceCaps>& list, LONG device, DriverDeviceCaps* caps) {
        if (failCode) return failCode;
        if (device < 0 || size_t(device) >= list.size()) return 2;
        *caps = list[size_t(device)];
        return 0;
    }
};

// Installs a core for the life of a test and puts the MME default back afterwards.
struct CurrentCore {
    CurrentCore(CWaveCore* core, int model) { SetCurrentWaveCore(core, model); }
    ~CurrentCore() { SetCurrentWaveCore(nullptr, kDriverModelMME); }
};
