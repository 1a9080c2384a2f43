// The driver core interface: one object per driver model (MME, kernel streaming, ASIO) with the
// device operations of the WinMM wave API; exactly one is current.
#pragma once

#include <string>

#include "platform/win/Types.h"

// Driver modes of the engine open, and the model index the engine keeps.
enum : int { kDriverModeMME = 32, kDriverModeKS = 2000, kDriverModeASIO = 666 };
enum : int { kDriverModelMME = 0, kDriverModelKS = 1, kDriverModelASIO = 2 };

// Device description filled by GetOutputCaps / GetInputCaps.
struct DriverDeviceCaps {
    LONG kind = 0;  // 1 MME, 2 kernel streaming, 3 ASIO
    std::u16string name;
    DWORD flags = 0;
    WORD manufacturerId = 0;  // kind 1
    WORD productId = 0;
    DWORD driverVersion = 0;
    std::u16string driver1;  // kinds 2 and 3: the grouping string (hardware id, driver name)
    std::u16string driver2;  // kind 2: the device description
};

class CWaveCore {
public:
    virtual LONG GetOutputCount() = 0;
    virtual LONG GetInputCount() = 0;
    // WinMM-style codes: 0 success, 2 bad device id, 6 no driver, 7 no memory ...
    virtual DWORD GetOutputCaps(LONG device, DriverDeviceCaps* caps) = 0;
    virtual DWORD GetInputCaps(LONG device, DriverDeviceCaps* caps) = 0;

protected:
    ~CWaveCore() = default;
};

// The current core and its model index (kDriverModel...); null before selection.
CWaveCore* GetCurrentWaveCore();
int GetDriverModelIndex();
void SetCurrentWaveCore(CWaveCore* core, int modelIndex);
