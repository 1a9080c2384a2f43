// The engine position the parameter collections follow, apart from the collections themselves so
// that the transport's users need not see the media-parameter faces.
#pragma once

#include "platform/win/Types.h"

// The engine position in samples (the transport's host time).
struct IHostTimeSource {
    virtual LONG GetHostTime() = 0;

protected:
    ~IHostTimeSource() = default;
};
