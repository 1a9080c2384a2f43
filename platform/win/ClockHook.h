// The one seam in the time functions: a tick source that replaces the monotonic clock for the
// tick counts and the performance counter. Shipping programs never install one; test programs
// install the virtual clock of tests/support/VirtualClock.h. Without a source the time functions
// read CLOCK_MONOTONIC and keep no state of their own.
#pragma once

#include "platform/win/Types.h"

namespace talvo::win {

class TickSource {
public:
    virtual ULONGLONG Milliseconds() = 0;
    // Sets the source's time (the multimedia pacer steps an installed source through due work).
    virtual void MoveTo(ULONGLONG milliseconds) = 0;

protected:
    ~TickSource() = default;
};

// Null puts the monotonic clock back. The source must outlive its installation.
void InstallTickSource(TickSource* source);
TickSource* InstalledTickSource();

}  // namespace talvo::win
