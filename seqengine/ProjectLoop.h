// The loop the transport plays: both loop switches of the project's transport settings on and an
// end after the start. (The From and Thru times are the selection, not the loop.)
#pragma once

#include "platform/win/Types.h"

class CSeq;

// TRUE with the loop's start and end as musical times (fixed ticks); either pointer may be null.
BOOL GetProjectLoopInForce(CSeq* project, LONGLONG* startFixed, LONGLONG* endFixed);
