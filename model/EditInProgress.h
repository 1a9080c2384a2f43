// The program-wide count of edits in progress: every edit pause and the outermost transport stop
// for an edit hold it above zero for as long as they last. Engine work that must not see a project
// half edited (take processing, data synchronisation) asks it first. Raised and lowered on the
// interface thread; read from any thread without a lock.
#pragma once

#include "platform/win/Types.h"

void EnterEditInProgress();
void LeaveEditInProgress();
// TRUE while the count is above zero.
BOOL IsEditInProgress();
LONG GetEditInProgressCount();
