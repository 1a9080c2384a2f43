// The run of Search and Search Next on a document: from the now time (one tick on for Search Next
// from the last hit) to the end, then, when the user agrees, from the start to where it began;
// the hit becomes the now time. Without views the search looks along every track of the project.
#pragma once

#include "platform/win/Types.h"

class CFenwirthMFCDoc;

BOOL RunEventSearch(CFenwirthMFCDoc* doc, BOOL next);
