// The program's table of screen colours, as the windowless controls read it. The commands
// subsystem owns the table; until it is handed in, CAbsentScreenColors answers E_NOTIMPL (and
// says so once in the debug output).
#pragma once

#include "platform/win/Types.h"

class INWScreenColors {
public:
    virtual ~INWScreenColors() = default;
    virtual HRESULT GetScreenColor(int index, COLORREF* colour) = 0;
};

class CAbsentScreenColors final : public INWScreenColors {
public:
    HRESULT GetScreenColor(int index, COLORREF* colour) override;

private:
    bool m_logged = false;
};

// The colour, or the fallback when the table has none.
COLORREF NWScreenColor(INWScreenColors* colours, int index, COLORREF fallback);
