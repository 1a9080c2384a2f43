/*
 * Answers device counts from the lengths of two lists that a test fills, and sends both input and
 * output caps calls through one shared lookup. Mme and Driver build entries for those lists.
 */
#include "tests/audio/engine/FakeWaveCore.h"

LONG FakeWaveCore::GetOutputCount() { return LONG(outputs.size()); }
LONG FakeWaveCore::GetInputCount() { return LONG(inputs.size()); }
DWORD FakeWaveCore::GetOutputCaps(LONG device, DriverDeviceCaps* caps) { return Caps(outputs, device, caps); }
DWORD FakeWaveCore::GetInputCaps(LONG device, DriverDeviceCaps* caps) { return Caps(inputs, device, caps); }

DriverDeviceCaps FakeWaveCore::Mme(const std::u16string& name) {
    DriverDeviceCaps c;
    c.kind = 1;
    c.name = name;
    return c;
}

DriverDeviceCaps FakeWaveCore::Driver(LONG kind, const std::u16string& name, const std::u16string& d1,
                                      const std::u16string& d2) {
    DriverDeviceCaps c;
    c.kind = kind;
    c.name = name;
    c.driver1 = d1;
    c.driver2 = d2;
    return c;
}

DWORD FakeWaveCore::Caps(const std::vector<DriverDeviceCaps>& list, LONG device, DriverDeviceCaps* caps) {
    if (failCode) return failCode;
    // Indices run from 0 to size - 1. With two entries, device 2 is answered with 2 and *caps
    // keeps what the caller had.
    if (device < 0 || size_t(device) >= list.size()) return 2;
    *caps = list[size_t(device)];
    return 0;
}
