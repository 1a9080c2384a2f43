// The program's table of screen colours (owned by the commands subsystem, above this library).
#pragma once

#include "platform/win/Types.h"

struct IScreenColors {
    virtual COLORREF GetScreenColor(int index) = 0;

protected:
    ~IScreenColors() = default;
};

// Until the colour table is there: every entry is the system's button-face colour (logged once).
IScreenColors& GetAbsentScreenColors();
