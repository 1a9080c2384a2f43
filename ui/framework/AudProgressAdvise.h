// The user interface's sink for progress reports of long audio engine operations.
#pragma once

#include "platform/win/Types.h"

class CAudProgressAdvise {
public:
    // Non-zero to go on, 0 to stop. A range of 0 ends the report.
    virtual BOOL OnProgress(LONG position, LONG range, LPCWSTR text, LPCWSTR caption, DWORD flags) = 0;

protected:
    ~CAudProgressAdvise() = default;
};
